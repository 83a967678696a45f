#pragma once
// Where each connection setting is read from: its environment variable CADASTRO_<KEY>,
// else the user's settings file, else the system-wide one (Settings.h). The readers of
// the single settings (Settings.cpp, PostgresSettingsChecks.cpp) take their values here
// and word their problems alike.

#include "SettingsFile.h"

#include <QString>
#include <optional>

// One setting's value and where it came from, for the problem message.
struct SettingValue {
    QString value;
    QString name;   // "CADASTRO_PORT" or "port"
    QString origin; // "environment" or "settings file <path>"
};

class SettingsReader
{
public:
    SettingsReader();

    // The first mistake of either file; a mistake in a file is never passed over, even
    // where the user's file or the environment gives the key.
    std::optional<QString> fileProblem() const;
    // The value of one setting, or nothing when neither the environment nor a file gives it.
    std::optional<SettingValue> read(const QString &key) const;

private:
    SettingsFile m_userFile;
    SettingsFile m_systemFile;
};

// "Setting <name> (<origin>) has the value '<value>'; expected <expected>."
QString badValueMessage(const SettingValue &setting, const QString &expected);
// A path that starts with "~/" is below the home folder.
QString withHomeFolder(const QString &path);
