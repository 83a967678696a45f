#pragma once
// A table of texts (a line of column titles, then the rows) written out for other
// programs: as the tab-separated text spreadsheets paste, or as a CSV file (fields quoted
// when they hold a separator a spreadsheet may split on, a quote or a line break, quotes
// doubled, lines ended by CR LF; UTF-8 with a byte-order mark, which spreadsheets take as
// the file's encoding). A text a spreadsheet would read as a formula (beginning with '=',
// '+', '-', '@', a tab or a carriage return) is written with a leading apostrophe, so it
// stays a text; a number column's values stay numbers.

#include <QByteArray>
#include <QChar>
#include <QList>
#include <QLocale>
#include <QString>
#include <QStringList>

namespace TableText
{

enum class ColumnKind { Text, Number };

struct Table {
    QStringList titles;
    QList<ColumnKind> kinds; // one per column; a column without one is text
    QList<QStringList> rows;
};

QString tabSeparated(const Table &table);
QByteArray csv(const Table &table, QChar separator);
// ';' where the locale writes decimals with a comma (as spreadsheets there expect), else ','.
QChar csvSeparatorFor(const QLocale &locale);

// A cell as it is written: a text that could start a formula gets its leading
// apostrophe; a number column's value is kept when it is a whole number (or empty), and
// treated as a text otherwise.
QString cellForSpreadsheet(const QString &value, ColumnKind kind);

} // namespace TableText
