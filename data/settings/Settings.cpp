// Connection settings: environment first, then the user's settings file, then the
// system-wide one, then the defaults.

#include "Settings.h"

#include "ConnectionHint.h"
#include "PostgresSettingsChecks.h"
#include "ServerList.h"
#include "SettingsReader.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStringList>
#include <optional>

namespace
{

// Whether the backend takes PostgreSQL's settings: a list of servers (and of ports), and a
// login that libpq completes from its own sources when the settings leave it empty.
bool takesPostgresSettings(Backend backend)
{
    switch (backend) {
    case Backend::Postgres:
        return true;
    case Backend::Odbc:
    case Backend::Sqlite:
        return false;
    }
    return false;
}

QString homeSubfolder(const char *xdgVariable, const QString &fallbackBelowHome)
{
    const QString fromEnvironment = qEnvironmentVariable(xdgVariable);
    if (!fromEnvironment.isEmpty() && QDir::isAbsolutePath(fromEnvironment))
        return QDir::cleanPath(fromEnvironment);
    return QDir::cleanPath(QDir::homePath() + QLatin1Char('/') + fallbackBelowHome);
}

void readBackend(const SettingsReader &reader, ConnectionSettings &settings)
{
    const auto setting = reader.read(QStringLiteral("backend"));
    if (!setting)
        return;
    const QString name = setting->value.trimmed().toLower();
    if (name.isEmpty())
        return; // an empty value asks for the default
    if (name == QLatin1String("odbc"))
        settings.backend = Backend::Odbc;
    else if (name == QLatin1String("sqlite"))
        settings.backend = Backend::Sqlite;
    else if (name == QLatin1String("postgres"))
        settings.backend = Backend::Postgres;
    else if (!settings.problem)
        settings.problem = badValueMessage(
            *setting, QCoreApplication::translate("ConnectionSettings", "odbc, sqlite or postgres"));
}

void readPort(const SettingsReader &reader, ConnectionSettings &settings)
{
    const auto setting = reader.read(QStringLiteral("port"));
    if (!setting)
        return;
    const QString text = setting->value.trimmed();
    if (text.isEmpty())
        return; // an empty value asks for the engine's own port
    const bool listAllowed = takesPostgresSettings(settings.backend);
    const auto ports = parsePorts(text);
    if (ports && ports->size() == 1)
        settings.port = ports->front();
    else if (ports && listAllowed)
        settings.ports = *ports;
    else if (!settings.problem)
        settings.problem = badValueMessage(
            *setting,
            listAllowed ? QCoreApplication::translate("ConnectionSettings",
                                                      "a port number from 1 to 65535, or one for each server "
                                                      "separated by commas")
                        : QCoreApplication::translate("ConnectionSettings", "a port number from 1 to 65535"));
}

// A whole number from `lowest` to `largest`, or the problem of a value outside them
// (`expected` describes them). An empty value asks for the default: nothing is read.
std::optional<int> readWholeNumber(const SettingsReader &reader, const char *key, int lowest, int largest,
                                   const QString &expected, ConnectionSettings &settings)
{
    const auto setting = reader.read(QLatin1String(key));
    if (!setting || setting->value.trimmed().isEmpty())
        return std::nullopt;
    bool isNumber = false;
    const int number = setting->value.trimmed().toInt(&isNumber, 10);
    if (isNumber && number >= lowest && number <= largest)
        return number;
    if (!settings.problem)
        settings.problem = badValueMessage(*setting, expected.arg(largest));
    return std::nullopt;
}

// Whole seconds, at most a day's worth of them less than what fits a millisecond count.
void readCommandTimeout(const SettingsReader &reader, ConnectionSettings &settings)
{
    const QString expected = QCoreApplication::translate(
        "ConnectionSettings", "a whole number of seconds from 0 (wait forever) to %1");
    if (const auto seconds = readWholeNumber(reader, "command_timeout", 0, 86400, expected, settings))
        settings.commandTimeoutSeconds = *seconds;
}

// Whole megabytes, from 1 to a terabyte.
void readResultMemory(const SettingsReader &reader, ConnectionSettings &settings)
{
    const QString expected =
        QCoreApplication::translate("ConnectionSettings", "a whole number of megabytes from 1 to %1");
    if (const auto megabytes = readWholeNumber(reader, "result_memory_mb", 1, 1 << 20, expected, settings))
        settings.resultMemoryMb = *megabytes;
}

// An empty value asks for the default, as for every setting but the password.
void readText(const SettingsReader &reader, const char *key, QString &target)
{
    const auto setting = reader.read(QLatin1String(key));
    if (setting && !setting->value.isEmpty())
        target = setting->value;
}

// Empty is a value of its own: no password, so that libpq looks one up itself.
void readPassword(const SettingsReader &reader, ConnectionSettings &settings)
{
    if (const auto setting = reader.read(QStringLiteral("password")))
        settings.password = setting->value;
}

// A file name: ":memory:" would keep the register nowhere, and a URI ("file:...") could
// carry options (nolock=1...) that SQLite would read instead of a name.
void readSqliteFile(const SettingsReader &reader, ConnectionSettings &settings)
{
    const auto setting = reader.read(QStringLiteral("sqlite_file"));
    if (!setting)
        return;
    const QString name = setting->value;
    if (name.startsWith(QLatin1Char(':')) || name.startsWith(QLatin1String("file:"), Qt::CaseInsensitive)) {
        if (!settings.problem)
            settings.problem = badValueMessage(
                *setting, QCoreApplication::translate(
                              "ConnectionSettings",
                              "the name of a file (not :memory: or a file: URI, which would not keep "
                              "the register in that file)"));
        return;
    }
    settings.sqliteFile = withHomeFolder(name);
}

} // namespace

ConnectionSettings ConnectionSettings::load()
{
    ConnectionSettings settings;
    const SettingsReader reader;
    settings.problem = reader.fileProblem();
    readBackend(reader, settings);
    if (takesPostgresSettings(settings.backend))
        settings.leaveLoginToLibpq();
    readText(reader, "server", settings.server);
    readPort(reader, settings);
    if (takesPostgresSettings(settings.backend))
        PostgresSettingsChecks::checkServerList(reader, settings);
    readText(reader, "user", settings.user);
    readPassword(reader, settings);
    readText(reader, "odbc_driver", settings.odbcDriver);
    readSqliteFile(reader, settings);
    PostgresSettingsChecks::readSslMode(reader, settings);
    PostgresSettingsChecks::readSslRootCert(reader, settings);
    readText(reader, "service", settings.service);
    PostgresSettingsChecks::readRequireAuth(reader, settings);
    readCommandTimeout(reader, settings);
    readResultMemory(reader, settings);
    if (settings.problem)
        rememberSettingsProblem(*settings.problem);
    return settings;
}

void ConnectionSettings::leaveLoginToLibpq()
{
    server.clear();
    user.clear();
    password.clear();
}

QString ConnectionSettings::settingsFilePath()
{
    return homeSubfolder("XDG_CONFIG_HOME", QStringLiteral(".config")) +
           QStringLiteral("/cadastro/cadastro.ini");
}

QStringList ConnectionSettings::systemSettingsFolders()
{
    const QString list = qEnvironmentVariable("XDG_CONFIG_DIRS");
    if (list.isEmpty())
        return {QStringLiteral("/etc/xdg")};
    QStringList folders;
    for (const QString &folder : list.split(QLatin1Char(':'), Qt::SkipEmptyParts))
        if (QDir::isAbsolutePath(folder))
            folders << QDir::cleanPath(folder);
    return folders;
}

QString ConnectionSettings::systemSettingsFilePath()
{
    for (const QString &folder : systemSettingsFolders()) {
        const QString path = folder + QStringLiteral("/cadastro/cadastro.ini");
        if (QFileInfo::exists(path))
            return path;
    }
    return QString();
}

QString ConnectionSettings::sqliteFileFor(const QString &databaseName) const
{
    if (!sqliteFile.isEmpty())
        return sqliteFile;
    return homeSubfolder("XDG_DATA_HOME", QStringLiteral(".local/share")) + QStringLiteral("/cadastro/") +
           databaseName + QStringLiteral(".sqlite");
}
