#include "PostgresEngine.h"

#include "CancelRequest.h"
#include "ConnectionHint.h"
#include "HiddenPassword.h"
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
#include <cerrno>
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

QString trimmedMessage(const char *message)
{
    QString text = QString::fromUtf8(message ? message : "").trimmed();
    return text.isEmpty() ? QCoreApplication::translate("PostgresEngine",
                                                        "The database server reported an unknown failure")
                          : text;
}

} // namespace

struct PostgresEngine::Answer {
    ExecStatusType status;
    QString error;      // the server's message when it refused
    int rows;           // rows the statement touched
    QByteArray command; // its command tag's verb ("COMMIT", "ROLLBACK"...)
};

// The connection in pipeline mode for one write; back in ordinary mode when the write ends
// with every answer read, otherwise closed.
class PostgresEngine::Pipeline
{
public:
    explicit Pipeline(PostgresEngine &engine) : m_engine(engine)
    {
        if (!PQenterPipelineMode(engine.m_connection))
            throw EDatabaseError(engine.connectionMessage());
    }
    ~Pipeline()
    {
        PGconn *connection = m_engine.m_connection;
        if (connection && PQpipelineStatus(connection) != PQ_PIPELINE_OFF && !PQexitPipelineMode(connection))
            m_engine.close();
    }
    Pipeline(const Pipeline &) = delete;
    Pipeline &operator=(const Pipeline &) = delete;

private:
    PostgresEngine &m_engine;
};

PostgresEngine::PostgresEngine(ConnectionSettings settings, QString databaseName)
    : m_settings(std::move(settings)), m_databaseName(std::move(databaseName))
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
    m_connection = PQconnectStartParams(login.keywords(), login.values(), 0);
    if (!m_connection)
        throw EDatabaseError(
            QCoreApplication::translate("PostgresEngine", "Out of memory while connecting to the server."));
    if (PQstatus(m_connection) == CONNECTION_BAD)
        loginFailed();
    // libpq asks for a wait on the socket between its steps, as though it had just written.
    PostgresPollingStatusType step = PGRES_POLLING_WRITING;
    while (step != PGRES_POLLING_OK) {
        if (step == PGRES_POLLING_FAILED)
            loginFailed();
        waitForSocket(step == PGRES_POLLING_READING ? POLLIN : POLLOUT);
        step = PQconnectPoll(m_connection);
    }
    if (PQsetnonblocking(m_connection, 1) != 0)
        loginFailed();
    m_sessionEnding = false;
    PQsetNoticeReceiver(m_connection, &PostgresEngine::onNotice, this);
}

// After a login that took any server: as the server reported it (PostgreSQL 14 and later
// report both); one that reports neither is taken as read-only, since no server took the
// writable login just before.
bool PostgresEngine::sessionAcceptsWrites() const
{
    const auto isOff = [this](const char *name) {
        const char *value = PQparameterStatus(m_connection, name);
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

// A message the server sends to an idle session reaches libpq as a notice; FATAL (or
// PANIC) says that the server is ending the session (an administrator, a shutdown), whose
// end of stream may not have arrived yet.
void PostgresEngine::onNotice(void *engine, const PGresult *notice)
{
    const char *severity = PQresultErrorField(notice, PG_DIAG_SEVERITY_NONLOCALIZED);
    if (severity && (std::strcmp(severity, "FATAL") == 0 || std::strcmp(severity, "PANIC") == 0))
        static_cast<PostgresEngine *>(engine)->m_sessionEnding = true;
}

// The servers' addresses, looked up within the login's budget.
std::vector<HostLookup::Host> PostgresEngine::lookUpHosts()
{
    const HostLookup lookup(serverHosts(m_settings.server));
    while (!lookup.finished())
        waitFor(lookup.descriptor(), POLLIN);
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
    QString reason = connectionMessage();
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

bool PostgresEngine::stillAlive()
{
    if (!m_connection)
        return false;
    if (m_probe && m_probe->answered()) {
        close(); // the next login finds the writable server
        return false;
    }
    if (consumeWaitingInput() && PQstatus(m_connection) == CONNECTION_OK) {
        m_linkCheckedFor = currentBudget();
        return true;
    }
    close();
    return false;
}

// Reads what the server sent to the idle connection (a notice that it is shutting the
// session, the end of the stream); false when the link is gone.
bool PostgresEngine::consumeWaitingInput()
{
    // A session's end comes as the server's message and then the end of the stream, which
    // the next read finds: read while the socket stays readable (a few times at most).
    for (int reads = 0; reads < 4; ++reads) {
        pollfd socket{PQsocket(m_connection), POLLIN, 0};
        if (::poll(&socket, 1, 0) <= 0)
            break;
        if (!PQconsumeInput(m_connection))
            return false;
        PQisBusy(m_connection); // parses what came: a FATAL to the idle session reaches onNotice
    }
    return !m_sessionEnding && PQstatus(m_connection) == CONNECTION_OK;
}

void PostgresEngine::close() noexcept
{
    if (m_connection)
        PQfinish(std::exchange(m_connection, nullptr));
}

void PostgresEngine::interrupt() noexcept
{
    m_wakeUp.raise();
}

namespace
{

// The rows of a result come in parts that libpq frees as soon as they are read: chunks of
// up to rowsPerChunk rows where libpq has them (17 and later), single rows before. libpq
// holds one part of an endless result at a time, never the whole of it.
#if CADASTRO_LIBPQ_CHUNKED_ROWS
constexpr int rowsPerChunk = 1000;

bool readRowsInParts(PGconn *connection)
{
    return PQsetChunkedRowsMode(connection, rowsPerChunk);
}

bool isPartOfRows(ExecStatusType status)
{
    return status == PGRES_TUPLES_CHUNK || status == PGRES_SINGLE_TUPLE;
}
#else
bool readRowsInParts(PGconn *connection)
{
    return PQsetSingleRowMode(connection);
}

bool isPartOfRows(ExecStatusType status)
{
    return status == PGRES_SINGLE_TUPLE;
}
#endif

// A result that answers the statement (rows, or its end), not the server's refusal.
bool isAnswer(ExecStatusType status)
{
    return isPartOfRows(status) || status == PGRES_TUPLES_OK || status == PGRES_COMMAND_OK ||
           status == PGRES_EMPTY_QUERY;
}

} // namespace

RowSnapshot PostgresEngine::load(const LoadRequest &unbounded)
{
    LoadRequest request = unbounded;
    request.memoryLimitBytes = m_settings.resultMemoryBytes();
    const PostgresStatement statement(
        withCaseInsensitiveTextSearch(request.sql, SqlDialect::Postgres, postgresCaseInsensitiveComparison),
        request.values);
    if (m_readOnly)
        return loadFromStandby(statement, request);
    sendFirst(statement);
    return readRows(request);
}

// The rows of the statement just sent.
RowSnapshot PostgresEngine::readRows(const LoadRequest &request)
{
    if (!readRowsInParts(m_connection)) {
        finishCommand();
        throw EDatabaseError(QCoreApplication::translate(
            "PostgresEngine", "The database server did not take the statement row by row"));
    }
    PostgresRows rows(request);
    // Rows refused while more are coming (a value that does not fit, the memory bound
    // passed by an endless result) stop the statement: the rest is never read to its end.
    readAnswers([&rows, this](PGresult *result) {
        const ExecStatusType status = PQresultStatus(result);
        if (isPartOfRows(status)) {
            try {
                rows.take(result);
            } catch (const ELoadRefused &) {
                cancelRunningStatement(m_connection);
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
    if (!m_connection)
        throw ELinkLostBeforeSend(closedMessage());
    const Pipeline pipeline(*this);
    sendFirst(
        PostgresStatement(QStringLiteral("SELECT greatest(0, floor(extract(epoch FROM clock_timestamp() - "
                                         "pg_last_xact_replay_timestamp())))::bigint"),
                          {}));
    send(statement);
    if (!PQpipelineSync(m_connection))
        linkDied();
    flush();
    takeStandbyLag();
    try {
        RowSnapshot rows = readRows(request);
        readUntilSync();
        return rows;
    } catch (const ENoAnswer &) {
        throw; // closed already
    } catch (...) {
        readUntilSync();
        throw;
    }
}

// The lag query's answer: whole seconds, or null while the standby has replayed nothing.
void PostgresEngine::takeStandbyLag()
{
    m_readOnly->lagSeconds.reset();
    while (const Result result{nextResult()}) {
        if (PQresultStatus(result.get()) == PGRES_TUPLES_OK && PQntuples(result.get()) == 1 &&
            PQnfields(result.get()) == 1 && !PQgetisnull(result.get(), 0, 0))
            m_readOnly->lagSeconds = std::atoll(PQgetvalue(result.get(), 0, 0));
    }
}

// Reads what is left up to the pipeline's sync point, so that the connection leaves the
// pipeline ready for the next command; closes it when that cannot be done.
void PostgresEngine::readUntilSync() noexcept
{
    try {
        while (m_connection) {
            const Result result{nextResult()};
            if (result && PQresultStatus(result.get()) == PGRES_PIPELINE_SYNC)
                return;
        }
    } catch (...) {
        close();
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
    sendFirst(PostgresStatement(sql, values));
    qint64 rows = -1;
    readAnswers([&rows](PGresult *result) { rows = std::atoll(PQcmdTuples(result)); });
    return rows;
}

// Reads every result of the statement that was sent and hands each the server did not
// refuse to `take`. A refusal, or a failure of `take`, still reads the rest, so that the
// connection is free for the next statement (or closed when that cannot be done).
template <class Take> void PostgresEngine::readAnswers(Take take)
{
    try {
        flush();
        while (const Result result{nextResult()}) {
            if (!isAnswer(PQresultStatus(result.get())))
                refused(result.get());
            take(result.get());
        }
    } catch (const ENoAnswer &) {
        throw; // closed already
    } catch (...) {
        finishCommand();
        throw;
    }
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
    if (!m_connection)
        throw ELinkLostBeforeSend(closedMessage());
    const Pipeline pipeline(*this);
    runWriteTransaction(*this, write, budget());
}

// The write's names between double quotes, each as the server spelled it in the read.
qint64 PostgresEngine::beginWith(const RowWrite &write)
{
    const SqlStatement statement = writeSql(write, QuotingDialect(QStringLiteral("\"")));
    sendFirst(PostgresStatement(QStringLiteral("BEGIN"), {}));
    send(PostgresStatement(transactionLimitsStatement(m_settings.commandTimeoutSeconds), {}));
    send(PostgresStatement(statement.sql, statement.values));
    const bool tellsOtherDesks = !write.rowKey.isNull();
    if (tellsOtherDesks)
        send(changeNotification(write.rowKey));
    const std::vector<Answer> answers = syncAndAnswer();
    for (const Answer &answer : answers)
        if (answer.status != PGRES_COMMAND_OK && answer.status != PGRES_TUPLES_OK)
            throw EDatabaseError(answer.error);
    if (answers.size() != (tellsOtherDesks ? 4u : 3u))
        linkDied();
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
    if (pid.rowCount() != 1 || pid.intValue(0, 0) != PQbackendPID(m_connection))
        return false;
    QString quoted = channel;
    quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    execute(QStringLiteral("LISTEN \"%1\"").arg(quoted));
    return true;
}

QStringList PostgresEngine::awaitNotifications(std::chrono::milliseconds wait)
{
    QStringList payloads = takeNotifications();
    if (!payloads.isEmpty() || !m_connection)
        return payloads;
    pollfd waits[2] = {{PQsocket(m_connection), POLLIN, 0}, {m_wakeUp.descriptor(), POLLIN, 0}};
    if (::poll(waits, 2, static_cast<int>(wait.count())) < 0)
        return payloads; // a signal: the caller comes back
    if (waits[1].revents) {
        m_wakeUp.clear();
        return payloads;
    }
    if (waits[0].revents && (!PQconsumeInput(m_connection) || PQstatus(m_connection) != CONNECTION_OK))
        linkDied();
    return takeNotifications();
}

QStringList PostgresEngine::takeNotifications()
{
    QStringList payloads;
    if (!m_connection)
        return payloads;
    while (PGnotify *notification = PQnotifies(m_connection)) {
        payloads << QString::fromUtf8(notification->extra);
        PQfreemem(notification);
    }
    return payloads;
}

void PostgresEngine::commit()
{
    send(PostgresStatement(QStringLiteral("COMMIT"), {}));
    const std::vector<Answer> answers = syncAndAnswer();
    if (answers.size() != 1 || answers[0].status != PGRES_COMMAND_OK)
        throw EDatabaseError(answers.empty() ? connectionMessage() : answers[0].error);
    // A transaction the server had already failed ends with ROLLBACK for its COMMIT.
    if (answers[0].command != "COMMIT")
        throw EDatabaseError(QCoreApplication::translate(
            "PostgresEngine", "The server rolled the write back; nothing was stored."));
}

// Without an answer the connection is closed, which ends the transaction on the server too.
void PostgresEngine::rollBack() noexcept
{
    if (!m_connection || PQtransactionStatus(m_connection) == PQTRANS_IDLE)
        return;
    try {
        send(PostgresStatement(QStringLiteral("ROLLBACK"), {}));
        syncAndAnswer();
    } catch (...) {
        close();
    }
}

// Ends the statements sent in the pipeline and reads their answers up to the sync point.
std::vector<PostgresEngine::Answer> PostgresEngine::syncAndAnswer()
{
    if (!PQpipelineSync(m_connection))
        linkDied();
    flush();
    return answersUntilSync();
}

QString PostgresEngine::closedMessage()
{
    return QCoreApplication::translate("PostgresEngine", "The connection to the server is closed.");
}

// The first statement of a command (or of a read within one). The link is looked at first,
// unless stillAlive() just did for this command: a link found dead, or a send that fails on
// it, sent nothing.
void PostgresEngine::sendFirst(const PostgresStatement &statement)
{
    if (!m_connection)
        throw ELinkLostBeforeSend(closedMessage());
    const CommandBudget *checkedFor = std::exchange(m_linkCheckedFor, nullptr);
    if ((!checkedFor || checkedFor != currentBudget()) && !consumeWaitingInput()) {
        const QString message = connectionMessage();
        close();
        throw ELinkLostBeforeSend(message);
    }
    countStatement();
    if (PQsendQueryParams(m_connection, statement.sql(), statement.parameterCount(), nullptr,
                          statement.parameterValues(), nullptr, nullptr, 0))
        return;
    const QString message = connectionMessage();
    if (PQstatus(m_connection) != CONNECTION_BAD)
        throw EDatabaseError(message);
    close();
    throw ELinkLostBeforeSend(message);
}

void PostgresEngine::send(const PostgresStatement &statement)
{
    countStatement();
    if (!PQsendQueryParams(m_connection, statement.sql(), statement.parameterCount(), nullptr,
                           statement.parameterValues(), nullptr, nullptr, 0))
        linkDied();
}

// Sends what libpq holds, reading meanwhile whatever the server sends back.
void PostgresEngine::flush()
{
    for (;;) {
        const int left = PQflush(m_connection);
        if (left == 0)
            return;
        if (left < 0)
            linkDied();
        if ((waitForSocket(POLLIN | POLLOUT) & (POLLIN | POLLERR | POLLHUP)) && !PQconsumeInput(m_connection))
            linkDied();
    }
}

// Waits until the socket is ready for `events` and returns the events that came. Ends the
// command when its budget stops: at the deadline or once interrupt() woke the wait.
short PostgresEngine::waitForSocket(short events)
{
    return waitFor(PQsocket(m_connection), events);
}

short PostgresEngine::waitFor(int descriptor, short events)
{
    for (;;) {
        if (stopped())
            abandon();
        pollfd waits[2] = {{descriptor, events, 0}, {m_wakeUp.descriptor(), POLLIN, 0}};
        if (::poll(waits, 2, remainingMs()) < 0) {
            if (errno == EINTR)
                continue;
            const QString message = QString::fromLocal8Bit(std::strerror(errno));
            close();
            throw ENoAnswer(message);
        }
        if (waits[1].revents)
            m_wakeUp.clear(); // a raise between commands is stale: the budget decides
        if (waits[0].revents)
            return waits[0].revents;
    }
}

PGresult *PostgresEngine::nextResult()
{
    // A long result streams in faster than it is read: take what has arrived before waiting.
    while (PQisBusy(m_connection)) {
        if (stopped())
            abandon();
        if (!PQconsumeInput(m_connection))
            linkDied();
        if (!PQisBusy(m_connection))
            break;
        waitForSocket(POLLIN);
        if (!PQconsumeInput(m_connection))
            linkDied();
    }
    return PQgetResult(m_connection);
}

// The answers of the statements sent in the pipeline, up to its sync point.
std::vector<PostgresEngine::Answer> PostgresEngine::answersUntilSync()
{
    std::vector<Answer> answers;
    bool endOfStatement = false;
    for (;;) {
        const Result result{nextResult()};
        if (!result) {
            // Each statement's results end with a null; two in a row: nothing more will come.
            if (endOfStatement || PQstatus(m_connection) == CONNECTION_BAD)
                linkDied();
            endOfStatement = true;
            continue;
        }
        endOfStatement = false;
        const ExecStatusType status = PQresultStatus(result.get());
        if (status == PGRES_PIPELINE_SYNC)
            return answers;
        if (status == PGRES_FATAL_ERROR && PQstatus(m_connection) == CONNECTION_BAD)
            refused(result.get());
        const QByteArray tag = PQcmdStatus(result.get());
        answers.push_back({status, trimmedMessage(PQresultErrorMessage(result.get())),
                           std::atoi(PQcmdTuples(result.get())), tag.split(' ').constFirst()});
    }
}

// Reads the rest of a command's results so that the connection is free for the next one;
// closes it when that cannot be done within the budget.
void PostgresEngine::finishCommand() noexcept
{
    try {
        while (m_connection && Result(nextResult())) {
        }
    } catch (...) {
        close();
    }
}

const CommandBudget *PostgresEngine::currentBudget() const
{
    return hasBudget() ? &budget() : nullptr;
}

int PostgresEngine::remainingMs() const
{
    return hasBudget() ? budget().remainingMs() : -1;
}

void PostgresEngine::abandon()
{
    if (m_connection && PQstatus(m_connection) == CONNECTION_OK &&
        PQtransactionStatus(m_connection) == PQTRANS_ACTIVE)
        cancelRunningStatement(m_connection);
    endStoppedCommand();
}

void PostgresEngine::linkDied()
{
    const QString message = connectionMessage();
    close();
    throw ENoAnswer(message);
}

void PostgresEngine::refused(const PGresult *result)
{
    const QString message = trimmedMessage(PQresultErrorMessage(result));
    if (PQstatus(m_connection) != CONNECTION_BAD)
        throw EDatabaseError(message);
    close();
    throw ENoAnswer(message);
}

QString PostgresEngine::connectionMessage() const
{
    return trimmedMessage(m_connection ? PQerrorMessage(m_connection) : nullptr);
}

std::unique_ptr<Engine> makePostgresEngine(const ConnectionSettings &settings, const QString &databaseName)
{
    return std::make_unique<PostgresEngine>(settings, databaseName);
}
