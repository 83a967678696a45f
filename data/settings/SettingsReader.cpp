/*
 * Gathers each setting from three places in a fixed order: its environment variable
 * CADASTRO_<KEY>, then the user's settings file, then the system-wide one. The constructor reads
 * both files once, against the same list of known keys, so a key outside that list is a mistake in
 * either file. read() then asks the two files on each call, and fileProblem() reports the user
 * file's mistake before the system file's.
 */
#include "SettingsReader.h"

#include "Settings.h"

#include <QCoreApplication>
#include <QDir>
#include <QStringList>

namespace
{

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

} // namespace

SettingsReader::SettingsReader()
    : m_userFile(ConnectionSettings::settingsFilePath(), settingKeys),
      m_systemFile(ConnectionSettings::systemSettingsFilePath(), settingKeys)
{
}

std::optional<QString> SettingsReader::fileProblem() const
{
    // Only one message comes back: when both files have a mistake, the user file's is shown and
    // the system file's waits until that one is corrected.
    return m_userFile.problem() ? m_userFile.problem() : m_systemFile.problem();
}

std::optional<SettingValue> SettingsReader::read(const QString &key) const
{
    // The variable name is the key in upper case, e.g. "port" gives "CADASTRO_PORT"; every key is
    // ASCII, so toLatin1 loses nothing.
    const QString variable = QStringLiteral("CADASTRO_") + key.toUpper();
    const QByteArray variableName = variable.toLatin1();
    // A variable that is set but empty still wins, so an empty CADASTRO_PASSWORD hides a password
    // in either file.
    if (qEnvironmentVariableIsSet(variableName.constData()))
        return SettingValue{qEnvironmentVariable(variableName.constData()), variable,
                            QCoreApplication::translate("ConnectionSettings", "environment")};
    // A file with a problem holds no values, so its keys are never found here and the search moves
    // on.
    for (const SettingsFile *file : {&m_userFile, &m_systemFile})
        if (file->contains(key))
            return SettingValue{file->value(key), key, file->origin()};
    return std::nullopt;
}

QString badValueMessage(const SettingValue &setting, const QString &expected)
{
    return QCoreApplication::translate("ConnectionSettings",
                                       "Setting %1 (%2) has the value '%3'; expected %4.")
        .arg(setting.name, setting.origin, setting.value, expected);
}

QString withHomeFolder(const QString &path)
{
    // Only the exact prefix "~/" counts: "~" alone or "~name/x" stays as written. For
    // "~/db.sqlite", mid(1) keeps the slash, giving "<home>/db.sqlite".
    if (!path.startsWith(QLatin1String("~/")))
        return path;
    return QDir::homePath() + path.mid(1);
}
