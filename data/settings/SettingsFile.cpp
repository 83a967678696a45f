// One settings file: its values through QSettings, its lines checked first.

#include "SettingsFile.h"

#include <QByteArrayView>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <cstdio>

namespace
{

// One entry of a settings file as Qt reads it: where it starts, its text, and the
// position of its first "=" outside quotes (-1: none).
struct IniEntry {
    int lineNumber = 0;
    QByteArray text;
    qsizetype equals = -1;
    bool unclosedQuote = false; // runs to the end of the file
};

// Splits an INI file's content into entries, counting its physical lines.
class IniEntryReader
{
public:
    explicit IniEntryReader(QByteArrayView data) : m_data(data)
    {
        if (m_data.startsWith("\xef\xbb\xbf")) // a UTF-8 byte order mark
            m_position = 3;
    }

    QList<IniEntry> entries()
    {
        QList<IniEntry> found;
        while (m_position < m_data.size()) {
            const char c = m_data.at(m_position);
            if (isLineEnd())
                skipLineEnd();
            else if (c == ' ' || c == '\t')
                ++m_position;
            else if (c == ';')
                skipComment();
            else
                found.append(entry());
        }
        return found;
    }

private:
    // "\n", "\r\n" or a lone "\r".
    bool isLineEnd() const
    {
        const char c = m_data.at(m_position);
        return c == '\n' || c == '\r';
    }

    void skipLineEnd()
    {
        if (m_data.at(m_position) == '\r' && m_position + 1 < m_data.size() &&
            m_data.at(m_position + 1) == '\n')
            ++m_position;
        ++m_position;
        ++m_lineNumber;
    }

    void skipComment()
    {
        while (m_position < m_data.size() && !isLineEnd())
            ++m_position;
    }

    // An entry ends at a line end or a ";" outside quotes; a backslash escapes the next
    // character, a line end included.
    IniEntry entry()
    {
        IniEntry found;
        found.lineNumber = m_lineNumber;
        const qsizetype start = m_position;
        bool inQuotes = false;
        while (m_position < m_data.size()) {
            const char c = m_data.at(m_position);
            if (isLineEnd()) {
                if (!inQuotes)
                    break;
                skipLineEnd();
                continue;
            }
            ++m_position;
            if (c == '\\' && m_position < m_data.size()) {
                if (isLineEnd())
                    skipLineEnd();
                else
                    ++m_position;
            } else if (c == '"') {
                inQuotes = !inQuotes;
            } else if (c == '=' && !inQuotes && found.equals < 0) {
                found.equals = m_position - 1 - start;
            } else if (c == ';' && !inQuotes) {
                --m_position; // the comment that follows is skipped as one
                break;
            }
        }
        found.text = m_data.sliced(start, m_position - start).toByteArray();
        found.unclosedQuote = inQuotes;
        return found;
    }

    QByteArrayView m_data;
    qsizetype m_position = 0;
    int m_lineNumber = 1;
};

QString keyList(const QStringList &keys)
{
    if (keys.size() < 2)
        return keys.join(QString());
    return keys.first(keys.size() - 1).join(QStringLiteral(", ")) +
           QCoreApplication::translate("SettingsFile", " and ") + keys.last();
}

std::optional<QString> entryProblem(const IniEntry &entry, const QString &place, const QStringList &knownKeys)
{
    if (entry.text.startsWith('['))
        return QCoreApplication::translate(
                   "SettingsFile", "%1 is a section header, %2; a settings file has no sections: write its "
                                   "key=value lines without one.")
            .arg(place, QString::fromUtf8(entry.text.trimmed()));
    if (entry.unclosedQuote)
        return QCoreApplication::translate("SettingsFile", "%1 opens a double quote that is never closed.")
            .arg(place);
    // The line is not shown: it may be a password written without its key.
    if (entry.equals < 0)
        return QCoreApplication::translate("SettingsFile", "%1 is not a key=value line.").arg(place);
    const QString key = QString::fromUtf8(entry.text.first(entry.equals).trimmed());
    if (!knownKeys.contains(key))
        return QCoreApplication::translate("SettingsFile", "%1 has the unknown key '%2'; the keys are %3.")
            .arg(place, key, keyList(knownKeys));
    return std::nullopt;
}

} // namespace

std::optional<QString> settingsFileLayoutProblem(const QByteArray &content, const QString &path,
                                                 const QStringList &knownKeys)
{
    for (const IniEntry &entry : IniEntryReader(content).entries()) {
        const QString place = QCoreApplication::translate("SettingsFile", "Line %1 of the settings file %2")
                                  .arg(entry.lineNumber)
                                  .arg(path);
        if (auto problem = entryProblem(entry, place, knownKeys))
            return problem;
    }
    return std::nullopt;
}

SettingsFile::SettingsFile(const QString &path, const QStringList &knownKeys) : m_path(path)
{
    if (path.isEmpty() || !QFileInfo::exists(path))
        return;
    m_values = std::make_unique<QSettings>(path, QSettings::IniFormat);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        m_problem = QCoreApplication::translate("SettingsFile", "The %1 cannot be read.").arg(origin());
        return;
    }
    m_problem = settingsFileLayoutProblem(file.readAll(), path, knownKeys);
    if (!m_problem && m_values->status() != QSettings::NoError)
        m_problem = QCoreApplication::translate(
                        "SettingsFile", "The %1 is not in the settings file format (key=value lines).")
                        .arg(origin());
}

bool SettingsFile::contains(const QString &key) const
{
    return m_values && m_values->contains(key);
}

QString SettingsFile::value(const QString &key) const
{
    if (!m_values)
        return QString();
    const QVariant value = m_values->value(key);
    if (value.metaType().id() == QMetaType::QStringList)
        return value.toStringList().join(QLatin1Char(','));
    return value.toString();
}

void SettingsFile::warnWhenPasswordIsExposed() const
{
    if (value(QStringLiteral("password")).isEmpty()) // none: libpq looks it up itself
        return;
    const QFileInfo info(m_path);
    if (!(info.permissions() & (QFile::ReadGroup | QFile::ReadOther)))
        return;
    const QString warning =
        QCoreApplication::translate("SettingsFile",
                                    "cadastro: warning: the settings file %1 holds a password and "
                                    "other users can read it; make it readable by its owner only "
                                    "(chmod 600)")
            .arg(m_path);
    std::fprintf(stderr, "%s\n", warning.toLocal8Bit().constData());
}
