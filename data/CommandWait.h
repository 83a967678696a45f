#pragma once
// Someone who shows the user that a command waits on the server (the busy cursor). The
// data layer knows no widgets: the layer that does installs an observer here, and the
// connection tells it when a statement has waited longer than a moment and when that wait
// ends. Both calls come on the thread that runs the command (the GUI thread).

#include <chrono>

class CommandWaitObserver
{
public:
    virtual ~CommandWaitObserver() = default;
    virtual void waitBegins() = 0;
    virtual void waitEnds() = 0;
};

// How long a statement runs before the observer hears of it.
inline constexpr std::chrono::milliseconds commandWaitMoment{300};

// Installs the observer (nullptr: none); returns the one it replaces.
CommandWaitObserver *setCommandWaitObserver(CommandWaitObserver *observer);
CommandWaitObserver *commandWaitObserver();
