// The register's ODBC connection string and the reading of its entries.

#include "ConnectionString.h"

namespace
{

// A value that could end its entry early or start a braced value is written in braces,
// with "}" doubled, so that no value can add entries of its own.
bool needsBraces(const QString &value)
{
    if (value.isEmpty())
        return false;
    return value.contains(QLatin1Char(';')) || value.contains(QLatin1Char('{')) ||
           value.contains(QLatin1Char('}')) || value.front().isSpace() || value.back().isSpace();
}

QString braced(QString value)
{
    return QLatin1Char('{') + value.replace(QLatin1Char('}'), QStringLiteral("}}")) + QLatin1Char('}');
}

QString entryValue(const QString &value)
{
    return needsBraces(value) ? braced(value) : value;
}

// Reads one entry starting at `pos`; leaves `pos` after its ";".
void readEntry(const QString &text, qsizetype &pos, QString &name, QString &value)
{
    const qsizetype equals = text.indexOf(QLatin1Char('='), pos);
    const qsizetype semicolon = text.indexOf(QLatin1Char(';'), pos);
    if (equals < 0 || (semicolon >= 0 && semicolon < equals)) { // an entry without "="
        name = text.mid(pos, semicolon < 0 ? -1 : semicolon - pos).trimmed();
        value.clear();
        pos = semicolon < 0 ? text.size() : semicolon + 1;
        return;
    }
    name = text.mid(pos, equals - pos).trimmed();
    pos = equals + 1;
    while (pos < text.size() && text.at(pos) == QLatin1Char(' '))
        ++pos;
    value.clear();
    const bool isBraced = pos < text.size() && text.at(pos) == QLatin1Char('{');
    if (isBraced) {
        ++pos;
        while (pos < text.size()) {
            const QChar c = text.at(pos++);
            if (c != QLatin1Char('}')) {
                value += c;
            } else if (pos < text.size() && text.at(pos) == QLatin1Char('}')) {
                value += c;
                ++pos;
            } else {
                break;
            }
        }
    }
    const qsizetype end = text.indexOf(QLatin1Char(';'), pos);
    if (!isBraced)
        value = text.mid(pos, end < 0 ? -1 : end - pos).trimmed();
    pos = end < 0 ? text.size() : end + 1;
}

} // namespace

QString buildConnectionString(const ConnectionSettings &settings, const QString &database)
{
    QString text = QStringLiteral("Driver=") + braced(settings.odbcDriver) + QStringLiteral(";Server=") +
                   entryValue(settings.server) + QStringLiteral(";Database=") + entryValue(database) +
                   QStringLiteral(";User_Name=") + entryValue(settings.user) + QStringLiteral("; Password=") +
                   entryValue(settings.password) + QLatin1Char(';');
    if (settings.backend == Backend::Odbc && settings.port)
        text += QStringLiteral("Port=") + QString::number(*settings.port) + QLatin1Char(';');
    return text;
}

QString connectionStringEntry(const QString &connectionString, const QString &name)
{
    qsizetype pos = 0;
    QString entryName;
    QString value;
    while (pos < connectionString.size()) {
        readEntry(connectionString, pos, entryName, value);
        if (entryName.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return QString();
}

QString odbcAttributeValue(const QString &value)
{
    return entryValue(value);
}
