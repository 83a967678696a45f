#include "PostgresEngine.h"

#include "CancelRequest.h"
#include "ConnectionHint.h"
#include "HiddenPassword.h"
#include "PostgresLink.h"
#include "PostgresLogin.h"
#include "PostgresRows.h"
#include "PostgresStatement.h"
#include "PostgresTextSearch.h"
#include "ServerList.h"
#include "TextSearch.h"
#include "WriteSql.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDateTime>
#include <QStringList>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <libpq-fe.h>
#include <poll.h>
#include <utility>

namespace
{

struct ResultCloser {
    void operator()(PGresult *result) const { PQclear(result); }
};
using Result = std::unique_ptr<PGresult, ResultCloser>;

} // namespace

PostgresEngine::PostgresEngine(ConnectionSettings settings, QString databaseName)
    : m_settings(std::move(settings)), m_databaseName(std::move(databaseName)),
      m_link(std::make_unique<PostgresLink>(static_cast<PostgresLinkOwner &>(*this)))
{
}

PostgresEngine::~PostgresEngine()
{
    close();
}

void PostgresEngine::connect()
{
    close();
    const std::vector<HostLookup::Host> hosts = lookUpHosts();
    try {
        logIn(hosts, PostgresLogin::Target::Writable);
        m_probe.reset();
        m_readOnly.reset();
        return;
    } catch (const EDatabaseError &) {
        if (serverHosts(m_settings.server).size() < 2 || stopped())
            throw;
        // No server took writes: a standby may still serve reads. Its failure reports the
        // writable login's.
        const std::exception_ptr noWritableServer = std::current_exception();
        try {
            logIn(hosts, PostgresLogin::Target::Any);
        } catch (const EDatabaseError &) {
            std::rethrow_exception(noWritableServer);
        }
    }
    if (sessionAcceptsWrites()) { // a primary came back meanwhile
        m_probe.reset();
        m_readOnly.reset();
        return;
    }
    readFromStandby(hosts);
}

void PostgresEngine::logIn(const std::vector<HostLookup::Host> &hosts, PostgresLogin::Target target)
{
    close();
    const PostgresLogin login(m_settings, m_databaseName, hosts, target);
    if (!m_link->logIn(PQconnectStartParams(login.keywords(), login.values(), 0)))
        loginFailed();
}

// After a login that took any server: as the server reported it (PostgreSQL 14 and later
// report both); one that reports neither is taken as read-only, since no server took the
// writable login just before.
bool PostgresEngine::sessionAcceptsWrites() const
{
    const auto isOff = [this](const char *name) {
        const char *value = PQparameterStatus(m_link->connection(), name);
        return value && std::strcmp(value, "off") == 0;
    };
    return isOff("in_hot_standby") && isOff("default_transaction_read_only");
}

// The session is on a standby: since when (kept while the desk stays on standbys), and a
// probe for the writable server, unless one is still looking.
void PostgresEngine::readFromStandby(const std::vector<HostLookup::Host> &hosts)
{
    if (!m_readOnly)
        m_readOnly = ReadOnlyServer{QDateTime::currentDateTime(), std::nullopt};
    if (m_probe && !m_probe->answered())
        return;
    m_probe =
        std::make_unique<WritableServerProbe>(m_settings, m_databaseName, hosts, onWritableServerBack());
}

// The servers' addresses, looked up within the login's budget.
std::vector<HostLookup::Host> PostgresEngine::lookUpHosts()
{
    const HostLookup lookup(serverHosts(m_settings.server));
    while (!lookup.finished())
        m_link->waitFor(lookup.descriptor(), POLLIN);
    std::vector<HostLookup::Host> hosts = lookup.hosts();
    QStringList failures;
    for (const HostLookup::Host &host : hosts)
        if (!host.error.isEmpty())
            failures << host.error;
    if (failures.size() == static_cast<qsizetype>(hosts.size()))
        throw EDatabaseError(withSettingsHint(Backend::Postgres, failures.join(QLatin1Char('\n'))));
    return hosts;
}

void PostgresEngine::loginFailed()
{
    QString reason = m_link->connectionMessage();
    const QString passwordFile = PostgresLogin::passwordFileWarning(m_settings);
    if (!passwordFile.isEmpty())
        reason = passwordFile + QLatin1Char('\n') + reason;
    const QString message = withSettingsHint(Backend::Postgres, withoutPassword(reason, m_settings.password));
    close();
    throw EDatabaseError(message);
}

std::optional<ReadOnlyServer> PostgresEngine::readOnlyServer() const
{
    if (m_probe && m_probe->answered())
        return std::nullopt;
    return m_readOnly;
}

bool PostgresEngine::isOpen() const
{
    return m_link->isOpen();
}

bool PostgresEngine::stillAlive()
{
    if (!m_link->isOpen())
        return false;
    if (m_probe && m_probe->answered()) {
        close(); // the next login finds the writable server
        return false;
    }
    if (m_link->stillAlive())
        return true;
    close();
    return false;
}

void PostgresEngine::close() noexcept
{
    m_link->close();
}

void PostgresEngine::interrupt() noexcept
{
    m_link->interrupt();
}

RowSnapshot PostgresEngine::load(const LoadRequest &unbounded)
{
    LoadRequest request = unbounded;
    request.memoryLimitBytes = m_settings.resultMemoryBytes();
    const PostgresStatement statement(
        withCaseInsensitiveTextSearch(request.sql, SqlDialect::Postgres, postgresCaseInsensitiveComparison),
        request.values);
    if (m_readOnly)
        return loadFromStandby(statement, request);
    m_link->sendFirst(statement);
    return readRows(request);
}

// The rows of the statement just sent.
RowSnapshot PostgresEngine::readRows(const LoadRequest &request)
{
    if (!m_link->readRowsInParts()) {
        m_link->finishCommand();
        throw EDatabaseError(QCoreApplication::translate(
            "PostgresEngine", "The database server did not take the statement row by row"));
    }
    PostgresRows rows(request);
    // Rows refused while more are coming (a value that does not fit, the memory bound
    // passed by an endless result) stop the statement: the rest is never read to its end.
    m_link->readAnswers([&rows, this](PGresult *result) {
        const ExecStatusType status = PQresultStatus(result);
        if (PostgresLink::isPartOfRows(status)) {
            try {
                rows.take(result);
            } catch (const ELoadRefused &) {
                cancelRunningStatement(m_link->connection());
                throw;
            }
            return;
        }
        switch (status) {
        case PGRES_TUPLES_OK:
            rows.take(result);
            return;
        case PGRES_COMMAND_OK:
        case PGRES_EMPTY_QUERY:
            throw EDatabaseError(
                QCoreApplication::translate("PostgresEngine", "The statement returns no rows to show"));
        default:
            return;
        }
    });
    return rows.finish();
}

// On a standby the read comes with the standby's lag, asked first in the same pipeline:
// one round trip, as on the primary.
RowSnapshot PostgresEngine::loadFromStandby(const PostgresStatement &statement, const LoadRequest &request)
{
    if (!m_link->isOpen())
        throw ELinkLostBeforeSend(PostgresLink::closedMessage());
    const PostgresLink::Pipeline pipeline(*m_link);
    m_link->sendFirst(
        PostgresStatement(QStringLiteral("SELECT greatest(0, floor(extract(epoch FROM clock_timestamp() - "
                                         "pg_last_xact_replay_timestamp())))::bigint"),
                          {}));
    m_link->send(statement);
    m_link->sync();
    takeStandbyLag();
    try {
        RowSnapshot rows = readRows(request);
        m_link->readUntilSync();
        return rows;
    } catch (const ENoAnswer &) {
        throw; // closed already
    } catch (...) {
        m_link->readUntilSync();
        throw;
    }
}

// The lag query's answer: whole seconds, or null while the standby has replayed nothing.
void PostgresEngine::takeStandbyLag()
{
    m_readOnly->lagSeconds.reset();
    while (const Result result{m_link->nextResult()}) {
        if (PQresultStatus(result.get()) == PGRES_TUPLES_OK && PQntuples(result.get()) == 1 &&
            PQnfields(result.get()) == 1 && !PQgetisnull(result.get(), 0, 0))
            m_readOnly->lagSeconds = std::atoll(PQgetvalue(result.get(), 0, 0));
    }
}

void PostgresEngine::refuseReadOnlyWrite()
{
    throw EDatabaseError(QCoreApplication::translate(
        "PostgresEngine",
        "The main server is not answering, so the register is read-only for now: nothing was changed. "
        "It becomes writable again by itself once the main server answers."));
}

qint64 PostgresEngine::execute(const QString &sql, const QVariantList &values)
{
    m_link->sendFirst(PostgresStatement(sql, values));
    qint64 rows = -1;
    m_link->readAnswers([&rows](PGresult *result) { rows = std::atoll(PQcmdTuples(result)); });
    return rows;
}

// The server's own limits for this transaction, as SET LOCAL sets them: the statement and
// idle-in-transaction time-outs a little above the command time-out (none when the desk
// waits forever), and TCP keepalives with a user time-out on the server's end, so that a
// write whose desk vanished (its COMMIT or ROLLBACK lost in a partition) has its locks
// released within the command time-out and about ten seconds. Sent in the write's own
// pipeline, after BEGIN: no round trip of its own, and a transaction pooler passes it
// with the transaction (a setting of the session would stay on the pooler's connection).
QString PostgresEngine::transactionLimitsStatement(int commandTimeoutSeconds)
{
    QStringList settings;
    if (commandTimeoutSeconds > 0) {
        const qint64 serverTimeout = qint64(commandTimeoutSeconds) * 1000 + PostgresLogin::serverGraceMs;
        settings << QStringLiteral("set_config('statement_timeout', '%1', true)").arg(serverTimeout)
                 << QStringLiteral("set_config('idle_in_transaction_session_timeout', '%1', true)")
                        .arg(serverTimeout);
    }
    settings
        << QStringLiteral("set_config('tcp_keepalives_idle', '5', true)")
        << QStringLiteral("set_config('tcp_keepalives_interval', '2', true)")
        << QStringLiteral("set_config('tcp_keepalives_count', '3', true)")
        << QStringLiteral("set_config('tcp_user_timeout', '%1', true)").arg(PostgresLogin::tcpUserTimeoutMs);
    return QStringLiteral("SELECT ") + settings.join(QStringLiteral(", "));
}

// BEGIN, the transaction's limits and the statement in one pipeline; COMMIT in a second
// round trip, once the statement's answer showed that it touched the rows it should.
void PostgresEngine::write(const RowWrite &write)
{
    if (m_readOnly)
        refuseReadOnlyWrite();
    if (!m_link->isOpen())
        throw ELinkLostBeforeSend(PostgresLink::closedMessage());
    const PostgresLink::Pipeline pipeline(*m_link);
    runWriteTransaction(*this, write, budget());
}

// The write's names between double quotes, each as the server spelled it in the read.
qint64 PostgresEngine::beginWith(const RowWrite &write)
{
    const SqlStatement statement = writeSql(write, QuotingDialect(QStringLiteral("\"")));
    m_link->sendFirst(PostgresStatement(QStringLiteral("BEGIN"), {}));
    m_link->send(PostgresStatement(transactionLimitsStatement(m_settings.commandTimeoutSeconds), {}));
    m_link->send(PostgresStatement(statement.sql, statement.values));
    const bool tellsOtherDesks = !write.rowKey.isNull();
    if (tellsOtherDesks)
        m_link->send(changeNotification(write.rowKey));
    const std::vector<PostgresLink::Answer> answers = m_link->syncAndAnswer();
    for (const PostgresLink::Answer &answer : answers)
        if (answer.status != PGRES_COMMAND_OK && answer.status != PGRES_TUPLES_OK)
            throw EDatabaseError(answer.error);
    if (answers.size() != (tellsOtherDesks ? 4u : 3u))
        m_link->linkDied();
    return answers[2].rows;
}

// Tells the other desks' watches which row the write touched. A notification is delivered
// only when its transaction commits: a write rolled back tells nobody.
PostgresStatement PostgresEngine::changeNotification(const QVariant &rowKey)
{
    return PostgresStatement(QStringLiteral("SELECT pg_notify(?, ?)"),
                             {QString::fromLatin1(changeChannel), rowKey.toString()});
}

// A session behind a transaction pooler is lent a server connection per transaction: a
// LISTEN stays on a server connection the session may never see again. Such a pooler
// answers the login with keys of its own, so the server's process is not the one the
// login named: the watch then polls instead.
bool PostgresEngine::listen(const QString &channel)
{
    const LoadRequest backend{
        QStringLiteral("SELECT pg_backend_pid()"), {}, {{QString(), TFieldType::Integer}}};
    const RowSnapshot pid = load(backend);
    if (pid.rowCount() != 1 || pid.intValue(0, 0) != PQbackendPID(m_link->connection()))
        return false;
    QString quoted = channel;
    quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    execute(QStringLiteral("LISTEN \"%1\"").arg(quoted));
    return true;
}

QStringList PostgresEngine::awaitNotifications(std::chrono::milliseconds wait)
{
    QStringList payloads = takeNotifications();
    if (!payloads.isEmpty() || !m_link->isOpen() || !m_link->awaitInput(wait))
        return payloads;
    return takeNotifications();
}

QStringList PostgresEngine::takeNotifications()
{
    QStringList payloads;
    if (!m_link->isOpen())
        return payloads;
    while (PGnotify *notification = PQnotifies(m_link->connection())) {
        payloads << QString::fromUtf8(notification->extra);
        PQfreemem(notification);
    }
    return payloads;
}

void PostgresEngine::commit()
{
    m_link->send(PostgresStatement(QStringLiteral("COMMIT"), {}));
    const std::vector<PostgresLink::Answer> answers = m_link->syncAndAnswer();
    if (answers.size() != 1 || answers[0].status != PGRES_COMMAND_OK)
        throw EDatabaseError(answers.empty() ? m_link->connectionMessage() : answers[0].error);
    // A transaction the server had already failed ends with ROLLBACK for its COMMIT.
    if (answers[0].command != "COMMIT")
        throw EDatabaseError(QCoreApplication::translate(
            "PostgresEngine", "The server rolled the write back; nothing was stored."));
}

// Without an answer the connection is closed, which ends the transaction on the server too.
void PostgresEngine::rollBack() noexcept
{
    if (!m_link->isOpen() || PQtransactionStatus(m_link->connection()) == PQTRANS_IDLE)
        return;
    try {
        m_link->send(PostgresStatement(QStringLiteral("ROLLBACK"), {}));
        m_link->syncAndAnswer();
    } catch (...) {
        close();
    }
}

const CommandBudget *PostgresEngine::currentBudget() const
{
    return hasBudget() ? &budget() : nullptr;
}

void PostgresEngine::statementSending()
{
    countStatement();
}

void PostgresEngine::abandon()
{
    PGconn *connection = m_link->connection();
    if (connection && PQstatus(connection) == CONNECTION_OK &&
        PQtransactionStatus(connection) == PQTRANS_ACTIVE)
        cancelRunningStatement(connection);
    endStoppedCommand();
}

std::unique_ptr<Engine> makePostgresEngine(const ConnectionSettings &settings, const QString &databaseName)
{
    return std::make_unique<PostgresEngine>(settings, databaseName);
}
