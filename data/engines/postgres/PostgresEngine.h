#pragma once
// The PostgreSQL engine: what it sends to the server and what the answers mean, on one
// libpq connection that its PostgresLink carries (sending, waiting within the command's
// budget, reading the results). A command that runs out of time or is cancelled has its
// statement cancelled on the server (CancelRequest.h, bounded in time) and its connection
// closed. A read is one round trip; a write is two: BEGIN and the statement in one
// pipeline (with the notification that tells the other desks which row it wrote), then
// COMMIT once the statement's answer has shown that it touched the rows it should. No
// statement is prepared by name, and nothing is sent after the login.
//
// With two or more servers in the setting, a login that finds none accepting writes is
// tried again for any server that answers: on a standby the engine reads (each read also
// asks, in the same round trip, how far behind the standby is), refuses every write
// before sending anything, and a WritableServerProbe looks for a writable server in the
// background; once one answered, the next command closes the standby's session and logs
// in to it.

#include "Engine.h"
#include "HostLookup.h"
#include "PostgresLinkOwner.h"
#include "PostgresLogin.h"
#include "ReadOnlyServer.h"
#include "Settings.h"
#include "WritableServerProbe.h"
#include "WriteTransaction.h"

#include <QString>
#include <memory>
#include <vector>

class PostgresLink;
class PostgresStatement;

class PostgresEngine final : public Engine, private TransactionSteps, private PostgresLinkOwner
{
public:
    PostgresEngine(ConnectionSettings settings, QString databaseName);
    ~PostgresEngine() override;
    PostgresEngine(const PostgresEngine &) = delete;
    PostgresEngine &operator=(const PostgresEngine &) = delete;

    void connect() override;
    bool isOpen() const override;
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
    std::vector<HostLookup::Host> lookUpHosts();
    void logIn(const std::vector<HostLookup::Host> &hosts, PostgresLogin::Target target);
    bool sessionAcceptsWrites() const;
    void readFromStandby(const std::vector<HostLookup::Host> &hosts);
    RowSnapshot readRows(const LoadRequest &request);
    RowSnapshot loadFromStandby(const PostgresStatement &statement, const LoadRequest &request);
    void takeStandbyLag();
    [[noreturn]] static void refuseReadOnlyWrite();
    [[noreturn]] void loginFailed();
    static QString transactionLimitsStatement(int commandTimeoutSeconds);
    static PostgresStatement changeNotification(const QVariant &rowKey);
    QStringList takeNotifications();

    // The steps of a write (WriteTransaction.h).
    qint64 beginWith(const RowWrite &write) override;
    void commit() override;
    void rollBack() noexcept override;

    // What the link asks of the engine (PostgresLinkOwner.h).
    const CommandBudget *currentBudget() const override;
    void statementSending() override;
    // End the command without the server's answer: the engine is closed.
    [[noreturn]] void abandon() override;

    ConnectionSettings m_settings;
    QString m_databaseName;
    std::unique_ptr<PostgresLink> m_link;
    std::optional<ReadOnlyServer> m_readOnly; // set while on a standby
    std::unique_ptr<WritableServerProbe> m_probe;
};

std::unique_ptr<Engine> makePostgresEngine(const ConnectionSettings &settings, const QString &databaseName);
