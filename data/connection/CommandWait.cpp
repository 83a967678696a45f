#include "CommandWait.h"

#include "ConnectionWorker.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <cstdint>
#include <limits>
#include <utility>

namespace
{

using Clock = std::chrono::steady_clock;

CommandWaitObserver *installed = nullptr;

// What an ongoing wait has done so far, and what it does next.
class WaitClock
{
public:
    WaitClock(PendingCommand &pending, ConnectionWorker &worker)
        : m_pending(pending), m_worker(worker), m_showAt(Clock::now() + commandWaitMoment)
    {
    }
    ~WaitClock()
    {
        if (m_observer && m_shown)
            m_observer->waitEnds();
        if (m_observer)
            m_observer->commandEnds();
    }
    WaitClock(const WaitClock &) = delete;
    WaitClock &operator=(const WaitClock &) = delete;

    void begin()
    {
        m_observer = installed;
        if (m_observer)
            m_observer->commandBegins();
    }

    // Shows the wait, interrupts the engine and gives up, each when its time has come.
    // False once the command is given up.
    bool tick()
    {
        const Clock::time_point now = Clock::now();
        if (!m_shown && now >= m_showAt)
            show();
        CommandBudget &budget = m_pending.budget();
        if (budget.cancelled() && m_cancelSeenAt == Clock::time_point::max()) {
            m_cancelSeenAt = now;
            m_worker.interrupt();
        }
        const Clock::time_point deadline = budget.deadline();
        if (now >= deadline && m_interruptedAt != deadline) {
            m_interruptedAt = deadline;
            m_worker.interrupt();
        }
        return now < giveUpAt();
    }

    // When the wait must next act by itself: show itself, interrupt the engine at the
    // budget's deadline, give up. Between those, only the worker's news wakes it (the
    // command ended; its statements began, which moves the deadline). max(): never.
    Clock::time_point nextDeadline() const
    {
        Clock::time_point next = giveUpAt();
        if (m_observer && !m_shown)
            next = std::min(next, m_showAt);
        const Clock::time_point deadline = m_pending.budget().deadline();
        if (deadline != m_interruptedAt)
            next = std::min(next, deadline);
        if (m_pending.budget().cancelled() && m_cancelSeenAt == Clock::time_point::max())
            next = Clock::now();
        return next;
    }

private:
    void show()
    {
        m_shown = true;
        if (m_observer)
            m_observer->waitBegins([this] {
                m_pending.budget().cancel();
                m_pending.tellNews(); // the wait interrupts the engine and gives up sooner
            });
    }

    Clock::time_point giveUpAt() const
    {
        const Clock::time_point deadline = m_pending.budget().deadline();
        Clock::time_point at =
            deadline == Clock::time_point::max() ? deadline : deadline + commandGiveUpGrace;
        if (m_cancelSeenAt != Clock::time_point::max())
            at = std::min(at, m_cancelSeenAt + commandCancelGrace);
        return at;
    }

    PendingCommand &m_pending;
    ConnectionWorker &m_worker;
    CommandWaitObserver *m_observer = nullptr;
    Clock::time_point m_showAt;
    bool m_shown = false;
    Clock::time_point m_cancelSeenAt = Clock::time_point::max();
    Clock::time_point m_interruptedAt = Clock::time_point::min();
};

bool onGuiThread()
{
    const QCoreApplication *app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

// Starts `alarm` to go off at `at` (not at all for max()).
void setAlarm(QTimer &alarm, Clock::time_point at)
{
    if (at == Clock::time_point::max()) {
        alarm.stop();
        return;
    }
    const std::int64_t wait = std::chrono::ceil<std::chrono::milliseconds>(at - Clock::now()).count();
    alarm.start(static_cast<int>(std::clamp<std::int64_t>(wait, 1, std::numeric_limits<int>::max())));
}

// The GUI thread: a nested event loop, woken by the worker's news (posted to it) and by
// one single-shot alarm set to the wait's next deadline.
bool waitInEventLoop(PendingCommand &pending, WaitClock &clock)
{
    QEventLoop loop;
    bool givenUp = false;
    QTimer alarm;
    alarm.setObjectName(QStringLiteral("commandWaitAlarm")); // a test counts its wake-ups
    alarm.setSingleShot(true);
    alarm.setTimerType(Qt::PreciseTimer); // a coarse timer may go off early: a wasted wake-up
    const auto wake = [&] {
        if (pending.ended()) {
            loop.quit();
        } else if (!clock.tick()) {
            givenUp = true;
            loop.quit();
        } else {
            setAlarm(alarm, clock.nextDeadline());
        }
    };
    QObject::connect(&alarm, &QTimer::timeout, &loop, wake);
    // Read and cleared on this thread only; the worker merely posts.
    const auto running = std::make_shared<std::function<void()>>(wake);
    pending.setWake([running] {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [running] {
                if (*running)
                    (*running)();
            },
            Qt::QueuedConnection);
    });
    if (!pending.ended()) {
        setAlarm(alarm, clock.nextDeadline());
        loop.exec();
    }
    pending.setWake({});
    *running = nullptr;
    return !givenUp || pending.ended();
}

// Any other thread (a desk of the load run, a test's thread): a plain wait on the
// command's news until the next deadline.
bool waitBlocking(PendingCommand &pending, WaitClock &clock)
{
    while (!pending.waitForNews(clock.nextDeadline()))
        if (!clock.tick())
            return pending.ended();
    return true;
}

} // namespace

CommandWaitObserver *setCommandWaitObserver(CommandWaitObserver *observer)
{
    return std::exchange(installed, observer);
}

bool waitForCommand(PendingCommand &pending, ConnectionWorker &worker)
{
    // Most commands end within a few milliseconds: no event loop for them.
    if (pending.waitUntil(Clock::now() + std::chrono::milliseconds(2)))
        return true;
    WaitClock clock(pending, worker);
    if (!onGuiThread())
        return waitBlocking(pending, clock);
    clock.begin();
    return waitInEventLoop(pending, clock);
}
