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

// Refuses a result whose rows take more memory than the request allows; called by the
// loaders after each row, so that an endless stream of rows ends there.
void checkMemory(const RowSnapshot &rows, const LoadRequest &request);

// The snapshot's column types, in the request's order.
std::vector<TFieldType> columnTypes(const LoadRequest &request);
// The empty snapshot a loader reads the request's rows into (against its earlier rows).
RowSnapshot rowsFor(const LoadRequest &request);

// For each requested column, the index of the result column of the same name.
std::vector<int> mapColumns(const LoadRequest &request, const QStringList &resultColumns);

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
