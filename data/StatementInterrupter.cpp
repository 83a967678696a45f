/*
 * Builds, for each engine, an object that a waiting thread calls to end a statement running on
 * another thread, without itself waiting on the server. For PostgreSQL it sends a libpq cancel
 * from a detached thread and shuts the socket down. For SQLite it calls sqlite3_interrupt on the
 * native handle. For anything else it shuts down a given list of sockets, which connectedSockets
 * can collect from /proc/self/fd. The engine factories fall back to a socket interrupter with an
 * empty list when the library or the native handle is not available.
 */
#include "StatementInterrupter.h"

#include "DriverHandle.h"
#include "LibPq.h"

#include <QDir>
#include <QSqlDriver>
#include <algorithm>
#include <sqlite3.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <utility>

namespace
{

// A negative descriptor means there is no socket, and it is skipped.
void shutDown(int socket) noexcept
{
    if (socket >= 0)
        ::shutdown(socket, SHUT_RDWR);
}

class PostgresInterrupter : public StatementInterrupter
{
public:
    PostgresInterrupter(const LibPq &pq, PGconn *connection)
        : m_pq(pq), m_socket(pq.socket(connection)), m_cancel(pq.getCancel(connection))
    {
    }
    ~PostgresInterrupter() override
    {
        if (m_cancel)
            m_pq.freeCancel(m_cancel);
    }
    PostgresInterrupter(const PostgresInterrupter &) = delete;
    PostgresInterrupter &operator=(const PostgresInterrupter &) = delete;

    void interrupt() noexcept override
    {
        // A live server stops the statement at once; a frozen one takes the request when
        // it thaws, if ever: the request's thread owns it and ends on its own.
        if (PGcancel *cancel = std::exchange(m_cancel, nullptr)) {
            try {
                // The lambda binds the LibPq that m_pq refers to and copies the cancel pointer, so
                // the detached thread never touches this object, which may be destroyed first.
                std::thread([&pq = m_pq, cancel] {
                    char reason[256];
                    pq.cancel(cancel, reason, sizeof reason);
                    pq.freeCancel(cancel);
                }).detach();
            } catch (...) {
                // Thread creation can throw. The cancel object is then freed here, since no thread
                // took it.
                m_pq.freeCancel(cancel); // no thread: the socket's shutdown alone ends the wait
            }
        }
        // The shutdown happens in every case, so libpq's blocked read on this socket returns with
        // an error even when the server never answers the cancel.
        shutDown(m_socket);
    }

private:
    const LibPq &m_pq;
    int m_socket;
    PGcancel *m_cancel;
};

class SqliteInterrupter : public StatementInterrupter
{
public:
    explicit SqliteInterrupter(sqlite3 *db) : m_db(db) {}
    void interrupt() noexcept override { sqlite3_interrupt(m_db); }

private:
    sqlite3 *m_db;
};

class SocketInterrupter : public StatementInterrupter
{
public:
    explicit SocketInterrupter(std::vector<int> sockets) : m_sockets(std::move(sockets)) {}
    void interrupt() noexcept override
    {
        for (int socket : m_sockets)
            shutDown(socket);
    }

private:
    std::vector<int> m_sockets;
};

// A connected stream socket is one that fstat reports as a socket, whose SO_TYPE is SOCK_STREAM
// and for which getpeername succeeds. Datagram sockets, listening sockets and sockets not yet
// connected are left out.
bool isConnectedStreamSocket(int fd)
{
    struct stat info = {};
    if (::fstat(fd, &info) != 0 || !S_ISSOCK(info.st_mode))
        return false;
    int type = 0;
    socklen_t length = sizeof type;
    if (::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &length) != 0 || type != SOCK_STREAM)
        return false;
    sockaddr_storage peer{};
    socklen_t peerLength = sizeof peer;
    return ::getpeername(fd, reinterpret_cast<sockaddr *>(&peer), &peerLength) == 0;
}

} // namespace

std::unique_ptr<StatementInterrupter> postgresInterrupter(const QSqlDatabase &database)
{
    const LibPq *pq = libPq();
    // The native handle is accepted under either of the two type names.
    auto *connection = static_cast<PGconn *>(nativeHandle(database, {"PGconn*", "pg_conn*"}));
    if (!pq || !connection)
        return socketInterrupter({});
    return std::make_unique<PostgresInterrupter>(*pq, connection);
}

std::unique_ptr<StatementInterrupter> sqliteInterrupter(const QSqlDatabase &database)
{
    auto *db = static_cast<sqlite3 *>(nativeHandle(database, {"sqlite3*"}));
    if (!db)
        return socketInterrupter({});
    return std::make_unique<SqliteInterrupter>(db);
}

std::unique_ptr<StatementInterrupter> socketInterrupter(std::vector<int> sockets)
{
    return std::make_unique<SocketInterrupter>(std::move(sockets));
}

std::vector<int> connectedSockets()
{
    std::vector<int> sockets;
    // Each open descriptor appears as a numeric entry. QDir::System keeps entries whose links
    // point at sockets rather than files.
    const QStringList entries = QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System);
    for (const QString &entry : entries) {
        bool isNumber = false;
        const int fd = entry.toInt(&isNumber);
        if (isNumber && isConnectedStreamSocket(fd))
            sockets.push_back(fd);
    }
    // Ascending order lets two lists, taken before and after opening a connection, be compared
    // with sorted-range algorithms.
    std::sort(sockets.begin(), sockets.end());
    return sockets;
}
