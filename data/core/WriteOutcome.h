#pragma once
// How a write of one row can end short of success: the row it meant was not found, or
// more than one matched (rolled back, nothing changed), or its COMMIT went unanswered.
// Every engine words these outcomes alike.

#include "Commands.h"

#include <QString>

// Throws ERowNotLocated when the write keeps exactly one row and `affected` is not 1.
void checkRowsTouched(const RowWrite &write, qint64 affected);

// The texts of a write that did not find exactly its row.
QString rowNotFoundMessage();
QString rowNotUniqueMessage(bool deleting);
// The text of a write whose COMMIT was sent and never answered.
QString unconfirmedWriteMessage(bool deleting);
