// Connection settings: environment first, then the user's settings file, then the
// system-wide one, then the defaults.

#include "Settings.h"

#include "ServerList.h"
#include "SettingsFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>
#include <optional>

namespace
{

// Where a setting's value came from, for the problem message.
struct SettingValue {
    QString value;
    QString name;   // "CADASTRO_PORT" or "port"
    QString origin; // "environment" or "settings file <path>"
};

// The keys of a settings file; each also has its environment variable CADASTRO_<KEY>.
const QStringList settingKeys = {
    QStringLiteral("backend"),
    QStringLiteral("server"),
    QStringLiteral("port"),
    QStringLiteral("user"),
    QStringLiteral("password"),
    QStringLiteral("odbc_driver"),
    QStringLiteral("sqlite_file"),
    QStringLiteral("command_timeout"),
    QStringLiteral("sslmode"),
    QStringLiteral("sslrootcert"),
    QStringLiteral("service"),
    QStringLiteral("require_auth"),
    QStringLiteral("result_memory_mb"),
};

QString homeSubfolder(const char *xdgVariable, const QString &fallbackBelowHome)
{
    const QString fromEnvironment = qEnvironmentVariable(xdgVariable);
    if (!fromEnvironment.isEmpty() && QDir::isAbsolutePath(fromEnvironment))
        return QDir::cleanPath(fromEnvironment);
    return QDir::cleanPath(QDir::homePath() + QLatin1Char('/') + fallbackBelowHome);
}

// A path that starts with "~/" is below the home folder.
QString withHomeFolder(const QString &path)
{
    if (!path.startsWith(QLatin1String("~/")))
        return path;
    return QDir::homePath() + path.mid(1);
}

// The environment first, then the user's settings file, then the system-wide one.
class SettingsReader
{
public:
    SettingsReader()
        : m_userFile(ConnectionSettings::settingsFilePath(), settingKeys),
          m_systemFile(ConnectionSettings::systemSettingsFilePath(), settingKeys)
    {
    }

    // The first mistake of either file; a mistake in a file is never passed over, even
    // where the user's file or the environment gives the key.
    std::optional<QString> fileProblem() const
    {
        return m_userFile.problem() ? m_userFile.problem() : m_systemFile.problem();
    }

    // The value of one setting, or nothing when neither the environment nor a file gives it.
    std::optional<SettingValue> read(const QString &key) const
    {
        const QString variable = QStringLiteral("CADASTRO_") + key.toUpper();
        const QByteArray variableName = variable.toLatin1();
        if (qEnvironmentVariableIsSet(variableName.constData()))
            return SettingValue{qEnvironmentVariable(variableName.constData()), variable,
                                QCoreApplication::translate("ConnectionSettings", "environment")};
        for (const SettingsFile *file : {&m_userFile, &m_systemFile})
            if (file->contains(key))
                return SettingValue{file->value(key), key, file->origin()};
        return std::nullopt;
    }

private:
    SettingsFile m_userFile;
    SettingsFile m_systemFile;
};

QString badValueMessage(const SettingValue &setting, const QString &expected)
{
    return QCoreApplication::translate("ConnectionSettings",
                                       "Setting %1 (%2) has the value '%3'; expected %4.")
        .arg(setting.name, setting.origin, setting.value, expected);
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
    const bool listAllowed = settings.backend == Backend::Postgres;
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

// postgres: a server list names no empty host, and a port list has one port per host.
void checkServerList(const SettingsReader &reader, ConnectionSettings &settings)
{
    if (settings.backend != Backend::Postgres || settings.problem)
        return;
    const auto server = reader.read(QStringLiteral("server"));
    const QStringList hosts = serverHosts(settings.server);
    if (server && hosts.size() > 1 && hosts.contains(QString())) {
        settings.problem = badValueMessage(
            *server, QCoreApplication::translate("ConnectionSettings",
                                                 "server names separated by commas, none of them empty"));
    } else if (!settings.ports.isEmpty() && settings.ports.size() != hosts.size()) {
        const SettingValue port = *reader.read(QStringLiteral("port"));
        settings.problem =
            QCoreApplication::translate("ConnectionSettings",
                                        "Setting %1 (%2) lists %3 ports, but the server setting names %4; "
                                        "give one port for each server, in the same order, or one port "
                                        "for all.")
                .arg(port.name, port.origin)
                .arg(settings.ports.size())
                .arg(hosts.size() == 1
                         ? QCoreApplication::translate("ConnectionSettings", "1 server")
                         : QCoreApplication::translate("ConnectionSettings", "%1 servers").arg(hosts.size()));
    }
}

// libpq's sslmode, one of its own words; an empty value leaves libpq's default.
void readSslMode(const SettingsReader &reader, ConnectionSettings &settings)
{
    const auto setting = reader.read(QStringLiteral("sslmode"));
    if (!setting)
        return;
    const QString mode = setting->value.trimmed().toLower();
    const QStringList known{QStringLiteral("disable"),   QStringLiteral("allow"),
                            QStringLiteral("prefer"),    QStringLiteral("require"),
                            QStringLiteral("verify-ca"), QStringLiteral("verify-full")};
    if (mode.isEmpty() || known.contains(mode))
        settings.sslMode = mode;
    else if (!settings.problem)
        settings.problem = badValueMessage(
            *setting,
            QCoreApplication::translate("ConnectionSettings",
                                        "one of libpq's sslmode values: disable, allow, prefer, require, "
                                        "verify-ca or verify-full"));
}

// A file name for libpq, as written: it reaches libpq as a keyword's value of its own,
// never inside a connection string, so any character may stand in it.
void readSslRootCert(const SettingsReader &reader, ConnectionSettings &settings)
{
    if (const auto setting = reader.read(QStringLiteral("sslrootcert")))
        settings.sslRootCert = withHomeFolder(setting->value);
}

// libpq's require_auth list, or "any"; libpq checks the methods it names.
void readRequireAuth(const SettingsReader &reader, ConnectionSettings &settings)
{
    const auto setting = reader.read(QStringLiteral("require_auth"));
    if (!setting)
        return;
    const QString methods = setting->value.trimmed().toLower();
    static const QRegularExpression list(QStringLiteral("^(any|!?[a-z0-9-]+(,!?[a-z0-9-]+)*)?$"));
    if (list.match(methods).hasMatch())
        settings.requireAuth = methods;
    else if (!settings.problem)
        settings.problem = badValueMessage(
            *setting, QCoreApplication::translate(
                          "ConnectionSettings",
                          "any, or libpq's require_auth: login methods separated by commas, such as "
                          "!password or scram-sha-256"));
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
    if (settings.backend == Backend::Postgres)
        settings.leaveLoginToLibpq();
    readText(reader, "server", settings.server);
    readPort(reader, settings);
    checkServerList(reader, settings);
    readText(reader, "user", settings.user);
    readPassword(reader, settings);
    readText(reader, "odbc_driver", settings.odbcDriver);
    readSqliteFile(reader, settings);
    readSslMode(reader, settings);
    readSslRootCert(reader, settings);
    readText(reader, "service", settings.service);
    readRequireAuth(reader, settings);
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

namespace
{

// The problems the settings were found to have, in whatever language they were written.
QMutex problemsMutex;
QSet<QString> problemsFound;

} // namespace

void rememberSettingsProblem(const QString &message)
{
    const QMutexLocker locker(&problemsMutex);
    problemsFound.insert(message);
}

bool isSettingsProblem(const QString &message)
{
    static const QRegularExpression problem(QStringLiteral(
        "^(Setting \\w+ \\((environment|settings file .*)\\) |The settings file |Line \\d+ of the "
        "settings file )"));
    if (problem.match(message).hasMatch())
        return true;
    const QMutexLocker locker(&problemsMutex);
    return problemsFound.contains(message);
}
