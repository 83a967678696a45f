#pragma once
// A write of one row in a transaction of its own, the same on every engine. The engine
// carries out the steps (TransactionSteps); runWriteTransaction() alone decides what their
// answers mean: refused (nothing stored), row not located (rolled back), unconfirmed
// (COMMIT sent and never answered).

#include "CommandBudget.h"
#include "Commands.h"

// One engine's steps of a write. Each step returns when the server answered and accepted
// it, throws EDatabaseError with the server's message when the server refused it, and
// ENoAnswer (engine closed) when no answer came within the budget.
class TransactionSteps
{
public:
    virtual ~TransactionSteps() = default;
    // Opens a transaction and runs the write in it, spelled in the engine's SQL (WriteSql.h);
    // returns the rows it touched. May throw ELinkLostBeforeSend (Exceptions.h) when
    // nothing was sent.
    virtual qint64 beginWith(const RowWrite &write) = 0;
    // COMMIT and its answer; a server that rolled the transaction back instead refuses.
    virtual void commit() = 0;
    // Ends the open transaction, if any, without keeping it; closes the engine when no
    // answer comes.
    virtual void rollBack() noexcept = 0;
    // Sends nothing more: closes the engine (the server drops the transaction) and throws
    // ENoAnswer with the budget's stop message.
    [[noreturn]] virtual void abandon() = 0;
};

// Runs `write` through `steps` within `budget`. Throws EDatabaseError when the server
// refused the statement or its COMMIT, ERowNotLocated when an update or delete did not
// touch exactly one row,
// and EUnconfirmedWrite when COMMIT was sent and its answer never came; before COMMIT is
// sent, the budget learns the failure to report should the command be given up.
void runWriteTransaction(TransactionSteps &steps, const RowWrite &write, const CommandBudget &budget);
