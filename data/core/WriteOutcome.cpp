/*
 * Builds the texts for a one-row write that found no row, found several, or got no answer to its
 * COMMIT, and turns an affected-row count other than one into ERowNotLocated. The texts other than
 * the not-found one go through QCoreApplication::translate under the "WriteOutcome" context.
 */
#include "WriteOutcome.h"

#include <QCoreApplication>

QString rowNotFoundMessage()
{
    return QStringLiteral(
        "Row cannot be located for updating. Some values may have been changed since it was last read.");
}

QString unconfirmedWriteMessage(bool deleting)
{
    return deleting ? QCoreApplication::translate(
                          "WriteOutcome",
                          "The server did not confirm the deletion; Atualizar shows whether the row "
                          "is still stored.")
                    : QCoreApplication::translate(
                          "WriteOutcome",
                          "The server did not confirm the save; Atualizar shows whether it was stored.");
}

QString rowNotUniqueMessage(bool deleting)
{
    return deleting ? QCoreApplication::translate(
                          "WriteOutcome",
                          "Row cannot be located for deleting: more than one row matches its values; "
                          "nothing was deleted.")
                    : QCoreApplication::translate(
                          "WriteOutcome",
                          "Row cannot be located for updating: more than one row matches its values; "
                          "nothing was changed.");
}

void checkRowsTouched(const RowWrite &write, qint64 affected)
{
    // Only a write that checks one row is judged. A count of 0 (or below) gives the not-found text
    // with the flag true; 2 or more gives the not-unique text for a delete or an update, with the
    // flag false. postEdit reads that flag back through noneMatched().
    if (write.checksOneRow() && affected != 1)
        throw ERowNotLocated(affected < 1 ? rowNotFoundMessage() : rowNotUniqueMessage(write.deleting()),
                             affected < 1);
}
