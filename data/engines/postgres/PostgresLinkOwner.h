#pragma once
// What a PostgresLink needs of the engine whose commands it carries (PostgresLink.h).

class CommandBudget;

class PostgresLinkOwner
{
public:
    // The budget of the command that runs now (nullptr between commands).
    virtual const CommandBudget *currentBudget() const = 0;
    // The command's budget stopped: cancel what runs, close, throw ENoAnswer.
    [[noreturn]] virtual void abandon() = 0;
    // A statement is about to be sent (Engine::statementsSent counts them).
    virtual void statementSending() = 0;

protected:
    ~PostgresLinkOwner() = default;
};
