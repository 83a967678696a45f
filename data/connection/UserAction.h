#pragma once
// One user action (a click, a key, a form's creation): everything its handler sets off on
// the connections shares one budget. The connect that a change of a query's SQL text tries
// and the open that follows it log in within one login time-out, their statements share
// one command time-out, and Escape during either ends both.
//
// The application's handler boundary (controls/Application.h, guarded()) opens one for
// each handler it runs; a handler run from a nested event loop (a modal form) opens its
// own, and the outer one is current again when it ends, with a budget of its own for what
// it sets off after that. Without an action (a test, a benchmark, set-up code), every
// command has a budget of its own.

#include "CommandBudget.h"

#include <chrono>
#include <memory>

class UserAction
{
public:
    UserAction();
    ~UserAction();
    UserAction(const UserAction &) = delete;
    UserAction &operator=(const UserAction &) = delete;

    // The budget of a command about to run on this thread: the current action's clock
    // when there is one (made by its first command, with that command's time-outs), else a
    // clock of the command's own.
    static std::shared_ptr<CommandBudget> budgetForCommand(std::chrono::milliseconds loginTimeout,
                                                           std::chrono::milliseconds commandTimeout);

    // The commands the current action sets off from now on share a budget of their own:
    // the time before (the user reading a dialog the handler showed) does not count
    // against them. Nothing without a current action.
    static void startAfresh();

private:
    UserAction *m_outer;
    std::shared_ptr<CommandBudget> m_first;
};
