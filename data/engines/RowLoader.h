#pragma once
// Reading a query's result into a RowSnapshot, one loader per kind of connection, all
// with the same behaviour: the statement runs with its positional parameters, each
// requested column is taken from the result column of the same name (letter case
// ignored), and every value must fit its column's type.

#include "Commands.h"
#include "RowSnapshot.h"

#include <QByteArrayView>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <vector>

// The pieces the loaders share.
namespace rowload
{

// Refuses a result whose rows would take more memory than the request allows once
// `moreBytes` more are kept: called by the loaders before each row is kept (the first,
// the last and a single one alike) with what the row costs, so that an endless stream of
// rows and a single huge value both end there, before the value is copied.
void checkMemory(const RowSnapshot &rows, std::size_t moreBytes, const LoadRequest &request);

// What keeping one row of `rows` costs besides its texts: its cells.
std::size_t rowCellBytes(const RowSnapshot &rows);
// What a text value of `utf8Bytes` costs the desk: its bytes as the server's library
// hands them over, as the snapshot keeps them, and as the two-byte characters of the text
// a form shows; four bytes for each byte.
std::size_t textCost(std::size_t utf8Bytes);

// The snapshot's column types, in the request's order.
std::vector<TFieldType> columnTypes(const LoadRequest &request);
// The empty snapshot a loader reads the request's rows into (against its earlier rows).
RowSnapshot rowsFor(const LoadRequest &request);

// For each requested column, the index of the result column of the same name; gives
// `rows` those columns' names as the result spells them.
std::vector<int> mapColumns(const LoadRequest &request, const QStringList &resultColumns, RowSnapshot &rows);

// Checked conversions of a server's value for an integer column.
std::int32_t integerFrom(std::int64_t value, const QString &column);
std::int32_t integerFrom(double value, const QString &column);
std::int32_t integerFromText(QStringView text, const QString &column);

// Texts of a SQLite register that are not UTF-8 (a legacy import), read as Windows-1252,
// the register's alphabet: each text as shown, with the bytes the file holds.
using LegacyTexts = QHash<QString, QByteArray>;
// Bytes as Windows-1252 (its five unassigned bytes as the C1 controls of the same code).
QString fromWindows1252(QByteArrayView bytes);

} // namespace rowload
