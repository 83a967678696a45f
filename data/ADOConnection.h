#pragma once
// The database connection (`Conexao`). Stands in for the ADO connection: it takes the
// ODBC connection string and, by the backend setting, reaches the register through
// Qt's QODBC, QSQLITE or QPSQL driver.

#include "Settings.h"
#include "StatementRunner.h"

#include <QObject>
#include <QSqlDatabase>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <vector>

class StatementInterrupter;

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

    bool Connected() const;
    // On: opens the connection (throws EDatabaseError with the driver's message or the
    // settings problem). Off: closes it.
    void setConnected(bool on);
    void Open() { setConnected(true); }
    void Close() { setConnected(false); }

    // Opens the connection when it is not open, or when the server dropped it since the
    // last statement; throws as setConnected(true) does.
    void ensureOpen();

    // The one way statements reach the server: opens the connection when needed, then runs
    // `work` (which runs statements on the database it is given) on the connection's own
    // thread while this thread waits, with the busy cursor after a moment (CommandWait.h).
    // Past the command time-out the statement is interrupted, the connection dropped (the
    // next command reconnects) and EDatabaseError says that the server did not answer in
    // time. A failed COMMIT (ECommitFailed) whose answer never came raises its
    // "unconfirmed" message. Any other failure passes on; one that left the link dead marks
    // the connection for reopening.
    void execute(const std::function<void(const QSqlDatabase &)> &work);

    const ConnectionSettings &settings() const { return m_settings; }
    Backend backend() const { return m_settings.backend; }
    // The Qt connection; valid only while Connected().
    QSqlDatabase database() const;
    // The name of the Qt connection (unique per TADOConnection).
    const QString &qtConnectionName() const { return m_qtName; }

    // The command time-out; zero waits forever.
    std::chrono::milliseconds commandTimeout() const;
    // "The server did not answer within N seconds."
    static QString timeoutMessage(int seconds);

private:
    void openDatabase();
    void openOnRunner(QSqlDatabase &db);
    // The statement's interruption, the engine's own way.
    std::unique_ptr<StatementInterrupter> interrupter(const QSqlDatabase &db) const;
    // Runs `work` on the runner within the command time-out; past it, interrupts `db`.
    StatementRunner::Outcome runWithDeadline(const QSqlDatabase &db, const std::function<void()> &work);
    // Whether the link still works after a failure (never waits past the time-out).
    bool linkAlive();
    void closeDatabase();
    void prepareSqliteFile(const QString &path);

    ConnectionSettings m_settings;
    QString m_connectionString;
    QString m_qtName;
    bool m_broken = false;
    StatementRunner m_runner;
    std::vector<int> m_sockets; // odbc: the sockets that opening the connection made
};
