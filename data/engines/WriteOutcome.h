#pragma once
// How a write of one row can end short of success: the row it meant was not found, or
// more than one matched (rolled back, nothing changed), or its COMMIT went unanswered.
// Every engine words these outcomes alike.

#include "Commands.h"

#include <QString>

// An update or delete that did not find exactly its row (nothing was changed): none
// matched its row condition, or more than one did.
class ERowNotLocated : public EDatabaseError
{
public:
    ERowNotLocated(QString message, bool noneMatched = true)
        : EDatabaseError(std::move(message)), m_noneMatched(noneMatched)
    {
    }
    bool noneMatched() const { return m_noneMatched; }

private:
    bool m_noneMatched;
};

// The answer to a write's COMMIT never came (the link died, the deadline passed or the
// user cancelled after COMMIT was sent): whether the server stored the write is unknown.
// Its message is unconfirmedWriteMessage().
class EUnconfirmedWrite : public EDatabaseError
{
public:
    using EDatabaseError::EDatabaseError;
};

// Throws ERowNotLocated when the write keeps exactly one row and `affected` is not 1.
void checkRowsTouched(const RowWrite &write, qint64 affected);

// The texts of a write that did not find exactly its row.
QString rowNotFoundMessage();
QString rowNotUniqueMessage(bool deleting);
// The text of a write whose COMMIT was sent and never answered.
QString unconfirmedWriteMessage(bool deleting);
