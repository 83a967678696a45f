#pragma once
// The PostgreSQL engine: libpq's asynchronous API on one connection.
//
// Every wait on the server is a poll() on the connection's socket and on a wake-up
// descriptor that interrupt() raises, bounded by the command's budget. A command that
// runs out of time or is cancelled has its statement cancelled on the server
// (CancelRequest.h, bounded in time) and its connection closed. A read is one round
// trip; a write is two: BEGIN and the statement in one pipeline (with the notification that
// tells the other desks which row it wrote), then COMMIT once the statement's answer has
// shown that it touched the rows it should. No statement is
// prepared by name, and nothing is sent after the login.
//
// With two or more servers in the setting, a login that finds none accepting writes is
// tried again for any server that answers: on a standby the engine reads (each read also
// asks, in the same round trip, how far behind the standby is), refuses every write
// before sending anything, and a WritableServerProbe looks for a writable server in the
// background; once one answered, the next command closes the standby's session and logs
// in to it.

#include "Engine.h"
#include "HostLookup.h"
#include "PostgresLogin.h"
#include "ReadOnlyServer.h"
#include "Settings.h"
#include "WakeUpSignal.h"
#include "WritableServerProbe.h"
#include "WriteTransaction.h"

#include <QString>
#include <memory>
#include <vector>

class PostgresStatement;
struct pg_conn;   // libpq's PGconn
struct pg_result; // libpq's PGresult

class PostgresEngine final : public Engine, private TransactionSteps
{
public:
    PostgresEngine(ConnectionSettings settings, QString databaseName);
    ~PostgresEngine() override;
    PostgresEngine(const PostgresEngine &) = delete;
    PostgresEngine &operator=(const PostgresEngine &) = delete;

    void connect() override;
    bool isOpen() const override { return m_connection != nullptr; }
    bool stillAlive() override;
    void close() noexcept override;

    RowSnapshot load(const LoadRequest &request) override;
    void write(const RowWrite &write) override;
    qint64 execute(const QString &sql, const QVariantList &values = {}) override;

    bool listen(const QString &channel) override;
    QStringList awaitNotifications(std::chrono::milliseconds wait) override;

    void interrupt() noexcept override;

    // Empty again as soon as the probe found a writable server: the next command goes there.
    std::optional<ReadOnlyServer> readOnlyServer() const override;

private:
    struct Answer; // one statement's answer in a pipeline
    class Pipeline;

    std::vector<HostLookup::Host> lookUpHosts();
    void logIn(const std::vector<HostLookup::Host> &hosts, PostgresLogin::Target target);
    bool sessionAcceptsWrites() const;
    void readFromStandby(const std::vector<HostLookup::Host> &hosts);
    RowSnapshot readRows(const LoadRequest &request);
    RowSnapshot loadFromStandby(const PostgresStatement &statement, const LoadRequest &request);
    void takeStandbyLag();
    void readUntilSync() noexcept;
    [[noreturn]] static void refuseReadOnlyWrite();
    [[noreturn]] void loginFailed();
    bool consumeWaitingInput();
    void sendFirst(const PostgresStatement &statement);
    void send(const PostgresStatement &statement);
    void flush();
    short waitForSocket(short events);
    short waitFor(int descriptor, short events);
    pg_result *nextResult();
    std::vector<Answer> answersUntilSync();
    void finishCommand() noexcept;
    template <class Take> void readAnswers(Take take);
    static QString transactionLimitsStatement(int commandTimeoutSeconds);
    static PostgresStatement changeNotification(const QVariant &rowKey);
    QStringList takeNotifications();
    std::vector<Answer> syncAndAnswer();
    static QString closedMessage();

    // The steps of a write (WriteTransaction.h).
    qint64 beginWith(const RowWrite &write) override;
    void commit() override;
    void rollBack() noexcept override;

    const CommandBudget *currentBudget() const;
    int remainingMs() const;
    // End the command without the server's answer: the engine is closed.
    [[noreturn]] void abandon() override;
    [[noreturn]] void linkDied();
    [[noreturn]] void refused(const pg_result *result);
    QString connectionMessage() const;

    ConnectionSettings m_settings;
    QString m_databaseName;
    static void onNotice(void *engine, const pg_result *notice);

    pg_conn *m_connection = nullptr;
    bool m_sessionEnding = false; // the server said FATAL to the idle session
    // The command whose link stillAlive() found alive: its first statement needs no look.
    const CommandBudget *m_linkCheckedFor = nullptr;
    WakeUpSignal m_wakeUp;
    std::optional<ReadOnlyServer> m_readOnly; // set while on a standby
    std::unique_ptr<WritableServerProbe> m_probe;
};

std::unique_ptr<Engine> makePostgresEngine(const ConnectionSettings &settings, const QString &databaseName);
