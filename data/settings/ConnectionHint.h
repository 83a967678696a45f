#pragma once
// What a user whose register cannot be reached because of its configuration needs to hear
// besides the driver's own message: where the settings live and how to choose another
// backend. A server that does not answer, refuses the connection or refuses the login is
// no matter of settings: the desk waits for the server, and is never told to move the
// register into a file of its own.

#include "Settings.h"

#include <QString>
#include <QtGlobal>

// The PostgreSQL engine's message when libpq cannot be loaded (%1 the library's name, %2
// the loader's reason); a configuration problem.
inline constexpr const char *libpqNotLoadedText =
    QT_TRANSLATE_NOOP("PostgresEngine", "The PostgreSQL client library %1 could not be loaded: %2");

// True when a message is one of `ConnectionSettings::problem`'s: an unusable setting or a
// mistake in a settings file.
bool isSettingsProblem(const QString &message);
// Notes a problem ConnectionSettings::load() found, so that isSettingsProblem() knows it
// in whatever language it was written.
void rememberSettingsProblem(const QString &message);

// True when the message of a failed connection says that the configuration cannot work:
// the ODBC driver's library is missing, the ODBC data source or driver is unknown, libpq
// cannot be loaded, or a setting is unusable.
bool isConfigurationProblem(Backend backend, const QString &message);

// The message, followed by where the settings live and how to choose SQLite when it is a
// configuration problem; otherwise unchanged. When no settings file exists at all, the
// hint says which file to create and what to write in it.
QString withSettingsHint(Backend backend, const QString &message);
