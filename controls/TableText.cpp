#include "TableText.h"

namespace TableText
{

namespace
{

QString quotedWhenHolding(const QString &field, QChar separator)
{
    const bool needsQuotes =
        field.contains(separator) || field.contains(u'"') || field.contains(u'\n') || field.contains(u'\r');
    if (!needsQuotes)
        return field;
    QString doubled = field;
    doubled.replace(QStringLiteral("\""), QStringLiteral("\"\""));
    return u'"' + doubled + u'"';
}

QString joined(const Table &table, QChar separator, const QString &lineEnd)
{
    QString text;
    for (const QStringList &row : table) {
        QStringList fields;
        for (const QString &field : row)
            fields << quotedWhenHolding(field, separator);
        text += fields.join(separator) + lineEnd;
    }
    return text;
}

} // namespace

QString tabSeparated(const Table &table)
{
    return joined(table, u'\t', QStringLiteral("\n"));
}

QByteArray csv(const Table &table, QChar separator)
{
    return QByteArrayLiteral("\xEF\xBB\xBF") + joined(table, separator, QStringLiteral("\r\n")).toUtf8();
}

QChar csvSeparatorFor(const QLocale &locale)
{
    return locale.decimalPoint() == QStringLiteral(",") ? u';' : u',';
}

} // namespace TableText
