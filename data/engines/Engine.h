#pragma once
// One database engine (SQLite, PostgreSQL, ODBC) behind the interface the dataset uses.
//
// An engine owns its connection and lives on the connection's worker thread
// (ConnectionWorker): it is made, connected, used, closed and destroyed there, and every
// method below runs there, except interrupt(), which any thread may call while a command
// runs. The worker hands each command its CommandBudget before the command's first call
// (setBudget) and keeps it until the command ends; every wait on the server ends at the
// budget's deadline or when the budget is cancelled, the engine's own way, and then the
// call throws EDatabaseError with budget.stopMessage() and leaves the engine closed.

#include "CommandBudget.h"
#include "Commands.h"
#include "ReadOnlyServer.h"
#include "RowSnapshot.h"
#include "WriteOutcome.h"
#include "WriteTransaction.h"

#include <QString>
#include <QStringList>
#include <QVariantList>
#include <chrono>
#include <functional>
#include <optional>

class Engine
{
public:
    virtual ~Engine() = default;

    // The budget of the command that runs now (nullptr between commands).
    void setBudget(const CommandBudget *budget) { m_budget = budget; }

    // Opens the connection within the budget's login deadline. Throws EDatabaseError with
    // the driver's or server's message (never the password; the settings hint only for a
    // configuration problem: ConnectionHint.h).
    virtual void connect() = 0;
    virtual bool isOpen() const = 0;
    // Whether an open connection can still be used, found without sending anything
    // (the server closed it while idle: restart, failover). False closes the engine.
    virtual bool stillAlive() = 0;
    virtual void close() noexcept = 0;

    // Reads a result (RowLoader.h: the columns by name, each value checked).
    virtual RowSnapshot load(const LoadRequest &request) = 0;
    // The write, spelled in the engine's SQL (WriteSql.h), in a transaction committed only
    // after the statement's answer. Throws ERowNotLocated (Exceptions.h) when an update or
    // delete did not touch exactly one row (rolled back),
    // EDatabaseError when the server refused the statement or its COMMIT (nothing stored),
    // EUnconfirmedWrite when COMMIT was sent and its answer never came.
    virtual void write(const RowWrite &write) = 0;

    // One statement as it is (set-up scripts, a test's look at the session), outside the
    // writes' transactions; returns the number of rows it touched, -1 when unknown.
    virtual qint64 execute(const QString &sql, const QVariantList &values = {}) = 0;

    // Set while the engine reads from a standby because no writable server answered
    // (PostgreSQL only); its writes are then refused before anything is sent.
    virtual std::optional<ReadOnlyServer> readOnlyServer() const { return std::nullopt; }
    // Called on a helper thread of the engine's when a writable server answers again
    // after readOnlyServer() was set; the next command then runs on it. Never blocks.
    void setOnWritableServerBack(std::function<void()> hook) { m_onWritableServerBack = std::move(hook); }
    // The record watch's own session (RecordWatch.h). listen() starts listening for the
    // notifications sent on `channel`; true only when this session will receive them (a
    // PostgreSQL session of its own, not one a transaction pooler lends). Other engines
    // cannot listen.
    virtual bool listen(const QString & /*channel*/) { return false; }
    // Waits at most `wait` for notifications on the channel listened to and returns their
    // payloads; returns early, with none, when interrupt() is called. Throws EDatabaseError
    // (engine closed) when the link is lost.
    virtual QStringList awaitNotifications(std::chrono::milliseconds /*wait*/) { return {}; }

    // How many statements this engine has sent since it was made (a test's measure).
    int statementsSent() const { return m_statementsSent; }

    // Any thread, while a command runs: the budget was cancelled or its deadline passed;
    // end the worker's wait on the server at once, the engine's own way: PostgreSQL wakes
    // its poll (then a cancel request and the socket), ODBC SQLCancels the statement;
    // SQLite needs nothing here, since its progress and busy handlers watch the budget on
    // the worker. Never blocks.
    virtual void interrupt() noexcept = 0;

protected:
    const CommandBudget &budget() const { return *m_budget; }
    bool hasBudget() const { return m_budget != nullptr; }
    // Past the command's deadline, or cancelled.
    bool stopped() const { return m_budget && m_budget->stopped(); }
    // Ends the command the budget stopped: the engine closes (and its transaction with it)
    // and ENoAnswer carries the budget's message.
    [[noreturn]] void endStoppedCommand()
    {
        const QString message = m_budget->stopMessage();
        close();
        throw ENoAnswer(message);
    }
    void countStatement() { ++m_statementsSent; }
    const std::function<void()> &onWritableServerBack() const { return m_onWritableServerBack; }

private:
    std::function<void()> m_onWritableServerBack;
    const CommandBudget *m_budget = nullptr;
    int m_statementsSent = 0;
};
