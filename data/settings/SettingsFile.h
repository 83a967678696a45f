#pragma once
// One settings file (the user's or the system-wide one): its values, read as Qt reads an
// INI file, and the first mistake in it. A settings file holds key=value lines and
// comments only: a section header, a line that is not key=value or a key that is not a
// setting is a mistake, named with the file, the line and the key, never passed over.

#include <QCoreApplication>
#include <QSettings>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

class SettingsFile
{
public:
    // `path` empty: no file; the settings file then gives no value and has no problem.
    SettingsFile(const QString &path, const QStringList &knownKeys);

    bool exists() const { return m_values != nullptr; }
    // "settings file <path>", for messages that say where a value came from.
    QString origin() const { return QCoreApplication::translate("SettingsFile", "settings file ") + m_path; }
    // The first mistake in the file: unreadable, a section, a line that is not key=value
    // or an unknown key.
    const std::optional<QString> &problem() const { return m_problem; }

    bool contains(const QString &key) const;
    // An unquoted value holding commas is one text here (Qt reads it as a list).
    QString value(const QString &key) const;

    // A settings file holding a password should be readable by its owner only; says so on
    // standard error when it is not (the password itself is never written).
    void warnWhenPasswordIsExposed() const;

private:
    QString m_path;
    std::unique_ptr<QSettings> m_values;
    std::optional<QString> m_problem;
};

// The first mistake in the lines of a settings file's content, for the file `path`, or
// nothing. The lines are split as Qt splits them: ";" starts a comment outside double
// quotes, a backslash escapes the next character (a line end too), and a quoted value may
// hold line ends.
std::optional<QString> settingsFileLayoutProblem(const QByteArray &content, const QString &path,
                                                 const QStringList &knownKeys);
