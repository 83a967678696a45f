// The delay proxy that the round-trip test and the benchmark measure with: bytes pass
// unchanged and in order both ways, also past the relay's own buffering; each round trip
// takes at least 2·D and a new connection's first one at least 4·D (TCP's handshake
// before it); a close passes on; and it relays to the loopback address only.

#include "DelayProxy.h"

#include <QTest>
#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <cstring>
#include <netinet/in.h>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace
{

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

sockaddr_in loopback(int port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// A server on the loopback address that sends back whatever one client sends, until the
// client closes its half; then it closes.
class EchoServer
{
public:
    EchoServer()
    {
        m_listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address = loopback(0);
        socklen_t length = sizeof address;
        if (bind(m_listener, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0 ||
            listen(m_listener, 1) != 0 ||
            getsockname(m_listener, reinterpret_cast<sockaddr *>(&address), &length) != 0)
            throw std::runtime_error("echo server: cannot listen");
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { serveOne(); });
    }
    ~EchoServer()
    {
        shutdown(m_listener, SHUT_RDWR); // ends a wait in accept()
        m_thread.join();
        close(m_listener);
    }
    EchoServer(const EchoServer &) = delete;
    EchoServer &operator=(const EchoServer &) = delete;
    int port() const { return m_port; }

private:
    void serveOne() const
    {
        const int client = accept(m_listener, nullptr, nullptr);
        if (client < 0)
            return;
        char buffer[16384];
        ssize_t got = 0;
        while ((got = recv(client, buffer, sizeof buffer, 0)) > 0)
            if (send(client, buffer, static_cast<std::size_t>(got), MSG_NOSIGNAL) != got)
                break;
        close(client);
    }

    int m_listener = -1;
    int m_port = 0;
    std::thread m_thread;
};

// A client of the relay; a read that waits past ten seconds fails instead of hanging.
int connectTo(int port)
{
    const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const timeval limit{10, 0};
    setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    const sockaddr_in address = loopback(port);
    if (connect(s, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
        close(s);
        return -1;
    }
    return s;
}

// Reads exactly `size` bytes; fewer when the other side closes first.
std::string readBytes(int s, std::size_t size)
{
    std::string text(size, '\0');
    std::size_t done = 0;
    while (done < size) {
        const ssize_t got = recv(s, text.data() + done, size - done, 0);
        if (got <= 0)
            break;
        done += static_cast<std::size_t>(got);
    }
    text.resize(done);
    return text;
}

double millisecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

} // namespace

class TestDelayProxy : public QObject
{
    Q_OBJECT

private slots:
    void bytesPassUnchangedBothWays();
    void roundTripsTakeTwiceTheDelay();
    void relaysToTheLoopbackAddressOnly_data();
    void relaysToTheLoopbackAddressOnly();
};

void TestDelayProxy::bytesPassUnchangedBothWays()
{
    EchoServer echo;
    DelayProxy relay("127.0.0.1", echo.port(), milliseconds(1));
    const int client = connectTo(relay.port());
    QVERIFY(client >= 0);
    // More than the relay holds per direction, so that it must stop reading and go on.
    std::string sent(6 << 20, '\0');
    for (std::size_t i = 0; i < sent.size(); ++i)
        sent[i] = static_cast<char>((i * 7919) >> 3);
    std::thread writer([&] {
        for (std::size_t done = 0; done < sent.size();) {
            const ssize_t put = send(client, sent.data() + done,
                                     std::min<std::size_t>(100000, sent.size() - done), MSG_NOSIGNAL);
            if (put <= 0)
                break;
            done += static_cast<std::size_t>(put);
        }
        shutdown(client, SHUT_WR);
    });
    const std::string received = readBytes(client, sent.size());
    writer.join();
    QCOMPARE(received.size(), sent.size());
    QVERIFY(received == sent);
    // The echo server closes after the client's close came through; that close comes back.
    char more = 0;
    QCOMPARE(recv(client, &more, 1, 0), ssize_t(0));
    close(client);
}

void TestDelayProxy::roundTripsTakeTwiceTheDelay()
{
    constexpr double delayMs = 40;
    EchoServer echo;
    DelayProxy relay("localhost", echo.port(), milliseconds(static_cast<int>(delayMs)));
    const Clock::time_point connecting = Clock::now();
    const int client = connectTo(relay.port());
    QVERIFY(client >= 0);
    QCOMPARE(send(client, "a", 1, MSG_NOSIGNAL), ssize_t(1));
    QCOMPARE(readBytes(client, 1), std::string("a"));
    const double first = millisecondsSince(connecting);
    QVERIFY2(first >= 4 * delayMs, qPrintable(QString::number(first)));
    for (const char *text : {"bc", "def"}) {
        const Clock::time_point start = Clock::now();
        QCOMPARE(send(client, text, std::strlen(text), MSG_NOSIGNAL), ssize_t(std::strlen(text)));
        QCOMPARE(readBytes(client, std::strlen(text)), std::string(text));
        const double taken = millisecondsSince(start);
        QVERIFY2(taken >= 2 * delayMs, qPrintable(QString::number(taken)));
    }
    close(client);
}

void TestDelayProxy::relaysToTheLoopbackAddressOnly_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("127.0.0.1") << QStringLiteral("127.0.0.1") << true;
    QTest::newRow("127.0.0.2") << QStringLiteral("127.0.0.2") << true;
    QTest::newRow("localhost") << QStringLiteral("localhost") << true;
    QTest::newRow("private network") << QStringLiteral("10.0.0.1") << false;
    QTest::newRow("host name") << QStringLiteral("example.com") << false;
    QTest::newRow("empty") << QString() << false;
}

void TestDelayProxy::relaysToTheLoopbackAddressOnly()
{
    QFETCH(QString, host);
    QFETCH(bool, accepted);
    bool made = false;
    try {
        DelayProxy relay(host.toStdString(), 5432, milliseconds(0));
        made = relay.port() > 0;
    } catch (const std::runtime_error &) {
        made = false;
    }
    QCOMPARE(made, accepted);
}

QTEST_MAIN(TestDelayProxy)
#include "test_delay_proxy.moc"
