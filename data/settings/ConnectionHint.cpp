#include "ConnectionHint.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>

#ifndef CADASTRO_SETTINGS_TEMPLATE
#define CADASTRO_SETTINGS_TEMPLATE "/usr/share/doc/cadastro/cadastro.ini.example"
#endif

namespace
{

// The problems the settings were found to have, in whatever language they were written.
QMutex problemsMutex;
QSet<QString> problemsFound;

// What the unixODBC driver manager says when the driver's library cannot be loaded, or
// when neither a data source nor a driver has the name asked for.
const QStringList odbcConfigurationMessages = {
    QStringLiteral("Can't open lib"),
    QStringLiteral("Data source name not found"),
};

bool containsAny(const QString &text, const QStringList &parts)
{
    for (const QString &part : parts)
        if (text.contains(part, Qt::CaseInsensitive))
            return true;
    return false;
}

// The PostgreSQL engine's message when libpq cannot be loaded, in English or in the
// desktop's language.
bool isMissingClientLibrary(const QString &message)
{
    const QString texts[] = {QString::fromLatin1(libpqNotLoadedText),
                             QCoreApplication::translate("PostgresEngine", libpqNotLoadedText)};
    for (const QString &text : texts) {
        const QString before = text.left(text.indexOf(QLatin1String("%1")));
        if (!before.isEmpty() && message.startsWith(before))
            return true;
    }
    return false;
}

const QString templatePath = QStringLiteral(CADASTRO_SETTINGS_TEMPLATE);

// Some settings file exists: where each setting comes from, and the way to SQLite.
QString settingsHint()
{
    const QString userFile = ConnectionSettings::settingsFilePath();
    QString systemFile = ConnectionSettings::systemSettingsFilePath();
    if (systemFile.isEmpty())
        systemFile = QCoreApplication::translate("ConnectionHint", "cadastro/cadastro.ini in %1 (none there)")
                         .arg(ConnectionSettings::systemSettingsFolders().join(QStringLiteral(", ")));
    return QCoreApplication::translate(
               "ConnectionHint",
               "\n\nEach connection setting comes from its CADASTRO_* environment variable, else "
               "from your settings file %1%2, else from the system-wide settings file %3. To "
               "keep the register in a local SQLite file with no server, write backend=sqlite "
               "in your settings file. The settings template %4 describes every setting.")
        .arg(userFile,
             QFileInfo::exists(userFile)
                 ? QString()
                 : QCoreApplication::translate("ConnectionHint", " (not created yet)"),
             systemFile, templatePath);
}

// No settings file at all: which file to make, and the lines to put in it, each on a line
// of its own so that it can be copied as it stands.
QString firstStartHint()
{
    const QString userFile = ConnectionSettings::settingsFilePath();
    return QCoreApplication::translate(
               "ConnectionHint",
               "\n\nThere is no settings file: neither yours nor a system-wide one "
               "(cadastro/cadastro.ini in %2).\n\n"
               "To keep the register in a file on this computer, with no server, create the "
               "file\n\n%1\n\n(and its folder, if it is missing) holding this one line:\n\n"
               "backend=sqlite\n\n"
               "To use a PostgreSQL server instead, write its lines there, for example:\n\n"
               "backend=postgres\n"
               "server=db.example.com.br\n\n"
               "The settings template %3 describes every setting, SQL Server through ODBC "
               "included; you may copy it there and fill it in. Then start the program again.")
        .arg(userFile, ConnectionSettings::systemSettingsFolders().join(QStringLiteral(", ")), templatePath);
}

bool anySettingsFileExists()
{
    return QFileInfo::exists(ConnectionSettings::settingsFilePath()) ||
           !ConnectionSettings::systemSettingsFilePath().isEmpty();
}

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

bool isConfigurationProblem(Backend backend, const QString &message)
{
    if (isSettingsProblem(message) || isMissingClientLibrary(message))
        return true;
    switch (backend) {
    case Backend::Odbc:
        return containsAny(message, odbcConfigurationMessages);
    case Backend::Sqlite:
    case Backend::Postgres:
        return false;
    }
    return false;
}

QString withSettingsHint(Backend backend, const QString &message)
{
    if (!isConfigurationProblem(backend, message))
        return message;
    // An unusable setting with no settings file came from the environment, which wins over
    // any file: the first start's advice would not help there.
    const bool firstStart = !anySettingsFileExists() && !isSettingsProblem(message);
    return message + (firstStart ? firstStartHint() : settingsHint());
}
