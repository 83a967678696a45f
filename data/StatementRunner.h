#pragma once
// Runs a connection's statements on a thread of its own while the calling thread waits
// for them, so that the caller keeps the clock: it shows the busy cursor after a moment
// and, past the deadline, interrupts the statement (the interruption is the engine's own:
// see TADOConnection::execute). One runner per connection; one statement at a time.

#include <chrono>
#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>

class StatementRunner
{
public:
    StatementRunner() = default;
    ~StatementRunner();
    StatementRunner(const StatementRunner &) = delete;
    StatementRunner &operator=(const StatementRunner &) = delete;

    struct Outcome {
        std::exception_ptr failure; // what the task raised, if anything
        bool interrupted = false;   // onDeadline was called
        bool timedOut = false;      // the deadline passed before the task ended
    };

    // Runs `task` on the runner's thread and waits until it ends. After commandWaitMoment
    // the command wait observer hears that the wait began (and, at the end, that it ended).
    // With a `timeout` above zero, `onDeadline` is called once on this thread when it has
    // passed; the wait then goes on until the task ends, which the interruption brings about.
    Outcome run(const std::function<void()> &task, std::chrono::milliseconds timeout,
                const std::function<void()> &onDeadline);

private:
    void serve();

    std::mutex m_mutex;
    std::condition_variable m_taskGiven;
    std::condition_variable m_taskEnded;
    const std::function<void()> *m_task = nullptr;
    std::exception_ptr m_failure;
    bool m_ended = false;
    bool m_stopping = false;
    std::thread m_thread; // started by the first run()
};
