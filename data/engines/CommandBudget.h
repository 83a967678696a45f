#pragma once
// The time one user command may take, shared by the thread that waits for the command (the
// GUI thread) and the connection's worker thread that runs it.
//
// A command first reconnects when its connection is closed or dead, within the login
// time-out (every host together, name look-up included); then all its statements share
// the command time-out, whose clock starts when the statements begin. The waiting thread
// may cancel the command at any moment (Escape); the engine then stops waiting on the
// server as it does at the deadline.

#include <QString>
#include <atomic>
#include <chrono>
#include <limits>

class CommandBudget
{
public:
    using Clock = std::chrono::steady_clock;

    // A timeout of zero waits forever.
    CommandBudget(std::chrono::milliseconds loginTimeout, std::chrono::milliseconds commandTimeout);

    // Worker thread: the connection is open and the command's statements begin now.
    void beginStatements();
    bool statementsBegun() const { return m_statementsBegin.load() != notYet; }

    // The deadline of the current phase: logging in until beginStatements(), the
    // statements after it. Clock::time_point::max() when the phase waits forever.
    Clock::time_point deadline() const;
    Clock::time_point loginDeadline() const;
    Clock::time_point statementDeadline() const; // max() before beginStatements()

    // Milliseconds left in the current phase, for poll(): -1 waits forever, 0 when the
    // phase is over or the command was cancelled.
    int remainingMs() const;
    // Whole seconds left for the statements, rounded up and at least 1 (a driver's query
    // time-out); 0 waits forever.
    int remainingStatementSeconds() const;

    // Worker: a write's COMMIT is on its way; from now on its outcome is unknown until it
    // is answered.
    void markCommitSent() const { m_commitSent.store(true); }
    bool commitSent() const { return m_commitSent.load(); }

    // Any thread.
    void cancel() { m_cancelled.store(true); }
    bool cancelled() const { return m_cancelled.load(); }
    // Past the current phase's deadline, or cancelled.
    bool stopped() const;

    // Why a stopped command ended: "The server did not answer within N seconds.", or the
    // cancelled command's message.
    QString stopMessage() const;
    // The message of a command that the user cancelled.
    static QString cancelledMessage();
    // "The server did not answer within N seconds."
    static QString timeoutMessage(int seconds);

    std::chrono::milliseconds loginTimeout() const { return m_loginTimeout; }
    std::chrono::milliseconds commandTimeout() const { return m_commandTimeout; }

private:
    static constexpr Clock::rep notYet = std::numeric_limits<Clock::rep>::min();

    Clock::time_point m_start;
    std::chrono::milliseconds m_loginTimeout;
    std::chrono::milliseconds m_commandTimeout;
    std::atomic<Clock::rep> m_statementsBegin{notYet};
    std::atomic<bool> m_cancelled{false};
    mutable std::atomic<bool> m_commitSent{false}; // a mark the worker leaves for the waiting thread
};
