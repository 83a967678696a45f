// Loader for SQLite connections: reads the result straight into the snapshot, without a
// QVariant per value.

#include "SqliteRowLoader.h"

#include "SqliteStatement.h"

#include <QCoreApplication>
#include <sqlite3.h>

namespace
{

// Result column names in result order, passed with the request to mapColumns, which turns them
// into the result index of each requested column.
QStringList resultColumns(sqlite3_stmt *statement)
{
    QStringList names;
    const int count = sqlite3_column_count(statement);
    for (int i = 0; i < count; ++i)
        names << QString::fromUtf8(sqlite3_column_name(statement, i));
    return names;
}

// One value of the current row, read through a single call into the statement.
std::int32_t readInteger(sqlite3_value *value, int type, const QString &column)
{
    // Reached from the loop only for a value that is not an SQLite integer. A float goes to
    // integerFrom as a double, and text or a blob is read as UTF-8 and parsed by integerFromText;
    // the column name travels with it.
    switch (type) {
    case SQLITE_INTEGER:
        return rowload::integerFrom(static_cast<std::int64_t>(sqlite3_value_int64(value)), column);
    case SQLITE_FLOAT:
        return rowload::integerFrom(sqlite3_value_double(value), column);
    default: {
        const auto *text = reinterpret_cast<const char *>(sqlite3_value_text(value));
        // The byte count is read after sqlite3_value_text, so it is the length of the UTF-8 form
        // that was just produced.
        const int bytes = sqlite3_value_bytes(value);
        return rowload::integerFromText(QString::fromUtf8(text, bytes), column);
    }
    }
}

// What keeping the current row costs: its cells and its texts' lengths, read before any
// of them is copied.
std::size_t rowCost(sqlite3_stmt *statement, const std::vector<int> &map,
                    const std::vector<TFieldType> &types, const RowSnapshot &rows)
{
    // Starts from the fixed size of one row's cells and adds textCost for the byte length of each
    // non-null String cell, so text that will be kept is counted before it is copied.
    std::size_t cost = rowload::rowCellBytes(rows);
    for (std::size_t c = 0; c < map.size(); ++c) {
        if (types[c] != TFieldType::String)
            continue;
        sqlite3_value *value = sqlite3_column_value(statement, map[c]);
        if (sqlite3_value_type(value) != SQLITE_NULL)
            cost += rowload::textCost(static_cast<std::size_t>(sqlite3_value_bytes(value)));
    }
    return cost;
}

} // namespace

namespace rowload
{

QString fromWindows1252(QByteArrayView bytes)
{
    // Characters for the bytes 0x80 to 0x9F, indexed by byte minus 0x80. Every other byte becomes
    // the code point of the same value, so 0x41 gives 'A' and 0xE9 gives U+00E9.
    static const char16_t high[32] = {
        0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
        0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
        0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
    };
    // One QChar per byte, so the result has exactly as many characters as there are bytes, and
    // every one of them is written below.
    QString text(bytes.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        text[i] = QChar(byte >= 0x80 && byte < 0xA0 ? high[byte - 0x80] : char16_t(byte));
    }
    return text;
}

RowSnapshot loadWithSqlite(sqlite3 *db, const LoadRequest &request, LegacyTexts *legacy)
{
    // Only the first statement of the text is prepared and run. Text after it is ignored. The
    // statement is finalized when this function leaves, whether it returns or throws.
    const SqliteStatement statement(db, request.sql, request.values, SqliteStatement::Rest::Ignored);
    sqlite3_stmt *st = statement.get();
    // A statement with no result columns is refused before it is ever stepped, so a write sent
    // here is never run.
    if (sqlite3_column_count(st) == 0)
        throw EDatabaseError(
            QCoreApplication::translate("SqliteRowLoader", "The statement returns no rows to show"));
    RowSnapshot rows = rowsFor(request);
    // For each requested column c, map[c] is its position in the result and types[c] is its type.
    // map's size sets how many cells each row has.
    const std::vector<int> map = mapColumns(request, resultColumns(st), rows);
    const std::vector<TFieldType> types = columnTypes(request);
    const int columns = static_cast<int>(map.size());

    int rc = SQLITE_ROW;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        // The memory check sees the current row's cost before beginRow and before any cell is
        // copied, so a refused row never enters the snapshot.
        rowload::checkMemory(rows, rowCost(st, map, types, rows), request);
        rows.beginRow();
        for (int c = 0; c < columns; ++c) {
            // The statement is used by this thread alone, so its values are read directly.
            sqlite3_value *value = sqlite3_column_value(st, map[c]);
            const int type = sqlite3_value_type(value);
            if (type == SQLITE_NULL)
                continue; // cells start null
            if (types[c] == TFieldType::Integer) {
                // The value fits in 32 bits only if it survives the cast. For example, 5000000000
                // casts to 705032704, which differs from the original, so it goes through
                // integerFrom with the column name.
                if (type == SQLITE_INTEGER) {
                    const sqlite3_int64 wide = sqlite3_value_int64(value);
                    rows.setInt(c, wide == static_cast<std::int32_t>(wide)
                                       ? static_cast<std::int32_t>(wide)
                                       : rowload::integerFrom(static_cast<std::int64_t>(wide),
                                                              request.columns[c].name));
                } else {
                    rows.setInt(c, readInteger(value, type, request.columns[c].name));
                }
            } else {
                const auto *text = reinterpret_cast<const char *>(sqlite3_value_text(value));
                const int bytes = sqlite3_value_bytes(value);
                // A null pointer is replaced by an empty text, and the view then uses the byte
                // count read above.
                const QByteArrayView stored(text ? text : "", bytes);
                // Valid UTF-8 is handed to setText as it stands, straight from the statement's
                // buffer.
                if (stored.isValidUtf8()) {
                    rows.setText(c, std::string_view(stored.data(), static_cast<std::size_t>(bytes)));
                    continue;
                }
                // Bytes that are not UTF-8 are decoded byte by byte as Windows-1252 and stored as
                // UTF-8. The legacy map keeps the shown text with the original bytes, so that
                // SqliteWriteDialect can later find the row by the bytes the file holds.
                const QString shown = fromWindows1252(stored);
                const QByteArray utf8 = shown.toUtf8();
                rows.setText(c, std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
                if (legacy)
                    legacy->insert(shown, stored.toByteArray());
            }
        }
    }
    // Stepping stopped on an error instead of the end of the rows. throwSqliteError names a lock
    // held elsewhere separately from other errors.
    if (rc != SQLITE_DONE)
        throwSqliteError(db);
    rows.endRows();
    return rows;
}

} // namespace rowload
