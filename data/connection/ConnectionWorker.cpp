/*
 * Runs one engine on a thread of its own. start() launches serve(), which makes the engine and
 * then takes one PendingCommand at a time from m_next. For each, runCommand() reconnects when
 * needed, moves the budget on to the statements, runs the command and hands its outcome to
 * PendingCommand::finish(). PendingCommand is where the two threads meet: the worker finishes it
 * or tells news, and the owner waits on its condition variable or is woken through setWake().
 * stop() joins the thread; abandon() detaches it and enrols it so that it can park if it comes
 * back after the program ended.
 */
#include "ConnectionWorker.h"

#include <utility>

// ---------------------------------------------------------------------------------------
// PendingCommand

void PendingCommand::finish(std::exception_ptr failure)
{
    // m_wake is called under m_mutex, so once setWake({}) has returned, no wake call is still
    // running.
    const std::lock_guard lock(m_mutex);
    m_failure = std::move(failure);
    m_done = true;
    m_changed.notify_all();
    if (m_wake)
        m_wake(); // posts to the owner's event loop; never blocks
}

void PendingCommand::tellNews()
{
    const std::lock_guard lock(m_mutex);
    ++m_news;
    m_changed.notify_all();
    if (m_wake)
        m_wake();
}

bool PendingCommand::waitUntil(std::chrono::steady_clock::time_point until)
{
    std::unique_lock lock(m_mutex);
    return m_changed.wait_until(lock, until, [this] { return m_done; });
}

bool PendingCommand::waitForNews(std::chrono::steady_clock::time_point until)
{
    std::unique_lock lock(m_mutex);
    const auto told = [this] { return m_done || m_news != m_newsSeen; };
    if (until == std::chrono::steady_clock::time_point::max())
        m_changed.wait(lock, told);
    else
        m_changed.wait_until(lock, until, told);
    // News is marked seen even when the wait timed out. With m_news 2 and m_newsSeen 1, the call
    // returns at once and sets m_newsSeen to 2; it returns false unless the command is done.
    m_newsSeen = m_news;
    return m_done;
}

bool PendingCommand::ended() const
{
    const std::lock_guard lock(m_mutex);
    return m_done;
}

void PendingCommand::setWake(std::function<void()> wake)
{
    const std::lock_guard lock(m_mutex);
    m_wake = std::move(wake);
}

void PendingCommand::rethrowFailure()
{
    const std::lock_guard lock(m_mutex);
    // Clearing the failure means a second call throws nothing.
    if (m_failure)
        std::rethrow_exception(std::exchange(m_failure, nullptr));
}

// ---------------------------------------------------------------------------------------
// ConnectionWorker

ConnectionWorker::ConnectionWorker(EngineFactory makeEngine) : m_makeEngine(std::move(makeEngine)) {}

std::shared_ptr<ConnectionWorker> ConnectionWorker::start(EngineFactory makeEngine)
{
    std::shared_ptr<ConnectionWorker> worker(new ConnectionWorker(std::move(makeEngine)));
    // The thread holds its own shared_ptr to the worker, so the object lives until serve() ends,
    // even after the owner dropped it in abandon().
    worker->m_thread = std::thread(&ConnectionWorker::serve, worker.get(), worker);
    return worker;
}

// A std::thread that is still joinable calls std::terminate when destroyed. The thread cannot join
// itself when it drops the last reference, so it is detached instead.
ConnectionWorker::~ConnectionWorker()
{
    // The last reference goes either on the owner after stop() (joined) or on the thread
    // itself after abandon() (detached).
    if (m_thread.joinable())
        m_thread.detach();
}

std::shared_ptr<PendingCommand> ConnectionWorker::submit(EngineCommand command,
                                                         std::shared_ptr<CommandBudget> budget)
{
    auto pending = std::make_shared<PendingCommand>(std::move(command), std::move(budget));
    {
        const std::lock_guard lock(m_mutex);
        // Only one slot: a second submit() before the worker took the first replaces it.
        m_next = pending;
    }
    m_given.notify_one();
    return pending;
}

void ConnectionWorker::interrupt() noexcept
{
    const std::lock_guard lock(m_engineMutex);
    if (m_engine)
        m_engine->interrupt();
}

void ConnectionWorker::abandon()
{
    {
        const std::lock_guard lock(m_mutex);
        m_stopping = true;
        // The enrolment is made once, even if abandon() is called again.
        if (!m_abandoned)
            m_abandoned = std::make_unique<HelperEnrolment>();
    }
    m_given.notify_one();
    if (m_thread.joinable())
        m_thread.detach();
}

void ConnectionWorker::stop()
{
    {
        const std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_given.notify_one();
    if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id())
        m_thread.join();
}

void ConnectionWorker::serve(std::shared_ptr<ConnectionWorker> self)
{
    {
        std::unique_ptr<Engine> engine = m_makeEngine();
        const std::lock_guard lock(m_engineMutex);
        m_engine = std::move(engine);
    }
    std::unique_lock lock(m_mutex);
    for (;;) {
        // A command already in m_next still runs when stopping is set; the loop breaks only on an
        // empty slot.
        m_given.wait(lock, [this] { return m_stopping || m_next; });
        if (!m_next)
            break; // stopping, nothing left to run
        const std::shared_ptr<PendingCommand> pending = std::exchange(m_next, nullptr);
        // Unlocked during the command, so that stop() and abandon() never block behind it.
        lock.unlock();
        runCommand(*pending);
        lock.lock();
    }
    lock.unlock();
    std::unique_ptr<Engine> engine;
    {
        const std::lock_guard engineLock(m_engineMutex);
        engine = std::move(m_engine);
    }
    // cameBack() after close and again after destruction: each is a return from engine code where
    // an abandoned thread may have to park.
    engine->close();
    cameBack();
    engine.reset();
    cameBack();
    m_open.store(false);
    // Last, so that nothing touches members after the worker may be gone.
    self.reset(); // may destroy this worker, when the owner abandoned it
}

std::optional<ReadOnlyServer> ConnectionWorker::readOnlyServer() const
{
    const std::lock_guard lock(m_stateMutex);
    return m_readOnly;
}

void ConnectionWorker::cameBack()
{
    const HelperEnrolment *abandoned = nullptr;
    {
        const std::lock_guard lock(m_mutex);
        abandoned = m_abandoned.get();
    }
    if (abandoned)
        abandoned->parkIfProgramEnded();
}

void ConnectionWorker::runCommand(PendingCommand &pending)
{
    Engine &engine = *m_engine;
    CommandBudget &budget = pending.budget();
    engine.setBudget(&budget);
    std::exception_ptr failure;
    try {
        // On attempt 0, ELinkLostBeforeSend closes the engine and the loop reconnects at the top.
        // On attempt 1 it is rethrown, so a command runs at most twice.
        for (int attempt = 0;; ++attempt) {
            if (!engine.isOpen() || !engine.stillAlive())
                engine.connect();
            // Done once per budget. A later command sharing the user action's budget skips it.
            if (!budget.statementsBegun()) {
                budget.beginStatements();
                pending.tellNews(); // the deadline moved from the login's to the statements'
            }
            // An empty command only connects.
            if (!pending.command())
                break;
            try {
                pending.command()(engine);
                break;
            } catch (const ELinkLostBeforeSend &) {
                engine.close();
                if (attempt > 0)
                    throw;
            }
        }
    } catch (...) {
        failure = std::current_exception();
    }
    cameBack();
    engine.setBudget(nullptr);
    // The open and standby state are stored before finish(), so an owner reading them once the
    // command has ended sees this command's values.
    m_open.store(engine.isOpen());
    {
        const std::lock_guard lock(m_stateMutex);
        m_readOnly = engine.readOnlyServer();
    }
    pending.finish(std::move(failure));
}
