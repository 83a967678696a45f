/*
 * Decides whether a failed connection's driver message means the register is unreachable, by
 * case-insensitive substring search in a phrase list for each backend. When it is, a hint naming
 * the settings file is appended to the message. SQLite messages never match and pass unchanged.
 */
#include "ConnectionHint.h"

#include <QStringList>

namespace
{

// What the unixODBC driver manager, FreeTDS, psqlODBC and libpq say when the driver
// library is missing or when nothing answers at the server's address.
const QStringList odbcUnreachable = {
    QStringLiteral("Can't open lib"),        QStringLiteral("Data source name not found"),
    QStringLiteral("Unable to connect"),     QStringLiteral("Adaptive Server is unavailable"),
    QStringLiteral("Login timeout expired"), QStringLiteral("Connection refused"),
    QStringLiteral("could not connect"),     QStringLiteral("timeout expired"),
};
const QStringList postgresUnreachable = {
    QStringLiteral("could not connect"),
    QStringLiteral("Connection refused"),
    QStringLiteral("timeout expired"),
    QStringLiteral("could not translate host name"),
    QStringLiteral("No route to host"),
    QStringLiteral("Network is unreachable"),
    QStringLiteral("server closed the connection unexpectedly"),
};

// The search ignores case, so "Could Not Connect" matches "could not connect"; the first match
// ends the search.
bool containsAny(const QString &text, const QStringList &parts)
{
    for (const QString &part : parts)
        if (text.contains(part, Qt::CaseInsensitive))
            return true;
    return false;
}

} // namespace

bool isUnreachableRegister(Backend backend, const QString &driverMessage)
{
    switch (backend) {
    case Backend::Odbc:
        return containsAny(driverMessage, odbcUnreachable);
    case Backend::Postgres:
        return containsAny(driverMessage, postgresUnreachable);
    case Backend::Sqlite:
        // A SQLite register is a local file, so there is no server that could fail to answer.
        break;
    }
    return false;
}

QString withSettingsHint(Backend backend, const QString &driverMessage)
{
    if (!isUnreachableRegister(backend, driverMessage))
        return driverMessage;
    // The hint follows a blank line after the driver's own text, and the file path comes from
    // ConnectionSettings::settingsFilePath().
    return driverMessage +
           QStringLiteral("\n\nThe connection settings are read from the CADASTRO_* environment variables "
                          "and the file %1: write backend=sqlite there to keep the register in a local "
                          "SQLite file with no server, or choose another backend (odbc, postgres) and "
                          "its server.")
               .arg(ConnectionSettings::settingsFilePath());
}
