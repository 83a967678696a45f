// The slow link: one thread waits in poll() for the next readable socket, writable socket
// or chunk that falls due, and moves the bytes on.

#include "DelayProxy.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <list>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace
{

using Clock = std::chrono::steady_clock;

constexpr std::size_t maxLinks = 64;
constexpr std::size_t maxQueuedBytes = 4 << 20; // per direction of a link
constexpr std::size_t readSize = 64 * 1024;

[[noreturn]] void failWithErrno(const std::string &what)
{
    throw std::runtime_error("delay proxy: " + what + ": " + std::strerror(errno));
}

in_addr loopbackAddress(const std::string &host)
{
    const std::string text = host == "localhost" ? std::string("127.0.0.1") : host;
    in_addr address{};
    if (inet_pton(AF_INET, text.c_str(), &address) != 1 || (ntohl(address.s_addr) >> 24) != 127)
        throw std::runtime_error("delay proxy: " + host + " is not a loopback address");
    return address;
}

// Every write goes out at once: a relay that waits for more bytes would add its own delay.
void sendAtOnce(int socket)
{
    const int on = 1;
    setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

bool wouldBlock()
{
    return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
}

// Bytes read from one side, to be passed on to the other at `due`; `end`: the side
// closed its half of the connection.
struct Chunk {
    Clock::time_point due;
    std::string bytes;
    bool end = false;
};

// One direction of a link: what was read from `from` waits its time to go to `to`.
struct Direction {
    int from = -1;
    int to = -1;
    std::deque<Chunk> queue;
    std::size_t queuedBytes = 0;
    std::size_t sentOfHead = 0;
    bool readEnded = false; // `from` closed its half
    bool done = false;      // and that end was passed on
    bool blocked = false;   // `to` took no more: wait until it is writable

    bool wantsRead(Clock::time_point now, Clock::time_point opensAt) const
    {
        return !readEnded && now >= opensAt && queuedBytes < maxQueuedBytes;
    }

    // Reads what `from` has, due at `due` (never before what came earlier). False when
    // the link broke.
    bool read(Clock::time_point due, std::vector<char> &buffer)
    {
        const ssize_t got = recv(from, buffer.data(), buffer.size(), MSG_DONTWAIT);
        if (got < 0)
            return wouldBlock();
        if (!queue.empty())
            due = std::max(due, queue.back().due);
        if (got == 0) {
            queue.push_back({due, {}, true});
            readEnded = true;
            return true;
        }
        queue.push_back({due, std::string(buffer.data(), static_cast<std::size_t>(got)), false});
        queuedBytes += static_cast<std::size_t>(got);
        return true;
    }

    // Passes on every chunk that is due. False when the link broke.
    bool flush(Clock::time_point now)
    {
        blocked = false;
        while (!queue.empty() && queue.front().due <= now) {
            Chunk &head = queue.front();
            if (head.end) {
                shutdown(to, SHUT_WR);
                done = true;
                queue.pop_front();
                return true;
            }
            const ssize_t sent = send(to, head.bytes.data() + sentOfHead, head.bytes.size() - sentOfHead,
                                      MSG_DONTWAIT | MSG_NOSIGNAL);
            if (sent < 0) {
                blocked = wouldBlock();
                return blocked;
            }
            sentOfHead += static_cast<std::size_t>(sent);
            if (sentOfHead == head.bytes.size()) {
                queuedBytes -= head.bytes.size();
                queue.pop_front();
                sentOfHead = 0;
            }
        }
        return true;
    }

    // What the wait must watch for this direction, and when it must wake up at the latest.
    void watch(std::vector<pollfd> &fds, Clock::time_point now, Clock::time_point opensAt,
               Clock::time_point &wake) const
    {
        if (wantsRead(now, opensAt))
            fds.push_back({from, POLLIN, 0});
        else if (!readEnded && now < opensAt)
            wake = std::min(wake, opensAt);
        if (blocked)
            fds.push_back({to, POLLOUT, 0});
        else if (!queue.empty())
            wake = std::min(wake, queue.front().due);
    }
};

// A client's connection and the relay's own connection to the target. As over TCP, the
// client's first bytes can leave only after the handshake's round trip, and the server
// meets the connection when they arrive, one delay later: the relay reads nothing from the
// client before `opensAt` and connects to the target at `connectAt`.
struct Link {
    Link(int clientSocket, Clock::time_point now, Clock::duration delay)
        : client(clientSocket), opensAt(now + 2 * delay), connectAt(now + 3 * delay)
    {
        up.from = down.to = client;
    }
    int client;
    int server = -1; // until connectAt
    Clock::time_point opensAt;
    Clock::time_point connectAt;
    Direction up;   // client to server
    Direction down; // server to client
    bool broken = false;

    bool connected() const { return server >= 0; }
    bool finished() const { return broken || (up.done && down.done); }
    // Connects to the target once it is time; a refusal breaks the link.
    void connectWhenDue(Clock::time_point now, const sockaddr_in &target)
    {
        if (connected() || broken || now < connectAt)
            return;
        server = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // A connection on the loopback address is made or refused at once.
        if (server < 0 || connect(server, reinterpret_cast<const sockaddr *>(&target), sizeof target) != 0) {
            broken = true;
            return;
        }
        fcntl(server, F_SETFL, fcntl(server, F_GETFL) | O_NONBLOCK);
        sendAtOnce(server);
        up.to = down.from = server;
    }
    void close() const
    {
        ::close(client);
        if (server >= 0)
            ::close(server);
    }
};

} // namespace

class DelayProxy::Relay
{
public:
    Relay(int listener, const sockaddr_in &target, const std::atomic<long long> &delayMs, int wake)
        : m_listener(listener), m_target(target), m_delayMs(delayMs), m_wake(wake), m_buffer(readSize)
    {
    }
    ~Relay()
    {
        for (const Link &link : m_links)
            link.close();
        ::close(m_listener);
    }
    Relay(const Relay &) = delete;
    Relay &operator=(const Relay &) = delete;

    // Relays until the wake pipe becomes readable.
    void run()
    {
        std::vector<pollfd> fds;
        for (;;) {
            const Clock::time_point now = Clock::now();
            flushAll(now);
            fds.clear();
            fds.push_back({m_wake, POLLIN, 0});
            if (m_links.size() < maxLinks)
                fds.push_back({m_listener, POLLIN, 0});
            Clock::time_point wake = Clock::time_point::max();
            for (const Link &link : m_links) {
                if (!link.connected()) {
                    wake = std::min(wake, link.connectAt);
                    continue;
                }
                link.up.watch(fds, now, link.opensAt, wake);
                link.down.watch(fds, now, link.opensAt, wake);
            }
            timespec wait{};
            ppoll(fds.data(), fds.size(), timeoutUntil(wake, now, wait), nullptr);
            if (fds[0].revents != 0)
                return;
            const Clock::time_point woken = Clock::now();
            if (m_links.size() < maxLinks)
                accept(woken);
            readAll(woken);
        }
    }

private:
    std::chrono::milliseconds delay() const { return std::chrono::milliseconds(m_delayMs.load()); }

    // The wait until `wake`, to the nanosecond (a whole millisecond would add up to one
    // per chunk); null: no limit.
    static const timespec *timeoutUntil(Clock::time_point wake, Clock::time_point now, timespec &wait)
    {
        if (wake == Clock::time_point::max())
            return nullptr;
        const long long ns =
            std::clamp<long long>(std::chrono::nanoseconds(wake - now).count(), 0, 60'000'000'000LL);
        wait.tv_sec = static_cast<time_t>(ns / 1'000'000'000);
        wait.tv_nsec = static_cast<long>(ns % 1'000'000'000);
        return &wait;
    }

    void accept(Clock::time_point now)
    {
        const int client = accept4(m_listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (client < 0)
            return;
        sendAtOnce(client);
        m_links.emplace_back(client, now, delay());
        m_links.back().connectWhenDue(now, m_target);
    }

    void readAll(Clock::time_point now)
    {
        for (Link &link : m_links) {
            if (!link.connected())
                continue;
            const Clock::time_point due = std::max(now, link.opensAt) + delay();
            for (Direction *direction : {&link.up, &link.down})
                if (!link.broken && direction->wantsRead(now, link.opensAt))
                    link.broken = !direction->read(due, m_buffer);
        }
    }

    void flushAll(Clock::time_point now)
    {
        for (Link &link : m_links) {
            link.connectWhenDue(now, m_target);
            for (Direction *direction : {&link.up, &link.down})
                if (link.connected() && !link.broken)
                    link.broken = !direction->flush(now);
        }
        m_links.remove_if([](const Link &link) {
            if (link.finished())
                link.close();
            return link.finished();
        });
    }

    int m_listener;
    sockaddr_in m_target;
    const std::atomic<long long> &m_delayMs;
    int m_wake;
    std::vector<char> m_buffer;
    std::list<Link> m_links;
};

DelayProxy::DelayProxy(const std::string &targetHost, int targetPort, std::chrono::milliseconds delay)
    : m_delayMs(delay.count())
{
    if (targetPort <= 0 || targetPort > 65535)
        throw std::runtime_error("delay proxy: no such port " + std::to_string(targetPort));
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(static_cast<std::uint16_t>(targetPort));
    target.sin_addr = loopbackAddress(targetHost);

    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (listener < 0)
        failWithErrno("socket");
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof local;
    if (bind(listener, reinterpret_cast<const sockaddr *>(&local), sizeof local) != 0 ||
        listen(listener, static_cast<int>(maxLinks)) != 0 ||
        getsockname(listener, reinterpret_cast<sockaddr *>(&local), &length) != 0 ||
        pipe2(m_wake, O_CLOEXEC) != 0) {
        const int error = errno;
        ::close(listener);
        errno = error;
        failWithErrno("listening on the loopback address");
    }
    m_port = ntohs(local.sin_port);
    m_relay = std::make_unique<Relay>(listener, target, m_delayMs, m_wake[0]);
    m_thread = std::thread([relay = m_relay.get()] { relay->run(); });
}

DelayProxy::~DelayProxy()
{
    stop();
}

void DelayProxy::stop()
{
    if (!m_thread.joinable())
        return;
    const char byte = 0;
    [[maybe_unused]] const ssize_t written = write(m_wake[1], &byte, 1);
    m_thread.join();
    m_relay.reset();
    ::close(m_wake[0]);
    ::close(m_wake[1]);
}
