#include "PostgresLink.h"

#include "Engine.h"
#include "PostgresStatement.h"

#include <QCoreApplication>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <utility>

namespace
{

QString trimmedMessage(const char *message)
{
    QString text = QString::fromUtf8(message ? message : "").trimmed();
    return text.isEmpty() ? QCoreApplication::translate("PostgresEngine",
                                                        "The database server reported an unknown failure")
                          : text;
}

} // namespace

PostgresLink::Pipeline::Pipeline(PostgresLink &link) : m_link(link)
{
    if (!PQenterPipelineMode(link.m_connection))
        throw EDatabaseError(link.connectionMessage());
}

PostgresLink::Pipeline::~Pipeline()
{
    PGconn *connection = m_link.m_connection;
    if (connection && PQpipelineStatus(connection) != PQ_PIPELINE_OFF && !PQexitPipelineMode(connection))
        m_link.close();
}

PostgresLink::PostgresLink(PostgresLinkOwner &owner) : m_owner(owner) {}

PostgresLink::~PostgresLink()
{
    close();
}

bool PostgresLink::logIn(PGconn *started)
{
    close();
    m_connection = started;
    if (!m_connection)
        throw EDatabaseError(
            QCoreApplication::translate("PostgresEngine", "Out of memory while connecting to the server."));
    if (PQstatus(m_connection) == CONNECTION_BAD)
        return false;
    // libpq asks for a wait on the socket between its steps, as though it had just written.
    PostgresPollingStatusType step = PGRES_POLLING_WRITING;
    while (step != PGRES_POLLING_OK) {
        if (step == PGRES_POLLING_FAILED)
            return false;
        waitForSocket(step == PGRES_POLLING_READING ? POLLIN : POLLOUT);
        step = PQconnectPoll(m_connection);
    }
    if (PQsetnonblocking(m_connection, 1) != 0)
        return false;
    m_sessionEnding = false;
    PQsetNoticeReceiver(m_connection, &PostgresLink::onNotice, this);
    return true;
}

// A message the server sends to an idle session reaches libpq as a notice; FATAL (or
// PANIC) says that the server is ending the session (an administrator, a shutdown), whose
// end of stream may not have arrived yet.
void PostgresLink::onNotice(void *link, const PGresult *notice)
{
    const char *severity = PQresultErrorField(notice, PG_DIAG_SEVERITY_NONLOCALIZED);
    if (severity && (std::strcmp(severity, "FATAL") == 0 || std::strcmp(severity, "PANIC") == 0))
        static_cast<PostgresLink *>(link)->m_sessionEnding = true;
}

void PostgresLink::close() noexcept
{
    if (m_connection)
        PQfinish(std::exchange(m_connection, nullptr));
}

bool PostgresLink::stillAlive()
{
    if (!m_connection || !consumeWaitingInput() || PQstatus(m_connection) != CONNECTION_OK)
        return false;
    m_checkedFor = m_owner.currentBudget();
    return true;
}

// Reads what the server sent to the idle connection (a notice that it is shutting the
// session, the end of the stream); false when the link is gone.
bool PostgresLink::consumeWaitingInput()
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

// The rows of a result come in parts that libpq frees as soon as they are read: chunks of
// up to rowsPerChunk rows where libpq has them (17 and later), single rows before. libpq
// holds one part of an endless result at a time, never the whole of it.
#if CADASTRO_LIBPQ_CHUNKED_ROWS
namespace
{
constexpr int rowsPerChunk = 1000;
}

bool PostgresLink::readRowsInParts()
{
    return PQsetChunkedRowsMode(m_connection, rowsPerChunk);
}

bool PostgresLink::isPartOfRows(ExecStatusType status)
{
    return status == PGRES_TUPLES_CHUNK || status == PGRES_SINGLE_TUPLE;
}
#else
bool PostgresLink::readRowsInParts()
{
    return PQsetSingleRowMode(m_connection);
}

bool PostgresLink::isPartOfRows(ExecStatusType status)
{
    return status == PGRES_SINGLE_TUPLE;
}
#endif

// A result that answers the statement (rows, or its end), not the server's refusal.
bool PostgresLink::isAnswer(ExecStatusType status)
{
    return isPartOfRows(status) || status == PGRES_TUPLES_OK || status == PGRES_COMMAND_OK ||
           status == PGRES_EMPTY_QUERY;
}

// The link is looked at first, unless stillAlive() just did for this command: a link found
// dead, or a send that fails on it, sent nothing.
void PostgresLink::sendFirst(const PostgresStatement &statement)
{
    if (!m_connection)
        throw ELinkLostBeforeSend(closedMessage());
    const CommandBudget *checkedFor = std::exchange(m_checkedFor, nullptr);
    if ((!checkedFor || checkedFor != m_owner.currentBudget()) && !consumeWaitingInput()) {
        const QString message = connectionMessage();
        close();
        throw ELinkLostBeforeSend(message);
    }
    m_owner.statementSending();
    if (PQsendQueryParams(m_connection, statement.sql(), statement.parameterCount(), nullptr,
                          statement.parameterValues(), nullptr, nullptr, 0))
        return;
    const QString message = connectionMessage();
    if (PQstatus(m_connection) != CONNECTION_BAD)
        throw EDatabaseError(message);
    close();
    throw ELinkLostBeforeSend(message);
}

void PostgresLink::send(const PostgresStatement &statement)
{
    m_owner.statementSending();
    if (!PQsendQueryParams(m_connection, statement.sql(), statement.parameterCount(), nullptr,
                           statement.parameterValues(), nullptr, nullptr, 0))
        linkDied();
}

void PostgresLink::sync()
{
    if (!PQpipelineSync(m_connection))
        linkDied();
    flush();
}

std::vector<PostgresLink::Answer> PostgresLink::syncAndAnswer()
{
    sync();
    return answersUntilSync();
}

// Sends what libpq holds, reading meanwhile whatever the server sends back.
void PostgresLink::flush()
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

// Ends the command when its budget stops: at the deadline or once interrupt() woke the
// wait.
short PostgresLink::waitForSocket(short events)
{
    return waitFor(PQsocket(m_connection), events);
}

short PostgresLink::waitFor(int descriptor, short events)
{
    for (;;) {
        if (stopped())
            m_owner.abandon();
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

bool PostgresLink::awaitInput(std::chrono::milliseconds wait)
{
    pollfd waits[2] = {{PQsocket(m_connection), POLLIN, 0}, {m_wakeUp.descriptor(), POLLIN, 0}};
    if (::poll(waits, 2, static_cast<int>(wait.count())) < 0)
        return false; // a signal: the caller comes back
    if (waits[1].revents) {
        m_wakeUp.clear();
        return false;
    }
    if (waits[0].revents && (!PQconsumeInput(m_connection) || PQstatus(m_connection) != CONNECTION_OK))
        linkDied();
    return true;
}

PGresult *PostgresLink::nextResult()
{
    // A long result streams in faster than it is read: take what has arrived before waiting.
    while (PQisBusy(m_connection)) {
        if (stopped())
            m_owner.abandon();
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
std::vector<PostgresLink::Answer> PostgresLink::answersUntilSync()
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

void PostgresLink::readUntilSync() noexcept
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

void PostgresLink::finishCommand() noexcept
{
    try {
        while (m_connection && Result(nextResult())) {
        }
    } catch (...) {
        close();
    }
}

bool PostgresLink::stopped() const
{
    const CommandBudget *budget = m_owner.currentBudget();
    return budget && budget->stopped();
}

int PostgresLink::remainingMs() const
{
    const CommandBudget *budget = m_owner.currentBudget();
    return budget ? budget->remainingMs() : -1;
}

void PostgresLink::linkDied()
{
    const QString message = connectionMessage();
    close();
    throw ENoAnswer(message);
}

void PostgresLink::refused(const PGresult *result)
{
    const QString message = trimmedMessage(PQresultErrorMessage(result));
    if (PQstatus(m_connection) != CONNECTION_BAD)
        throw EDatabaseError(message);
    close();
    throw ENoAnswer(message);
}

QString PostgresLink::connectionMessage() const
{
    return trimmedMessage(m_connection ? PQerrorMessage(m_connection) : nullptr);
}

QString PostgresLink::closedMessage()
{
    return QCoreApplication::translate("PostgresEngine", "The connection to the server is closed.");
}
