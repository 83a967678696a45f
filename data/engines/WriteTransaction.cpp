#include "WriteTransaction.h"

#include "Engine.h"
#include "WriteOutcome.h"

void runWriteTransaction(TransactionSteps &steps, const RowWrite &write, const CommandBudget &budget)
{
    qint64 touched = 0;
    try {
        touched = steps.beginWith(write);
    } catch (const ENoAnswer &) {
        throw; // closed: the server drops the transaction
    } catch (const ELinkLostBeforeSend &) {
        throw; // nothing was sent
    } catch (const EDatabaseError &) {
        steps.rollBack();
        throw;
    }
    try {
        checkRowsTouched(write, touched);
    } catch (const ERowNotLocated &) {
        steps.rollBack();
        throw;
    }
    if (budget.stopped())
        steps.abandon(); // the waiting thread gave up, or is about to: the write is not kept
    const EUnconfirmedWrite unconfirmed(unconfirmedWriteMessage(write.deleting()));
    budget.markCommitSent(std::make_exception_ptr(unconfirmed));
    try {
        steps.commit();
    } catch (const ENoAnswer &) {
        throw unconfirmed;
    } catch (const EDatabaseError &) {
        steps.rollBack();
        throw;
    }
}
