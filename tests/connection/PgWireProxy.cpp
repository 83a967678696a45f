/*
 * Relays TCP traffic between loopback clients and a server port on one background thread, which
 * the constructor starts and the destructor stops by writing a byte to a self-pipe. run() polls
 * the stop pipe, the listener and both sockets of every Link. accept() pairs each new client with
 * a fresh server connection, and relay() copies each read across, handing client bytes to
 * readClientMessages(), which splits them into messages and records them. The message list,
 * round-trip counter and fault state are shared with the test thread under m_mutex; only the relay
 * thread touches m_links until the destructor joins it.
 */
#include "PgWireProxy.h"

#include <QtEndian>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace
{

// When one of these codes is found in an untyped start-up message, that message asks for
// encryption and is not the real start-up.
constexpr std::uint32_t sslRequestCode = 80877103;
constexpr std::uint32_t gssRequestCode = 80877104;

// Port 0 lets bind() pick a free port.
sockaddr_in loopback(int port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// Returns the NUL-terminated text at `at` and moves `at` past the terminator; with no terminator
// it returns the rest and sets `at` to the end. E.g. body "s1\0SELECT 1\0" with at 0 returns "s1"
// and leaves at 3.
QByteArray cString(const QByteArray &body, qsizetype &at)
{
    const qsizetype end = body.indexOf('\0', at);
    const QByteArray text = body.mid(at, end < 0 ? -1 : end - at);
    at = end < 0 ? body.size() : end + 1;
    return text;
}

} // namespace

// A closed side holds -1, and run() deletes a link once its server side is closed.
struct PgWireProxy::Link {
    int client = -1;
    int server = -1;
    bool started = false; // past the untyped start-up messages
    QByteArray pending;   // the client's bytes not yet read as whole messages
};

PgWireProxy::PgWireProxy(int serverPort) : m_serverPort(serverPort)
{
    // Binds an ephemeral loopback port and reads back the port that was chosen; the pipe lets the
    // destructor wake poll(). Any failure throws before the thread exists.
    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = loopback(0);
    socklen_t length = sizeof address;
    if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
        ::listen(m_listener, 8) != 0 ||
        ::getsockname(m_listener, reinterpret_cast<sockaddr *>(&address), &length) != 0 ||
        ::pipe(m_stop) != 0)
        throw std::runtime_error("the relay cannot listen");
    m_port = ntohs(address.sin_port);
    // The thread starts last because run() uses m_listener and m_stop.
    m_thread = std::thread([this] { run(); });
}

PgWireProxy::~PgWireProxy()
{
    // run() returns at its next poll. The links are freed only after join(), because until then
    // the relay thread owns them.
    const char stop = 1;
    [[maybe_unused]] const ssize_t written = ::write(m_stop[1], &stop, 1);
    m_thread.join();
    for (Link *link : m_links) {
        closeSocket(link->client);
        closeSocket(link->server);
        delete link;
    }
    ::close(m_listener);
    ::close(m_stop[0]);
    ::close(m_stop[1]);
}

// Setting m_serverSpoke makes the client's next read open round trip 1.
void PgWireProxy::forget()
{
    const std::lock_guard lock(m_mutex);
    m_messages.clear();
    m_roundTrips = 0;
    m_serverSpoke = true;
}

QList<PgWireProxy::Message> PgWireProxy::messages() const
{
    const std::lock_guard lock(m_mutex);
    return m_messages;
}

// Arms a new fault and clears any fault already struck.
void PgWireProxy::failAfter(const QByteArray &sql, Fault fault)
{
    const std::lock_guard lock(m_mutex);
    m_faultSql = sql;
    m_fault = fault;
    m_faultStruck = false;
}

void PgWireProxy::run()
{
    for (;;) {
        // The pipe is entry 0 and the listener entry 1; link i's client is at 2+2i and its server
        // at 3+2i. The list is rebuilt on every pass because links come and go.
        std::vector<pollfd> waits{{m_stop[0], POLLIN, 0}, {m_listener, POLLIN, 0}};
        for (Link *link : m_links) {
            waits.push_back({link->client, POLLIN, 0});
            waits.push_back({link->server, POLLIN, 0});
        }
        if (::poll(waits.data(), waits.size(), -1) < 0)
            continue;
        if (waits[0].revents)
            return;
        // A link accepted in this pass has no entries in `waits`, so it is not checked until the
        // next pass.
        const std::size_t polled = m_links.size();
        if (waits[1].revents)
            accept();
        for (std::size_t i = 0; i < polled; ++i) {
            Link &link = *m_links[i];
            // A side with no event counts as open. The client is relayed first, so a fault struck
            // by its message already applies to a server reply read in the same pass.
            const bool clientOpen = !waits[2 + 2 * i].revents || relay(link, true);
            const bool serverOpen = !waits[3 + 2 * i].revents || relay(link, false);
            // Closing the server side marks the link for removal. A client leaving during a
            // partition closes only the client socket, so the server's session stays open.
            if (cutNow() || !serverOpen || (!clientOpen && !partitioned())) {
                closeSocket(link.client);
                closeSocket(link.server);
            } else if (!clientOpen) {
                closeSocket(link.client); // the server never hears of it
            }
        }
        // A link with only its client closed stays in the list; poll ignores the -1 client socket,
        // so that side shows no event.
        std::erase_if(m_links, [](Link *link) {
            const bool closed = link->server < 0;
            if (closed)
                delete link;
            return closed;
        });
    }
}

// Setting -1 makes a second call do nothing and shows run() which side is gone.
void PgWireProxy::closeSocket(int &socket)
{
    if (socket >= 0)
        ::close(socket);
    socket = -1;
}

bool PgWireProxy::partitioned() const
{
    const std::lock_guard lock(m_mutex);
    return m_fault == Fault::Partition && m_faultStruck;
}

bool PgWireProxy::cutNow() const
{
    const std::lock_guard lock(m_mutex);
    return m_fault == Fault::CutLink && m_faultStruck;
}

// The server connect is blocking. If it fails, the client is closed at once.
void PgWireProxy::accept()
{
    const int client = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0)
        return;
    const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in address = loopback(m_serverPort);
    if (server < 0 || ::connect(server, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
        ::close(client);
        if (server >= 0)
            ::close(server);
        return;
    }
    m_links.push_back(new Link{client, server, false, {}});
}

// Moves what arrived on one side to the other; false when that side closed.
bool PgWireProxy::relay(Link &link, bool fromClient)
{
    char buffer[65536];
    const ssize_t got = ::recv(fromClient ? link.client : link.server, buffer, sizeof buffer, 0);
    if (got <= 0)
        return false;
    bool silenced = false;
    {
        const std::lock_guard lock(m_mutex);
        // A client read after the server has spoken opens a new round trip, and further client
        // reads before the reply join it. E.g. Parse and Bind in one read and Sync in another,
        // then the reply: both reads count as one round trip.
        if (fromClient) {
            if (m_serverSpoke)
                ++m_roundTrips;
            m_serverSpoke = false;
        } else {
            m_serverSpoke = true;
        }
        // A partition drops both ways from the message after the one that struck it.
        silenced = m_faultStruck &&
                   (m_fault == Fault::Partition || (!fromClient && m_fault == Fault::SilenceAnswers));
    }
    // `silenced` was decided before parsing, so the message that strikes a fault is still
    // forwarded.
    if (fromClient) {
        link.pending.append(buffer, got);
        readClientMessages(link);
    }
    // The bytes are dropped, but the side is reported open so the link stays up.
    if (silenced)
        return true; // the answer is lost on its way
    // A short or failed send counts as a closed side.
    return ::send(fromClient ? link.server : link.client, buffer, static_cast<std::size_t>(got),
                  MSG_NOSIGNAL) == got;
}

void PgWireProxy::readClientMessages(Link &link)
{
    const std::lock_guard lock(m_mutex);
    for (;;) {
        // Start-up messages carry only a 4-byte length; later messages carry a type byte and then
        // a length that counts itself but not the type byte. E.g. 'Q' with length 13 spans 1 + 13
        // = 14 bytes.
        const qsizetype header = link.started ? 5 : 4;
        if (link.pending.size() < header)
            return;
        const char *data = link.pending.constData();
        const auto length = static_cast<qsizetype>(qFromBigEndian<std::uint32_t>(data + header - 4));
        const qsizetype total = header - 4 + length;
        if (link.pending.size() < total)
            return;
        // An encryption request keeps the link in start-up, so the real start-up that follows is
        // also read untyped. Start-up messages are never recorded.
        if (!link.started) {
            const auto code = length >= 8 ? qFromBigEndian<std::uint32_t>(data + 4) : 0u;
            link.started = code != sslRequestCode && code != gssRequestCode;
        } else {
            Message message{data[0], {}, {}, m_roundTrips};
            // length - 4 drops the length field from the body.
            const QByteArray body = link.pending.mid(5, length - 4);
            qsizetype at = 0;
            if (message.type == 'P') {
                message.name = cString(body, at);
                message.sql = cString(body, at);
            } else if (message.type == 'Q') {
                message.sql = cString(body, at);
            }
            // Only a Parse or Query with non-empty text can strike the fault.
            if (!message.sql.isEmpty() && message.sql == m_faultSql)
                m_faultStruck = true;
            m_messages << message;
        }
        // The loop continues, so a read holding several messages records each of them.
        link.pending.remove(0, total);
    }
}
