#pragma once
// A table of texts (a header line, then the rows) written out for other programs: as the
// tab-separated text spreadsheets paste, or as a CSV file (RFC 4180: fields quoted when
// they hold the separator, a quote or a line break, quotes doubled, lines ended by CR LF;
// UTF-8 with a byte-order mark, which spreadsheets take as the file's encoding).

#include <QByteArray>
#include <QChar>
#include <QList>
#include <QLocale>
#include <QString>
#include <QStringList>

namespace TableText
{

using Table = QList<QStringList>;

QString tabSeparated(const Table &table);
QByteArray csv(const Table &table, QChar separator);
// ';' where the locale writes decimals with a comma (as spreadsheets there expect), else ','.
QChar csvSeparatorFor(const QLocale &locale);

} // namespace TableText
