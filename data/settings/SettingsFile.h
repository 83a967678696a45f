#pragma once
// One settings file (the user's or the system-wide one): its values and the first mistake
// in it. The grammar is literal, one setting per line:
//
//   key = value
//
// The key is one of the known settings; the value is everything after the first "=" to
// the end of the line, blanks at both ends removed, taken as written: no quotes, escapes
// or type markers ("@Variant(...)" is text like any other). A line whose first non-blank
// character is "#" or ";" is a comment; blank lines are skipped; lines end with "\n" or
// "\r\n", and a UTF-8 byte order mark may start the file. A mistake is named with the file
// and the line, never passed over: a section header, a line that is not key = value, an
// unknown key, a key given twice, bytes that are not UTF-8, a control character, and a
// value in double quotes (an older form of this file, whose quotes are not part of the
// value). The file itself must be a regular file (a FIFO or a device is never opened for
// reading), and one that holds a password must be readable by its owner only.

#include <QByteArrayView>
#include <QCoreApplication>
#include <QHash>
#include <QString>
#include <QStringList>
#include <optional>

// The values of a settings file's content, or its first mistake.
struct SettingsFileContent {
    QHash<QString, QString> values; // key -> value; empty when there is a problem
    std::optional<QString> problem;
};

// Reads the content of the settings file `path` (named in messages only).
SettingsFileContent parseSettingsFile(QByteArrayView content, const QString &path,
                                      const QStringList &knownKeys);

class SettingsFile
{
public:
    // `path` empty, or naming nothing: no file; it then gives no value and has no problem.
    SettingsFile(const QString &path, const QStringList &knownKeys);

    bool exists() const { return m_exists; }
    // "settings file <path>", for messages that say where a value came from.
    QString origin() const { return QCoreApplication::translate("SettingsFile", "settings file ") + m_path; }
    // The first mistake: the file unreadable or not a regular file, a mistake in its lines,
    // or a password in a file that users other than its owner can read. A file with a
    // problem gives no value.
    const std::optional<QString> &problem() const { return m_problem; }

    bool contains(const QString &key) const { return m_values.contains(key); }
    QString value(const QString &key) const { return m_values.value(key); }

private:
    void read(const QStringList &knownKeys);

    QString m_path;
    bool m_exists = false;
    QHash<QString, QString> m_values;
    std::optional<QString> m_problem;
};
