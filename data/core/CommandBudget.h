#pragma once
// The time one user command may take, shared by the thread that waits for the command (the
// GUI thread) and the connection's worker thread that runs it.
//
// A command first reconnects when its connection is closed or dead, within the login
// time-out (every host together, name look-up included); then all its statements share
// the command time-out, whose clock starts when the statements begin. The waiting thread
// may cancel the command at any moment (Escape); the engine then stops waiting on the
// server as it does at the deadline.
//
// Commands of one user action (UserAction.h) share one clock: the login time-out counts
// from the action's first command, the command time-out from the first statements any of
// them began, and cancelling one cancels them all. What a command sent (its phase, its
// COMMIT) stays its own.

#include <QString>
#include <atomic>
#include <chrono>
#include <exception>
#include <limits>
#include <memory>
#include <mutex>

class CommandBudget
{
public:
    using Clock = std::chrono::steady_clock;

    // A timeout of zero waits forever.
    CommandBudget(std::chrono::milliseconds loginTimeout, std::chrono::milliseconds commandTimeout);

    // The budget of the next command of the same user action: the same clock and
    // cancellation, a phase and a COMMIT mark of its own.
    std::shared_ptr<CommandBudget> nextCommand() const;

    // Worker thread: the connection is open and the command's statements begin now.
    void beginStatements();
    bool statementsBegun() const { return m_statementsBegun.load(); }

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
    // is answered, and `unconfirmed` is what a waiting thread that gives up reports.
    void markCommitSent(std::exception_ptr unconfirmed) const;
    // What the waiting thread reports when it gives up on the command: the failure left by
    // markCommitSent(), otherwise EDatabaseError with stopMessage().
    std::exception_ptr givenUpFailure() const;

    // Any thread.
    void cancel() { m_clock->cancelled.store(true); }
    bool cancelled() const { return m_clock->cancelled.load(); }
    // Past the current phase's deadline, or cancelled.
    bool stopped() const;

    // Why a stopped command ended: "The server did not answer within N seconds.", or the
    // cancelled command's message.
    QString stopMessage() const;
    // The message of a command that the user cancelled.
    static QString cancelledMessage();
    // "The server did not answer within N seconds."
    static QString timeoutMessage(int seconds);

    std::chrono::milliseconds loginTimeout() const { return m_clock->loginTimeout; }
    std::chrono::milliseconds commandTimeout() const { return m_clock->commandTimeout; }

private:
    static constexpr Clock::rep notYet = std::numeric_limits<Clock::rep>::min();

    // What the commands of one user action share.
    struct SharedClock {
        SharedClock(std::chrono::milliseconds login, std::chrono::milliseconds command)
            : start(Clock::now()), loginTimeout(login), commandTimeout(command)
        {
        }
        const Clock::time_point start;
        const std::chrono::milliseconds loginTimeout;
        const std::chrono::milliseconds commandTimeout;
        std::atomic<Clock::rep> statementsBegin{notYet}; // the first statements of any command
        std::atomic<bool> cancelled{false};
    };
    explicit CommandBudget(std::shared_ptr<SharedClock> clock);

    std::shared_ptr<SharedClock> m_clock;
    std::atomic<bool> m_statementsBegun{false};
    mutable std::mutex m_commitMutex;
    mutable std::exception_ptr m_unconfirmed; // the mark the worker leaves for the waiting thread
};
