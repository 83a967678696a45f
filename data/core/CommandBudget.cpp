/*
 * Computes the deadlines of a command budget from a SharedClock that holds the start time, both
 * time-outs, the first statement start and the cancel flag, while the phase flag and the commit
 * mark stay with each command. Every deadline is worked out on demand, and a time-out of zero or
 * less means no deadline (time_point::max). The worker calls beginStatements once it is connected;
 * the waiting thread reads remainingMs, stopped and givenUpFailure to decide when to give up and
 * what to report.
 */
#include "CommandBudget.h"

#include "Exceptions.h"

#include <QCoreApplication>
#include <algorithm>

namespace
{

using Clock = CommandBudget::Clock;

Clock::time_point after(Clock::time_point start, std::chrono::milliseconds timeout)
{
    return timeout.count() > 0 ? start + timeout : Clock::time_point::max();
}

} // namespace

CommandBudget::CommandBudget(std::chrono::milliseconds loginTimeout, std::chrono::milliseconds commandTimeout)
    : CommandBudget(std::make_shared<SharedClock>(loginTimeout, commandTimeout))
{
}

CommandBudget::CommandBudget(std::shared_ptr<SharedClock> clock) : m_clock(std::move(clock)) {}

std::shared_ptr<CommandBudget> CommandBudget::nextCommand() const
{
    // new is used rather than make_shared because the clock-taking constructor is private; the new
    // budget shares m_clock, so cancel() on any budget of the action reaches them all.
    return std::shared_ptr<CommandBudget>(new CommandBudget(m_clock));
}

void CommandBudget::beginStatements()
{
    // Only the first command of the action to begin its statements records the time; later ones
    // leave it, so the command time-out counts from that first start.
    Clock::rep expected = notYet;
    m_clock->statementsBegin.compare_exchange_strong(expected, Clock::now().time_since_epoch().count());
    m_statementsBegun.store(true);
}

Clock::time_point CommandBudget::loginDeadline() const
{
    return after(m_clock->start, m_clock->loginTimeout);
}

Clock::time_point CommandBudget::statementDeadline() const
{
    if (!statementsBegun())
        return Clock::time_point::max();
    // statementsBegin holds a raw tick count, so the time_point is rebuilt from it here.
    return after(Clock::time_point(Clock::duration(m_clock->statementsBegin.load())),
                 m_clock->commandTimeout);
}

Clock::time_point CommandBudget::deadline() const
{
    return statementsBegun() ? statementDeadline() : loginDeadline();
}

int CommandBudget::remainingMs() const
{
    if (cancelled())
        return 0;
    const Clock::time_point end = deadline();
    if (end == Clock::time_point::max())
        return -1;
    // The value is rounded up so that 0.3 ms left reports 1 rather than 0, which would read as
    // over, and it is clamped to fit an int.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(end - Clock::now()).count();
    return static_cast<int>(std::clamp<std::int64_t>(left, 0, std::numeric_limits<int>::max()));
}

int CommandBudget::remainingStatementSeconds() const
{
    if (m_clock->commandTimeout.count() <= 0)
        return 0;
    const Clock::rep begin = m_clock->statementsBegin.load();
    // Before any statements begin, the full time-out is counted from now, so 30000 ms gives 30;
    // the floor of 1 keeps an overrun from turning into 0, which would mean waiting forever.
    const Clock::time_point end =
        begin != notYet ? after(Clock::time_point(Clock::duration(begin)), m_clock->commandTimeout)
                        : Clock::now() + m_clock->commandTimeout;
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

void CommandBudget::markCommitSent(std::exception_ptr unconfirmed) const
{
    const std::lock_guard lock(m_commitMutex);
    m_unconfirmed = std::move(unconfirmed);
}

std::exception_ptr CommandBudget::givenUpFailure() const
{
    {
        const std::lock_guard lock(m_commitMutex);
        // A COMMIT already sent comes first: its outcome is unknown, so its stored failure is
        // reported instead of a plain time-out.
        if (m_unconfirmed)
            return m_unconfirmed;
    }
    return std::make_exception_ptr(EDatabaseError(stopMessage()));
}

QString CommandBudget::stopMessage() const
{
    if (cancelled())
        return cancelledMessage();
    // Names the time-out of the phase that ran out; duration_cast truncates, so 1500 ms gives 1
    // and the singular message.
    const auto timeout = statementsBegun() ? m_clock->commandTimeout : m_clock->loginTimeout;
    return timeoutMessage(
        static_cast<int>(std::chrono::duration_cast<std::chrono::seconds>(timeout).count()));
}
