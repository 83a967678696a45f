/*
 * A loopback TCP server for tests that plays the login side of PostgreSQL or TDS 7 and records the
 * user, password and database sent by the first client. The constructor binds a free port and
 * starts a thread running serve(), which polls every 50 ms so the destructor's stop flag is seen.
 * The protocol handlers on that thread write the recorded values under m_mutex, and the accessors
 * read them under the same lock. A value the client never sent stays an empty optional, and if
 * socket setup fails no thread starts.
 */
#include "FakeLoginServer.h"

#include <QList>
#include <arpa/inet.h>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace
{

// Reads exactly `size` bytes, waiting at most 10 s for each piece; empty on failure.
QByteArray readExactly(int socket, qsizetype size)
{
    QByteArray data;
    // recv asks for no more than the bytes still missing, so it never consumes the start of the
    // next message.
    while (data.size() < size) {
        pollfd ready{socket, POLLIN, 0};
        if (::poll(&ready, 1, 10000) <= 0)
            return QByteArray();
        char buffer[4096];
        const ssize_t count = ::recv(
            socket, buffer, static_cast<size_t>(std::min<qsizetype>(size - data.size(), sizeof buffer)), 0);
        // A closed peer (count 0) and a receive error both give an empty result, the same as a
        // timeout, and callers treat empty as failure.
        if (count <= 0)
            return QByteArray();
        data.append(buffer, count);
    }
    return data;
}

// Four bytes from `at`, most significant first: 00 00 01 08 gives 264. The caller must have four
// bytes there.
quint32 bigEndian32(const QByteArray &data, qsizetype at)
{
    quint32 value = 0;
    for (int i = 0; i < 4; ++i)
        value = (value << 8) | static_cast<quint8>(data.at(at + i));
    return value;
}

void sendAll(int socket, const QByteArray &data)
{
    (void)::send(socket, data.constData(), static_cast<size_t>(data.size()), MSG_NOSIGNAL);
}

// A PostgreSQL message: its type, then its length and body.
QByteArray postgresMessage(char type, const QByteArray &body)
{
    QByteArray message(1, type);
    // The length counts itself but not the type byte: a 4-byte body gives length 8 and a 9-byte
    // message.
    const quint32 length = static_cast<quint32>(body.size() + 4);
    for (int shift = 24; shift >= 0; shift -= 8)
        message.append(static_cast<char>((length >> shift) & 0xff));
    return message + body;
}

// A TDS 7 login field: offset and length (in UTF-16 units) at `at`, within the login.
QByteArray tdsField(const QByteArray &login, qsizetype at)
{
    // Words are little-endian; the length is in UTF-16 units, doubled to bytes below, and a field
    // past the login's end gives empty.
    const auto word = [&](qsizetype i) {
        return static_cast<quint8>(login.at(i)) | (static_cast<quint8>(login.at(i + 1)) << 8);
    };
    const qsizetype offset = word(at);
    const qsizetype length = word(at + 2) * 2;
    return offset + length <= login.size() ? login.mid(offset, length) : QByteArray();
}

QString utf16le(const QByteArray &bytes)
{
    // Two bytes per QChar in host byte order; an odd last byte is dropped.
    return QString(reinterpret_cast<const QChar *>(bytes.constData()), bytes.size() / 2);
}

} // namespace

FakeLoginServer::FakeLoginServer(Protocol protocol) : m_protocol(protocol)
{
    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The address's port is zero, so the system picks a free one, read back by getsockname.
    if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
        ::listen(m_listener, 4) != 0 ||
        ::getsockname(m_listener, reinterpret_cast<sockaddr *>(&address), &length) != 0)
        return;
    m_port = ntohs(address.sin_port);
    m_thread = std::thread([this] { serve(); });
}

FakeLoginServer::~FakeLoginServer()
{
    m_stopping = true;
    if (m_thread.joinable())
        m_thread.join();
    if (m_listener >= 0)
        ::close(m_listener);
}

std::optional<QString> FakeLoginServer::user() const
{
    const std::lock_guard lock(m_mutex);
    return m_user;
}

std::optional<QString> FakeLoginServer::password() const
{
    const std::lock_guard lock(m_mutex);
    return m_password;
}

std::optional<QString> FakeLoginServer::database() const
{
    const std::lock_guard lock(m_mutex);
    return m_database;
}

// Takes clients until stopped; the first one's login is recorded, later ones are closed.
void FakeLoginServer::serve()
{
    while (!m_stopping) {
        pollfd ready{m_listener, POLLIN, 0};
        if (::poll(&ready, 1, 50) <= 0)
            continue;
        const int client = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            continue;
        // exchange() lets only the first accepted client through; each later one is closed at
        // once.
        if (!m_connected.exchange(true)) {
            if (m_protocol == Protocol::Postgres)
                servePostgres(client);
            else
                serveTds(client);
        }
        ::close(client);
    }
}

// Refuses TLS and GSS encryption, reads the start-up message, asks for the password in
// clear (AuthenticationCleartextPassword) and records it if one comes.
void FakeLoginServer::servePostgres(int client)
{
    for (;;) {
        const QByteArray length = readExactly(client, 4);
        if (length.isEmpty())
            return;
        // The length includes its own four bytes; a body under four bytes cannot hold the code.
        const QByteArray body = readExactly(client, bigEndian32(length, 0) - 4);
        if (body.size() < 4)
            return;
        const quint32 code = bigEndian32(body, 0);
        if (code == 80877103 || code == 80877104) { // SSLRequest, GSSENCRequest
            // "N" declines; the client then sends its start-up message on the same connection,
            // read on the next pass.
            sendAll(client, "N");
            continue;
        }
        // After the protocol version the body is name\0value\0 pairs; a name without a value is
        // ignored.
        const QList<QByteArray> fields = body.mid(4).split('\0');
        {
            const std::lock_guard lock(m_mutex);
            for (qsizetype i = 0; i + 1 < fields.size(); i += 2) {
                if (fields.at(i) == "user")
                    m_user = QString::fromUtf8(fields.at(i + 1));
                else if (fields.at(i) == "database")
                    m_database = QString::fromUtf8(fields.at(i + 1));
            }
        }
        break;
    }
    // Authentication code 3 asks for the password in clear.
    sendAll(client, postgresMessage('R', QByteArray("\0\0\0\3", 4)));
    const QByteArray header = readExactly(client, 5);
    if (header.size() != 5 || header.at(0) != 'p')
        return;
    const QByteArray body = readExactly(client, bigEndian32(header, 1) - 4);
    {
        const std::lock_guard lock(m_mutex);
        // Without a NUL, indexOf gives -1 and left(-1) keeps the whole body.
        m_password = QString::fromUtf8(body.left(body.indexOf('\0')));
    }
    // sizeof counts the literal's own NUL, so the field list ends with the extra NUL.
    static const char refusal[] = "SFATAL\0C28P01\0Mfake server\0"; // and the final NUL
    sendAll(client, postgresMessage('E', QByteArray(refusal, sizeof refusal)));
}

// Reads the one TDS 7.0 login packet: user, password (its obfuscation undone) and database.
void FakeLoginServer::serveTds(int client)
{
    const QByteArray header = readExactly(client, 8);
    if (header.size() != 8 || header.at(0) != 0x10) // a login
        return;
    // Bytes 2 and 3 hold the packet length, big-endian, header included.
    const int length = (static_cast<quint8>(header.at(2)) << 8) | static_cast<quint8>(header.at(3));
    const QByteArray login = readExactly(client, length - 8);
    // The fields read below lie at offsets up to 71.
    if (login.size() < 72)
        return;
    QByteArray password = tdsField(login, 44);
    for (char &byte : password) {
        // Each byte is XORed with 0xa5, then its nibbles are swapped: 0xb3 gives 0x16, then 0x61.
        const auto value = static_cast<quint8>(static_cast<quint8>(byte) ^ 0xa5);
        byte = static_cast<char>(static_cast<quint8>((value << 4) | (value >> 4)));
    }
    const std::lock_guard lock(m_mutex);
    m_user = utf16le(tdsField(login, 40));
    m_password = utf16le(password);
    m_database = utf16le(tdsField(login, 68));
}
