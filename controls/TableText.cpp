/*
 * Turns a Table into text for spreadsheets. joined writes the titles line and then each row,
 * passing every cell through cellForSpreadsheet and then quotedWhenHolding. tabSeparated and csv
 * differ only in separator, line end, and the byte-order mark that csv puts in front.
 */
#include "TableText.h"

#include <QRegularExpression>
#include <algorithm>

namespace TableText
{

namespace
{

bool isWholeNumber(const QString &value)
{
    // Accepts only an optional sign followed by digits over the whole string: "12" and "-3" match,
    // while "1.5" or " 7" do not and are treated as text.
    static const QRegularExpression number(QStringLiteral("\\A[+-]?[0-9]+\\z"));
    return number.match(value).hasMatch();
}

bool startsFormula(const QString &value)
{
    static const QString starters = QStringLiteral("=+-@\t\r");
    return !value.isEmpty() && starters.contains(value.front());
}

// Quoted when it holds the separator or anything a spreadsheet's import may split on
// (LibreOffice ticks comma, semicolon and tab by default), a quote or a line break.
QString quotedWhenHolding(const QString &field, QChar separator)
{
    static const QString splitters = QStringLiteral(",;\t\"\n\r");
    const bool needsQuotes = std::any_of(field.cbegin(), field.cend(),
                                         [&](QChar c) { return c == separator || splitters.contains(c); });
    if (!needsQuotes)
        return field;
    // For example, He said "hi" becomes "He said ""hi""".
    QString doubled = field;
    doubled.replace(QStringLiteral("\""), QStringLiteral("\"\""));
    return u'"' + doubled + u'"';
}

ColumnKind kindOf(const Table &table, qsizetype column)
{
    return column < table.kinds.size() ? table.kinds.at(column) : ColumnKind::Text;
}

QString joined(const Table &table, QChar separator, const QString &lineEnd)
{
    const auto line = [&](const QStringList &cells, bool titles) {
        QStringList fields;
        for (qsizetype column = 0; column < cells.size(); ++column) {
            // Titles are always treated as text, so a title in a number column still gets the
            // formula guard.
            const ColumnKind kind = titles ? ColumnKind::Text : kindOf(table, column);
            fields << quotedWhenHolding(cellForSpreadsheet(cells.at(column), kind), separator);
        }
        return fields.join(separator) + lineEnd;
    };
    QString text = line(table.titles, true);
    for (const QStringList &row : table.rows)
        text += line(row, false);
    return text;
}

} // namespace

QString cellForSpreadsheet(const QString &value, ColumnKind kind)
{
    // In a number column, "-5" stays as it is, while "-5 kg" is not a whole number and becomes
    // "'-5 kg".
    if (kind == ColumnKind::Number && (value.isEmpty() || isWholeNumber(value)))
        return value;
    return startsFormula(value) ? u'\'' + value : value;
}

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
