/*
 * Looks up a list of server names at once, each on a detached thread, so the caller never blocks
 * on a slow resolver. The caller and every thread hold the same Shared record, which contains the
 * results, a pending count and an eventfd. The last thread to finish makes the eventfd readable,
 * so the caller can poll descriptor() and then read hosts(). Empty names, socket paths and numeric
 * addresses are not looked up; they keep no addresses and no error.
 */
#include "HostLookup.h"

#include "Exceptions.h"

#include <QCoreApplication>
#include <arpa/inet.h>
#include <cstdint>
#include <mutex>
#include <netdb.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

// What the caller and the look-up threads share; the last of them to let go frees it.
struct HostLookup::Shared {
    explicit Shared(std::vector<Host> entries) : hosts(std::move(entries)) {}
    ~Shared()
    {
        // The eventfd call in the member initialiser returns a negative value on failure. In that
        // case there is nothing to close.
        if (done >= 0)
            ::close(done);
    }
    Shared(const Shared &) = delete;
    Shared &operator=(const Shared &) = delete;

    void finishOne()
    {
        const std::lock_guard lock(mutex);
        // Only the count's last decrement writes to the eventfd, and the write makes it readable.
        // Because the descriptor is non-blocking, the write cannot hang.
        if (--pending == 0) {
            const std::uint64_t one = 1;
            [[maybe_unused]] const ssize_t written = ::write(done, &one, sizeof one);
        }
    }

    std::mutex mutex;
    std::vector<Host> hosts;
    int pending = 0;
    int done = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
};

namespace
{

bool needsLookup(const QString &host)
{
    if (host.isEmpty() || host.startsWith(QLatin1Char('/')))
        return false;
    const QByteArray text = host.toUtf8();
    // An in6_addr is large enough for either family's result, so the same buffer serves both
    // checks.
    in6_addr address{};
    return ::inet_pton(AF_INET, text.constData(), &address) != 1 &&
           ::inet_pton(AF_INET6, text.constData(), &address) != 1;
}

// The addresses of `name` as libpq would find them (any family, stream sockets).
HostLookup::Host lookUp(const QString &name)
{
    HostLookup::Host host{name, {}, {}};
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *found = nullptr;
    const int failure = ::getaddrinfo(name.toUtf8().constData(), nullptr, &hints, &found);
    if (failure != 0) {
        host.error = QStringLiteral("could not translate host name \"%1\" to address: %2")
                         .arg(name, QString::fromLocal8Bit(::gai_strerror(failure)));
        return host;
    }
    for (const addrinfo *entry = found; entry; entry = entry->ai_next) {
        char text[INET6_ADDRSTRLEN] = {};
        // The address pointer is only used after the family check below, so entries of other
        // families are skipped.
        const void *address =
            entry->ai_family == AF_INET6
                ? static_cast<const void *>(&reinterpret_cast<sockaddr_in6 *>(entry->ai_addr)->sin6_addr)
                : static_cast<const void *>(&reinterpret_cast<sockaddr_in *>(entry->ai_addr)->sin_addr);
        if ((entry->ai_family == AF_INET || entry->ai_family == AF_INET6) &&
            ::inet_ntop(entry->ai_family, address, text, sizeof text)) {
            const QString numeric = QString::fromLatin1(text);
            // getaddrinfo can return the same address more than once, so repeats are dropped and
            // the order of first appearance is kept.
            if (!host.addresses.contains(numeric))
                host.addresses << numeric;
        }
    }
    ::freeaddrinfo(found);
    // A name that resolved only to families other than IPv4 and IPv6 also counts as failed.
    if (host.addresses.isEmpty())
        host.error = QStringLiteral("could not translate host name \"%1\" to address").arg(name);
    return host;
}

} // namespace

HostLookup::HostLookup(const QStringList &hosts)
{
    std::vector<Host> entries;
    for (const QString &host : hosts)
        entries.push_back({host, {}, {}});
    m_shared = std::make_shared<Shared>(std::move(entries));
    if (m_shared->done < 0)
        throw EDatabaseError(
            QCoreApplication::translate("HostLookup", "Cannot wait for the server's name to be looked up."));
    // One pending count for the starting itself, so that no thread finishes everything early.
    m_shared->pending = 1;
    for (std::size_t i = 0; i < m_shared->hosts.size(); ++i) {
        const QString name = m_shared->hosts[i].name;
        if (!needsLookup(name))
            continue;
        {
            const std::lock_guard lock(m_shared->mutex);
            // The count is raised before the thread starts, so a thread that finishes at once
            // cannot bring it to zero while others are still pending.
            ++m_shared->pending;
        }
        try {
            // The thread holds its own copy of the shared pointer, so the record outlives a
            // HostLookup that is destroyed mid-lookup.
            std::thread([shared = m_shared, i, name] {
                Host host = lookUp(name);
                {
                    const std::lock_guard lock(shared->mutex);
                    shared->hosts[i] = std::move(host);
                }
                shared->finishOne();
            }).detach();
        } catch (const std::system_error &) {
            // This undoes the increment for the thread that never started. The starting count
            // stays held and the constructor throws, so no object exists to wait on. Threads that
            // did start still free the record when they end.
            m_shared->finishOne();
            throw EDatabaseError(
                QCoreApplication::translate("HostLookup", "Cannot start the look-up of the server's name."));
        }
    }
    // This releases the starting count. When no name needed a look-up, the count reaches zero here
    // and the eventfd is signalled immediately.
    m_shared->finishOne();
}

HostLookup::~HostLookup() = default;

int HostLookup::descriptor() const
{
    return m_shared->done;
}

bool HostLookup::finished() const
{
    const std::lock_guard lock(m_shared->mutex);
    return m_shared->pending == 0;
}

std::vector<HostLookup::Host> HostLookup::hosts() const
{
    const std::lock_guard lock(m_shared->mutex);
    // The result is a copy taken under the lock. A host whose thread has not finished still shows
    // its name with empty addresses and error.
    return m_shared->hosts;
}
