#include "CommandWait.h"

#include "ConnectionWorker.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <QTimer>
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

    // When the next tick is due.
    Clock::time_point nextTick() const
    {
        const Clock::time_point soon = Clock::now() + std::chrono::milliseconds(50);
        return m_shown ? soon : std::min(soon, m_showAt);
    }

private:
    void show()
    {
        m_shown = true;
        if (m_observer)
            m_observer->waitBegins([this] {
                m_pending.budget().cancel();
                tick();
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

// The GUI thread: a nested event loop, woken by the worker when the command ends.
bool waitInEventLoop(PendingCommand &pending, WaitClock &clock)
{
    QEventLoop loop;
    bool givenUp = false;
    QTimer ticker;
    ticker.setSingleShot(true);
    const auto schedule = [&] {
        const auto wait = std::chrono::ceil<std::chrono::milliseconds>(clock.nextTick() - Clock::now());
        ticker.start(static_cast<int>(std::max<std::chrono::milliseconds::rep>(wait.count(), 1)));
    };
    QObject::connect(&ticker, &QTimer::timeout, &loop, [&] {
        if (pending.ended()) {
            loop.quit();
        } else if (!clock.tick()) {
            givenUp = true;
            loop.quit();
        } else {
            schedule();
        }
    });
    // Read and cleared on this thread only; the worker merely posts.
    const auto running = std::make_shared<QEventLoop *>(&loop);
    pending.setWake([running] {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [running] {
                if (*running)
                    (*running)->quit();
            },
            Qt::QueuedConnection);
    });
    if (!pending.ended()) {
        schedule();
        loop.exec();
    }
    pending.setWake({});
    *running = nullptr;
    return !givenUp || pending.ended();
}

// Any other thread (a desk of the load run, a test's thread): a plain wait.
bool waitBlocking(PendingCommand &pending, WaitClock &clock)
{
    while (!pending.waitUntil(clock.nextTick()))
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
