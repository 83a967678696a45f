#pragma once
// Stopping a statement that waited past its deadline, the engine's own way. The
// interruption is called on the waiting thread while the statement still runs on the
// runner's thread; it never waits on the server itself (a frozen server answers nothing,
// a cancel request included), so that the statement's thread returns at once.

#include <QSqlDatabase>
#include <memory>
#include <vector>

class StatementInterrupter
{
public:
    virtual ~StatementInterrupter() = default;
    virtual void interrupt() noexcept = 0;
};

// PostgreSQL through Qt's QPSQL driver: a cancel request sent from a thread of its own
// that nobody waits for, and the connection's socket shut down, which ends libpq's wait.
std::unique_ptr<StatementInterrupter> postgresInterrupter(const QSqlDatabase &database);
// SQLite: sqlite3_interrupt. (A locked database waits at most the busy time-out, which
// the connection sets to the command time-out.)
std::unique_ptr<StatementInterrupter> sqliteInterrupter(const QSqlDatabase &database);
// Any other driver: its connection's sockets shut down (those that opening it made).
std::unique_ptr<StatementInterrupter> socketInterrupter(std::vector<int> sockets);

// The process's connected stream sockets (file descriptors), in ascending order.
std::vector<int> connectedSockets();
