#pragma once
// The database connection (`Conexao`). Stands in for the ADO connection: it takes the
// ODBC connection string and, by the backend setting, reaches the register through one
// engine (SQLite, PostgreSQL or ODBC; Engine.h).
//
// The engine and its connection live on a worker thread of their own (ConnectionWorker);
// this object belongs to the thread that made it (the GUI thread) and hands the worker
// whole commands from a closed set (Load, Write, Refresh, Execute), each taking its inputs
// by value and giving back rows, a count or a failure, within one budget: reconnecting
// within the login time-out, then every statement of the command within the command
// time-out (the commands of one user action share one budget: UserAction.h). While a
// command waits, the GUI thread's event loop keeps running (CommandWait.h).
//
// Where only a standby answers (PostgreSQL with several servers), every read goes to it
// and every write is refused before anything is sent; readOnlyServer() says so, and
// readOnlyChanged() tells when that changes: after a command, or as soon as the engine's
// background look finds a writable server again (its next command then runs there).

#include "Commands.h"
#include "ReadOnlyServer.h"
#include "RefreshRead.h"
#include "RowSnapshot.h"
#include "Settings.h"
#include "SqlScanner.h"

#include <QObject>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class ConnectionWorker;
class Engine;

class TADOConnection : public QObject
{
    Q_OBJECT
public:
    // Settings default to ConnectionSettings::load().
    explicit TADOConnection(QObject *owner = nullptr);
    TADOConnection(const ConnectionSettings &settings, QObject *owner = nullptr);
    ~TADOConnection() override;

    bool LoginPrompt = true; // never prompts here; kept for the form's set-up

    QString ConnectionString() const { return m_connectionString; }
    void setConnectionString(const QString &text); // closes the connection first

    // Whether the connection was open when its last command ended.
    bool Connected() const;
    // On: opens the connection (throws EDatabaseError with the driver's message or the
    // settings problem). Off: closes it.
    void setConnected(bool on);
    void Open() { setConnected(true); }
    void Close() { setConnected(false); }

    // The commands. Each (re)opens the connection first when needed, and throws what the
    // engine reported (EDatabaseError, ELoadRefused, ERowNotLocated, EUnconfirmedWrite), or
    // EDatabaseError when the budget ran out or the user cancelled.

    // Reads a result.
    RowSnapshot Load(const LoadRequest &request);
    // Writes one row in a transaction committed only after the statement's answer.
    void Write(const RowWrite &write);
    // Reads what a refresh needs (RefreshRead.h). The plan, which holds a key per row
    // held, is moved to the worker, not copied.
    RefreshRead Refresh(RefreshPlan plan);
    // Set-up scripts and tests: the statements as they are, in order, outside the writes'
    // transactions; the number of rows the last one touched (-1 when unknown).
    qint64 Execute(const std::vector<SqlStatement> &statements);
    qint64 Execute(const QString &sql, const QVariantList &values = {});
    // How many statements the engine has sent since it was made (a test's measure).
    int StatementsSent();

    // Set while the connection reads from a standby because no writable server answered.
    const std::optional<ReadOnlyServer> &readOnlyServer() const { return m_readOnly; }

    const ConnectionSettings &settings() const { return m_settings; }
    Backend backend() const { return m_settings.backend; }
    // How the backend's server reads SQL text (quotes, names, comments).
    SqlDialect sqlDialect() const;

    // Whether a command of any connection runs now, and how many began since the program
    // started: the record watch (RecordWatch.h) stays out of the way of the user's commands.
    static bool commandRunning();
    static quint64 commandsStarted();

    // The command time-out; zero waits forever.
    std::chrono::milliseconds commandTimeout() const;
    static std::chrono::milliseconds loginTimeout();
    // "The server did not answer within N seconds."
    static QString timeoutMessage(int seconds);

signals:
    // readOnlyServer() changed (the lag figure included).
    void readOnlyChanged();

private:
    class WritableServerRelay;

    // Runs a command that reads a result of its own type on the worker and returns it.
    template <class Result> Result run(std::function<Result(Engine &)> command);
    // Runs a command on the worker (none: connects only); returns once it ended, or throws
    // its failure.
    void runCommand(std::function<void(Engine &)> command);
    ConnectionWorker &worker();
    void stopWorker();
    void setReadOnlyServer(const std::optional<ReadOnlyServer> &state);

    ConnectionSettings m_settings;
    QString m_connectionString;
    std::shared_ptr<ConnectionWorker> m_worker;
    std::shared_ptr<WritableServerRelay> m_relay;
    std::optional<ReadOnlyServer> m_readOnly;
    bool m_running = false;
};
