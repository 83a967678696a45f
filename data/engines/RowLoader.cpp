/*
 * Provides helpers that every row loader shares. They estimate and bound the memory a result
 * takes, build the snapshot for a request's column types, and find each requested column in the
 * result's columns. They also turn cell values into 32-bit integers. Each refusal throws
 * ELoadRefused with a message naming the bound or the column.
 */
#include "RowLoader.h"

#include <QCoreApplication>
#include <cmath>
#include <initializer_list>
#include <limits>

namespace rowload
{

void checkMemory(const RowSnapshot &rows, std::size_t moreBytes, const LoadRequest &request)
{
    const std::size_t held = rows.memoryBytes();
    // A bound of 0 means no limit. The subtraction form avoids overflow: with a 64 MB bound and 60
    // MB held, 5 MB more is refused because 5 MB > 4 MB.
    if (request.memoryLimitBytes == 0 ||
        (held <= request.memoryLimitBytes && moreBytes <= request.memoryLimitBytes - held))
        return;
    // The bound is shown in whole MB: 67108864 >> 20 is 64.
    throw ELoadRefused(
        QCoreApplication::translate("RowLoader",
                                    "The result takes more than %1 MB of memory, the bound that the setting "
                                    "result_memory_mb sets; it was not read, and nothing was changed. Narrow "
                                    "the search, or raise the setting")
            .arg(request.memoryLimitBytes >> 20));
}

std::size_t rowCellBytes(const RowSnapshot &rows)
{
    // One 32-bit slot per column plus one more per row; 10 columns cost 44 bytes.
    return (static_cast<std::size_t>(rows.columnCount()) + 1) * sizeof(std::uint32_t);
}

std::size_t textCost(std::size_t utf8Bytes)
{
    constexpr std::size_t lengthHeader = sizeof(std::uint16_t) + sizeof(std::uint32_t);
    constexpr std::size_t bytesPerByte = 4; // the library's copy, the snapshot's, two for UTF-16
    if (utf8Bytes > (std::numeric_limits<std::size_t>::max() - lengthHeader) / bytesPerByte)
        return std::numeric_limits<std::size_t>::max();
    // A 6-byte header plus four bytes per UTF-8 byte, so 10 bytes cost 46. A size whose product
    // would overflow saturates at the largest size_t instead of wrapping.
    return lengthHeader + utf8Bytes * bytesPerByte;
}

std::vector<TFieldType> columnTypes(const LoadRequest &request)
{
    std::vector<TFieldType> types;
    types.reserve(request.columns.size());
    for (const ColumnDef &column : request.columns)
        types.push_back(column.type);
    return types;
}

RowSnapshot rowsFor(const LoadRequest &request)
{
    RowSnapshot rows(columnTypes(request));
    rows.buildAgainst(request.earlierRows);
    return rows;
}

std::vector<int> mapColumns(const LoadRequest &request, const QStringList &resultColumns, RowSnapshot &rows)
{
    std::vector<int> map;
    map.reserve(request.columns.size());
    for (const ColumnDef &column : request.columns) {
        // map.size() equals this column's position, so an unnamed column takes the result column
        // at the same place. With too few result columns, the empty name goes through the lookup
        // below.
        if (column.name.isEmpty() && int(map.size()) < resultColumns.size()) {
            map.push_back(int(map.size())); // no name: the result's column at the same place
            continue;
        }
        int found = -1;
        // Names match regardless of case, and the first match wins, so duplicate result names
        // yield the earlier column.
        for (int i = 0; i < resultColumns.size() && found < 0; ++i)
            if (resultColumns[i].compare(column.name, Qt::CaseInsensitive) == 0)
                found = i;
        if (found < 0)
            throw ELoadRefused(QStringLiteral("Field '%1' not found").arg(column.name));
        map.push_back(found);
    }
    QStringList names;
    for (const int column : map)
        names << resultColumns[column];
    // The snapshot keeps the result's spelling: a request for 'id' against a result column 'ID'
    // stores 'ID'.
    rows.setColumnNames(std::move(names));
    return map;
}

std::int32_t integerFrom(std::int64_t value, const QString &column)
{
    // Range is checked in 64 bits before narrowing: 3000000000 is refused, and -2147483648 passes.
    if (value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::int32_t>::max())
        throw ELoadRefused(
            QCoreApplication::translate("RowLoader",
                                        "Column '%1' holds the value %2, which does not fit a 32-bit integer")
                .arg(column)
                .arg(value));
    return static_cast<std::int32_t>(value);
}

std::int32_t integerFrom(double value, const QString &column)
{
    // Only finite, whole values within int32 range pass: 42.0 passes, while 42.5, NaN and 3e9 are
    // refused.
    if (!std::isfinite(value) || std::trunc(value) != value ||
        value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::int32_t>::max())
        throw ELoadRefused(QCoreApplication::translate(
                               "RowLoader", "Column '%1' holds the value %2, which is not a 32-bit integer")
                               .arg(column)
                               .arg(value));
    return static_cast<std::int32_t>(value);
}

std::int32_t integerFromText(QStringView text, const QString &column)
{
    // The server's own decimal notation: an optional sign and digits, nothing else.
    bool ok = false;
    const qlonglong value = text.toLongLong(&ok, 10);
    // The ends are checked here so that text with surrounding spaces is refused: ' 42' fails,
    // '-42' passes.
    const bool plain = !text.isEmpty() && !text.front().isSpace() && !text.back().isSpace();
    if (!ok || !plain)
        throw ELoadRefused(
            QCoreApplication::translate("RowLoader", "Column '%1' holds '%2', which is not an integer")
                .arg(column, text.toString()));
    return integerFrom(static_cast<std::int64_t>(value), column);
}

} // namespace rowload
