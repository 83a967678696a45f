#pragma once
// The thread that owns one connection: its engine is made, connected, used, closed and
// destroyed on this thread only. The owner (the thread that made the TADOConnection,
// normally the GUI thread) hands it whole commands and gets back their result or failure.
//
// A command runs within its CommandBudget: the worker reconnects when the engine is closed
// or was found dead while idle (within the login time-out), then begins the statements
// (the command time-out) and runs the command. When the link turns out to be dead before
// the command's first statement left the client (ELinkLostBeforeSend), it reconnects and
// runs the command once more; a statement that was sent is never repeated.
//
// A command's function runs on the worker: it must take its inputs by value and put its
// result where it shares the ownership (TADOConnection::run's slot), never write through
// a reference to the owner's objects, because the owner may stop waiting for it (abandon)
// and move on.

#include "CommandBudget.h"
#include "Engine.h"
#include "HelperThreads.h"

#include <atomic>
#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

using EngineFactory = std::function<std::unique_ptr<Engine>()>;
// A command: statements on the engine. What it reads it puts where its owner looks
// (TADOConnection::run keeps a typed slot of its own that outlives a given-up command).
using EngineCommand = std::function<void(Engine &)>;

// One command handed to the worker: its budget, and, once it ended, its outcome.
class PendingCommand
{
public:
    PendingCommand(EngineCommand command, std::shared_ptr<CommandBudget> budget)
        : m_command(std::move(command)), m_budget(std::move(budget))
    {
    }

    CommandBudget &budget() const { return *m_budget; }
    const EngineCommand &command() const { return m_command; }

    // Worker: the command ended; tells whoever waits.
    void finish(std::exception_ptr failure);
    // Any thread: something the waiting thread acts on changed (the command's statements
    // began, which moves its deadline; the user cancelled it); tells whoever waits.
    void tellNews();

    // Owner: whether it ended, waiting at most until `until`.
    bool waitUntil(std::chrono::steady_clock::time_point until);
    // Owner: waits until the command ends, news comes (tellNews) or `until` passes
    // (time_point::max(): no limit); true when the command has ended.
    bool waitForNews(std::chrono::steady_clock::time_point until);
    bool ended() const;
    // Owner: called (on the thread that tells; it posts to the owner's event loop and
    // never blocks) once the command has ended and at each news; empty to stop being told.
    void setWake(std::function<void()> wake);

    // Owner, once ended: rethrows the command's failure, if it failed.
    void rethrowFailure();

private:
    EngineCommand m_command;
    std::shared_ptr<CommandBudget> m_budget;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_done = false;
    unsigned m_news = 0;     // news told so far
    unsigned m_newsSeen = 0; // news the owner's waitForNews() saw
    std::exception_ptr m_failure;
    std::function<void()> m_wake;
};

class ConnectionWorker : public std::enable_shared_from_this<ConnectionWorker>
{
public:
    // Starts the thread; `makeEngine` runs on it, once.
    static std::shared_ptr<ConnectionWorker> start(EngineFactory makeEngine);
    ~ConnectionWorker();
    ConnectionWorker(const ConnectionWorker &) = delete;
    ConnectionWorker &operator=(const ConnectionWorker &) = delete;

    // Owner: hands over a command (an empty one only connects). One at a time.
    std::shared_ptr<PendingCommand> submit(EngineCommand command, std::shared_ptr<CommandBudget> budget);
    // Owner, while a command runs: the engine stops its wait on the server (Engine::interrupt).
    void interrupt() noexcept;
    // Owner: stops waiting for this worker for good. The thread finishes (or stays stuck
    // in) its command, then closes its connection and ends by itself; should it come back
    // after the program ended, it parks instead, touching nothing (HelperThreads.h).
    void abandon();
    // Owner, with no command running: closes the connection and ends the thread.
    void stop();

    // Whether the engine's connection was open when the last command ended.
    bool connectionOpen() const { return m_open.load(); }
    // Whether the engine was on a standby when the last command ended (Engine.h).
    std::optional<ReadOnlyServer> readOnlyServer() const;

private:
    explicit ConnectionWorker(EngineFactory makeEngine);
    void serve(std::shared_ptr<ConnectionWorker> self);
    void runCommand(PendingCommand &pending);
    // Worker, back from the engine: parks for good when abandoned and the program ended.
    void cameBack();

    // Destroyed last: this worker's thread stays enrolled until it touched everything.
    std::unique_ptr<HelperEnrolment> m_abandoned; // set once by abandon(), under m_mutex
    EngineFactory m_makeEngine;
    std::mutex m_mutex;
    std::condition_variable m_given;
    std::shared_ptr<PendingCommand> m_next;
    bool m_stopping = false;
    std::atomic<bool> m_open{false};
    mutable std::mutex m_stateMutex;
    std::optional<ReadOnlyServer> m_readOnly; // under m_stateMutex

    std::mutex m_engineMutex; // guards m_engine against interrupt() while it is made or destroyed
    std::unique_ptr<Engine> m_engine;
    std::thread m_thread;
};
