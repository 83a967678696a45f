#pragma once
// The PostgreSQL engine's link to its server: one libpq connection in non-blocking mode,
// what is sent on it and the waits for its answers. Every wait is a poll() on the
// connection's socket and on a wake-up descriptor that interrupt() raises, bounded by the
// budget of the command that runs; a command whose budget stopped is handed back to the
// engine (PostgresLinkOwner::abandon), and a link that dies on the way is closed and ends
// its command with ENoAnswer. What is sent, and what its answers mean, is the engine's
// (PostgresEngine.h).

#include "CommandBudget.h"
#include "PostgresLinkOwner.h"
#include "WakeUpSignal.h"
#include "WriteTransaction.h"

#include <QByteArray>
#include <QString>
#include <chrono>
#include <libpq-fe.h>
#include <memory>
#include <vector>

class PostgresStatement;

class PostgresLink
{
public:
    // One statement's answer in a pipeline.
    struct Answer {
        ExecStatusType status;
        QString error;      // the server's message when it refused
        int rows;           // rows the statement touched
        QByteArray command; // its command tag's verb ("COMMIT", "ROLLBACK"...)
    };

    // The connection in pipeline mode for one command; back in ordinary mode when the
    // command ends with every answer read, otherwise closed.
    class Pipeline
    {
    public:
        explicit Pipeline(PostgresLink &link);
        ~Pipeline();
        Pipeline(const Pipeline &) = delete;
        Pipeline &operator=(const Pipeline &) = delete;

    private:
        PostgresLink &m_link;
    };

    explicit PostgresLink(PostgresLinkOwner &owner);
    ~PostgresLink();
    PostgresLink(const PostgresLink &) = delete;
    PostgresLink &operator=(const PostgresLink &) = delete;

    // Takes the connection PQconnectStartParams started and drives the login to its end
    // within the budget; false when libpq failed (connectionMessage() says why, and the
    // link stays open for it). Throws EDatabaseError when libpq started none (no memory).
    bool logIn(PGconn *started);

    PGconn *connection() const { return m_connection; }
    bool isOpen() const { return m_connection != nullptr; }
    void close() noexcept;
    // Whether the idle link is still alive, found without sending anything; when it is, the
    // command that runs sends its first statement without another look.
    bool stillAlive();
    // Any thread: ends the wait that runs now.
    void interrupt() noexcept { m_wakeUp.raise(); }

    // The first statement of a command (or of a read within one); throws
    // ELinkLostBeforeSend when nothing was sent.
    void sendFirst(const PostgresStatement &statement);
    // A further statement of the same command (in its pipeline).
    void send(const PostgresStatement &statement);
    // Ends the pipeline's statements with a sync point and sends them.
    void sync();
    // sync(), then the answers of the statements up to the sync point.
    std::vector<Answer> syncAndAnswer();
    // Reads what is left up to the pipeline's sync point, so that the connection leaves the
    // pipeline ready for the next command; closes it when that cannot be done.
    void readUntilSync() noexcept;

    // Asks libpq to hand the rows of the statement just sent over in parts (chunks where
    // libpq has them, single rows before); false when it would not.
    bool readRowsInParts();
    static bool isPartOfRows(ExecStatusType status);
    // Reads every result of the statement that was sent and hands each the server did not
    // refuse to `take`. A refusal, or a failure of `take`, still reads the rest, so that
    // the connection is free for the next statement (or closed when that cannot be done).
    template <class Take> void readAnswers(Take take);
    // The next result of the statement sent, nullptr after its last; waits within the
    // budget.
    PGresult *nextResult();
    // Reads the rest of a command's results so that the connection is free for the next
    // one; closes it when that cannot be done within the budget.
    void finishCommand() noexcept;

    // Waits at most `wait` for the server to send something, between commands; false when
    // interrupt() ended the wait or a signal did. Throws ENoAnswer (closed) when the link
    // is lost.
    bool awaitInput(std::chrono::milliseconds wait);
    // Waits until `descriptor` is ready for `events` within the budget; returns the events
    // that came.
    short waitFor(int descriptor, short events);
    [[noreturn]] void linkDied();
    [[noreturn]] void refused(const PGresult *result);
    QString connectionMessage() const;
    static QString closedMessage();

private:
    struct ResultCloser {
        void operator()(PGresult *result) const { PQclear(result); }
    };
    using Result = std::unique_ptr<PGresult, ResultCloser>;

    static bool isAnswer(ExecStatusType status);
    static void onNotice(void *link, const PGresult *notice);
    bool consumeWaitingInput();
    void flush();
    short waitForSocket(short events);
    std::vector<Answer> answersUntilSync();
    bool stopped() const;
    int remainingMs() const;

    PostgresLinkOwner &m_owner;
    PGconn *m_connection = nullptr;
    bool m_sessionEnding = false; // the server said FATAL to the idle session
    // The command whose link stillAlive() found alive: its first statement needs no look.
    const CommandBudget *m_checkedFor = nullptr;
    WakeUpSignal m_wakeUp;
};

template <class Take> void PostgresLink::readAnswers(Take take)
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
