/*
 * Turns a QSqlError into the text the user sees. The database's own text wins over Qt's; when both
 * are blank, the caller's fallback or a translated generic text is thrown as EDatabaseError.
 */
#include "DriverError.h"

#include "Exceptions.h"

#include <QCoreApplication>

QString driverMessage(const QSqlError &error)
{
    const QString database = error.databaseText().trimmed();
    return database.isEmpty() ? error.text().trimmed() : database;
}

void throwDriverError(const QSqlError &error, const QString &fallback)
{
    QString message = driverMessage(error);
    if (message.isEmpty())
        message = fallback.isEmpty() ? QCoreApplication::translate(
                                           "DriverError", "The database driver reported an unknown failure")
                                     : fallback;
    throw EDatabaseError(message);
}
