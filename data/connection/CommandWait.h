#pragma once
// Waiting for a command that runs on a connection's worker thread.
//
// On the GUI thread the wait keeps the event loop running: windows repaint and answer the
// window manager. The layer that knows widgets installs an observer here: it holds back
// the user's input to the program's windows while a command runs (a command is modal),
// shows the busy cursor once the command has waited longer than a moment, and lets the
// user cancel it then (Escape). The data layer knows no widgets.
//
// Whatever the engine does, the wait ends: at the budget's deadline the engine is told to
// stop waiting on the server (ConnectionWorker::interrupt); if its worker has still not
// answered a moment later (a driver that cannot be interrupted, a name look-up that hangs),
// the command is given up: the worker is abandoned with its connection, and the next
// command gets a new one.

#include "CommandBudget.h"

#include <chrono>
#include <functional>
#include <memory>

class ConnectionWorker;
class PendingCommand;

class CommandWaitObserver
{
public:
    virtual ~CommandWaitObserver() = default;
    // A command starts: hold back the user's input until commandEnds().
    virtual void commandBegins() = 0;
    // The command has waited longer than a moment: show it; `cancel` (called on this
    // thread) cancels the command.
    virtual void waitBegins(std::function<void()> cancel) = 0;
    // Only after waitBegins().
    virtual void waitEnds() = 0;
    virtual void commandEnds() = 0;
};

// How long a command runs before the observer's waitBegins().
inline constexpr std::chrono::milliseconds commandWaitMoment{300};
// How long the wait goes on after the deadline (or the user's cancel) before the command
// is given up.
inline constexpr std::chrono::milliseconds commandGiveUpGrace{1500};
inline constexpr std::chrono::milliseconds commandCancelGrace{800};

// Installs the observer (nullptr: none); returns the one it replaces.
CommandWaitObserver *setCommandWaitObserver(CommandWaitObserver *observer);

// Waits until `pending` has ended on `worker`; false when it was given up (the caller
// abandons the worker).
bool waitForCommand(PendingCommand &pending, ConnectionWorker &worker);
