/*
 * Tracks a command's two time limits: a login deadline counted from construction, and a statement
 * deadline counted from beginStatements(). deadline() picks the one for the current phase, and
 * remainingMs(), stopped() and stopMessage() are all derived from it. A zero or negative time-out
 * means no limit, which is represented as time_point::max.
 */
#include "CommandBudget.h"

#include <QCoreApplication>
#include <algorithm>

namespace
{

using Clock = CommandBudget::Clock;

// A time-out of zero or less maps to time_point::max, so "no limit" is never reached; otherwise
// 30000 ms after a given start is start + 30 s.
Clock::time_point after(Clock::time_point start, std::chrono::milliseconds timeout)
{
    return timeout.count() > 0 ? start + timeout : Clock::time_point::max();
}

} // namespace

CommandBudget::CommandBudget(std::chrono::milliseconds loginTimeout, std::chrono::milliseconds commandTimeout)
    : m_start(Clock::now()), m_loginTimeout(loginTimeout), m_commandTimeout(commandTimeout)
{
}

void CommandBudget::beginStatements()
{
    // The start is stored as a raw tick count since the clock's epoch and is rebuilt into a
    // time_point in statementDeadline().
    m_statementsBegin.store(Clock::now().time_since_epoch().count());
}

Clock::time_point CommandBudget::loginDeadline() const
{
    return after(m_start, m_loginTimeout);
}

Clock::time_point CommandBudget::statementDeadline() const
{
    const Clock::rep begin = m_statementsBegin.load();
    // Until beginStatements() has run, the stored value is the notYet sentinel, and there is no
    // statement deadline.
    if (begin == notYet)
        return Clock::time_point::max();
    return after(Clock::time_point(Clock::duration(begin)), m_commandTimeout);
}

Clock::time_point CommandBudget::deadline() const
{
    return statementsBegun() ? statementDeadline() : loginDeadline();
}

// Returns -1 when there is no limit and 0 when the command is cancelled or past its deadline.
// Otherwise the time left is rounded up, so 1500.3 ms left gives 1501, and clamped to the range of
// int.
int CommandBudget::remainingMs() const
{
    if (cancelled())
        return 0;
    const Clock::time_point end = deadline();
    if (end == Clock::time_point::max())
        return -1;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(end - Clock::now()).count();
    return static_cast<int>(std::clamp<std::int64_t>(left, 0, std::numeric_limits<int>::max()));
}

// Returns 0 only when there is no command time-out. Otherwise it returns at least 1, so a deadline
// that has already passed never reads as "no limit". Before statements begin, the full time-out
// counts: with 30 s of which 12.4 s have passed, the seconds are ceil(17.6) = 18.
int CommandBudget::remainingStatementSeconds() const
{
    if (m_commandTimeout.count() <= 0)
        return 0;
    const Clock::time_point end = statementsBegun() ? statementDeadline() : Clock::now() + m_commandTimeout;
    const auto left = std::chrono::ceil<std::chrono::seconds>(end - Clock::now()).count();
    return static_cast<int>(std::clamp<std::int64_t>(left, 1, std::numeric_limits<int>::max()));
}

bool CommandBudget::stopped() const
{
    return cancelled() || Clock::now() >= deadline();
}

QString CommandBudget::cancelledMessage()
{
    return QCoreApplication::translate("CommandBudget", "The command was cancelled; nothing was changed.");
}

QString CommandBudget::timeoutMessage(int seconds)
{
    return seconds == 1
               ? QCoreApplication::translate("CommandBudget", "The server did not answer within 1 second.")
               : QCoreApplication::translate("CommandBudget", "The server did not answer within %1 seconds.")
                     .arg(seconds);
}

QString CommandBudget::stopMessage() const
{
    if (cancelled())
        return cancelledMessage();
    // Names the configured time-out of the current phase, truncated to whole seconds, so a
    // time-out of 1500 ms gives the singular "1 second".
    const auto timeout = statementsBegun() ? m_commandTimeout : m_loginTimeout;
    return timeoutMessage(
        static_cast<int>(std::chrono::duration_cast<std::chrono::seconds>(timeout).count()));
}
