/*
 * Runs each task on one worker thread that loops in serve(), while run() waits on the calling
 * thread. State shared under m_mutex passes between them: run() stores a pointer to the task and
 * clears m_ended and m_failure, and serve() runs the task outside the lock, then records its
 * exception and sets m_ended. run() wakes at the moment the busy cursor should show and at the
 * deadline, calling the observer and onDeadline without the lock. The thread starts on the first
 * run() and is stopped and joined by the destructor.
 */
#include "StatementRunner.h"

#include "CommandWait.h"

#include <utility>

namespace
{

using Clock = std::chrono::steady_clock;

// Tells the observer that a wait began, and that it ended when this goes.
class ShownWait
{
public:
    ShownWait() = default;
    // waitEnds is sent only if show() found an observer, so every waitBegins gets exactly one
    // matching waitEnds.
    ~ShownWait()
    {
        if (m_observer)
            m_observer->waitEnds();
    }
    ShownWait(const ShownWait &) = delete;
    ShownWait &operator=(const ShownWait &) = delete;

    void show()
    {
        m_shown = true;
        m_observer = commandWaitObserver();
        if (m_observer)
            m_observer->waitBegins();
    }
    bool shown() const { return m_shown; }

private:
    CommandWaitObserver *m_observer = nullptr;
    bool m_shown = false;
};

} // namespace

StatementRunner::~StatementRunner()
{
    // No thread exists when run() was never called.
    if (!m_thread.joinable())
        return;
    {
        const std::lock_guard lock(m_mutex);
        // Set under the lock so serve()'s wait predicate sees it. serve() checks it only between
        // tasks.
        m_stopping = true;
    }
    m_taskGiven.notify_one();
    m_thread.join();
}

void StatementRunner::serve()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_taskGiven.wait(lock, [this] { return m_stopping || m_task != nullptr; });
        if (m_stopping)
            return;
        // The pointer refers to run()'s argument, which stays alive because run() waits for
        // m_ended. The lock is released while the task runs so run() can keep its timed waits.
        const std::function<void()> *task = std::exchange(m_task, nullptr);
        lock.unlock();
        std::exception_ptr failure;
        try {
            (*task)();
        } catch (...) {
            // Any exception is carried back to the calling thread in Outcome instead of ending the
            // worker thread.
            failure = std::current_exception();
        }
        lock.lock();
        m_failure = failure;
        m_ended = true;
        m_taskEnded.notify_one();
    }
}

StatementRunner::Outcome StatementRunner::run(const std::function<void()> &task,
                                              std::chrono::milliseconds timeout,
                                              const std::function<void()> &onDeadline)
{
    if (!m_thread.joinable())
        m_thread = std::thread([this] { serve(); });
    const Clock::time_point start = Clock::now();
    const Clock::time_point showAt = start + commandWaitMoment;
    const Clock::time_point deadline = start + timeout;
    const bool bounded = timeout.count() > 0;
    bool deadlinePassed = false;
    ShownWait wait;

    std::unique_lock lock(m_mutex);
    // The previous task's results are cleared under the lock before the worker is woken.
    m_task = &task;
    m_ended = false;
    m_failure = nullptr;
    m_taskGiven.notify_one();
    const auto ended = [this] { return m_ended; };
    while (!m_ended) {
        const bool deadlinePending = bounded && !deadlinePassed;
        // Once the cursor shows and no deadline is pending, the only thing left is the task's end,
        // so the wait has no time limit.
        if (wait.shown() && !deadlinePending) {
            m_taskEnded.wait(lock, ended);
            break;
        }
        // The next wake is showAt while the cursor is hidden, unless the deadline comes first. For
        // example, with showAt 500 ms after start and a 200 ms timeout, it wakes at 200 ms, calls
        // onDeadline, then waits until 500 ms.
        const Clock::time_point next =
            !wait.shown() && !(deadlinePending && deadline < showAt) ? showAt : deadline;
        if (m_taskEnded.wait_until(lock, next, ended))
            break;
        const Clock::time_point now = Clock::now();
        // The observer and onDeadline run without the mutex, so the worker can still record its
        // end meanwhile.
        lock.unlock();
        if (!wait.shown() && now >= showAt)
            wait.show();
        if (deadlinePending && now >= deadline) {
            deadlinePassed = true;
            onDeadline();
        }
        lock.lock();
    }
    Outcome outcome;
    outcome.failure = std::exchange(m_failure, nullptr);
    outcome.interrupted = deadlinePassed;
    // timedOut is also true when the task ended after the deadline but before this thread woke to
    // call onDeadline.
    outcome.timedOut = deadlinePassed || (bounded && Clock::now() >= deadline);
    return outcome;
}
