/*
 * Converts libpq text-format results into a RowSnapshot. take() maps the columns on the first
 * result it sees, then appends each of its rows; finish() ends the rows and moves the snapshot
 * out. Each cell is converted by the server's column type and the snapshot column's type: integers
 * are parsed, and strings are copied or reformatted.
 */
#include "PostgresRows.h"

#include <QByteArray>
#include <charconv>

namespace
{

// Type identifiers of PostgreSQL's built-in types (pg_type.oid), for the types that need
// a conversion of their own.
enum : Oid {
    boolOid = 16,
    int8Oid = 20,
    int2Oid = 21,
    int4Oid = 23,
    oidOid = 26,
    float4Oid = 700,
    float8Oid = 701,
    numericOid = 1700,
};

std::int64_t parseWhole(const char *text, int length, const QString &column)
{
    std::int64_t value = 0;
    // from_chars must consume the whole cell: "12a" stops at 'a', so the text goes to
    // integerFromText with the column name.
    const auto [end, error] = std::from_chars(text, text + length, value);
    if (error != std::errc() || end != text + length)
        return rowload::integerFromText(QString::fromUtf8(text, length), column); // refuses with the text
    return value;
}

// The value of an integer column from a cell in text format.
std::int32_t integerCell(Oid type, const char *text, int length, const QString &column)
{
    switch (type) {
    case int2Oid:
    case int4Oid:
    case int8Oid:
    case oidOid: {
        const std::int64_t value = parseWhole(text, length, column);
        // Values that survive the narrowing unchanged are kept; 3000000000 does not fit in 32 bits
        // and goes to rowload::integerFrom with its 64-bit value.
        return value == static_cast<std::int32_t>(value) ? static_cast<std::int32_t>(value)
                                                         : rowload::integerFrom(value, column);
    }
    case boolOid:
        // Only the first character is read: "t" gives 1, and "f" or an empty cell gives 0.
        return length > 0 && text[0] == 't' ? 1 : 0;
    case float4Oid:
    case float8Oid:
    case numericOid: {
        bool ok = false;
        // fromRawData wraps the cell without copying it; "1.5" becomes 1.5 and then goes to
        // integerFrom(double).
        const double value = QByteArray::fromRawData(text, length).toDouble(&ok);
        if (!ok)
            return rowload::integerFromText(QString::fromUtf8(text, length), column);
        return rowload::integerFrom(value, column);
    }
    default:
        return rowload::integerFromText(QString::fromUtf8(text, length), column);
    }
}

// The text of a string column from a cell in text format: a boolean as "true" or
// "false", a floating-point or numeric value as Qt writes a double, any other type as the
// server wrote it.
void textCell(RowSnapshot &rows, int column, Oid type, const char *text, int length)
{
    switch (type) {
    case boolOid:
        rows.setText(column, length > 0 && text[0] == 't' ? "true" : "false");
        return;
    case float4Oid:
    case float8Oid:
    case numericOid: {
        // Reformatted through a double, so numeric "1.50" is shown as "1.5".
        const QByteArray shown =
            QVariant(QByteArray::fromRawData(text, length).toDouble()).toString().toUtf8();
        rows.setText(column, std::string_view(shown.constData(), static_cast<std::size_t>(shown.size())));
        return;
    }
    default:
        rows.setText(column, std::string_view(text, static_cast<std::size_t>(length)));
        return;
    }
}

} // namespace

PostgresRows::PostgresRows(const LoadRequest &request) : m_request(request), m_rows(rowload::rowsFor(request))
{
}

void PostgresRows::take(const PGresult *result)
{
    // Mapped once per statement; the later rows or chunks of the same statement share the first
    // result's layout.
    if (!m_mapped)
        mapColumns(result);
    const int rows = PQntuples(result);
    for (int row = 0; row < rows; ++row)
        appendRow(result, row);
}

RowSnapshot PostgresRows::finish()
{
    m_rows.endRows();
    return std::move(m_rows);
}

void PostgresRows::mapColumns(const PGresult *result)
{
    QStringList names;
    const int count = PQnfields(result);
    for (int i = 0; i < count; ++i)
        names << QString::fromUtf8(PQfname(result, i));
    // For each requested column c, map[c] is the index of the result column it is read from.
    const std::vector<int> map = rowload::mapColumns(m_request, names, m_rows);
    m_readers.reserve(map.size());
    for (std::size_t c = 0; c < map.size(); ++c)
        m_readers.push_back({map[c], PQftype(result, map[c]), m_request.columns[c].type});
    m_mapped = true;
}

void PostgresRows::appendRow(const PGresult *result, int row)
{
    const int columns = static_cast<int>(m_readers.size());
    // The row's cost is the snapshot's base cell bytes plus the text cost of each non-null string
    // cell, checked before beginRow() so that a row over the limit is refused before any of it is
    // added.
    std::size_t cost = rowload::rowCellBytes(m_rows);
    for (const ColumnReader &reader : m_readers)
        if (reader.target == TFieldType::String && !PQgetisnull(result, row, reader.source))
            cost += rowload::textCost(static_cast<std::size_t>(PQgetlength(result, row, reader.source)));
    rowload::checkMemory(m_rows, cost, m_request);
    m_rows.beginRow();
    for (int c = 0; c < columns; ++c) {
        const ColumnReader &reader = m_readers[c];
        if (PQgetisnull(result, row, reader.source))
            continue; // cells start null
        const char *text = PQgetvalue(result, row, reader.source);
        const int length = PQgetlength(result, row, reader.source);
        // Only Integer targets are parsed; every other target receives text.
        if (reader.target == TFieldType::Integer)
            m_rows.setInt(c, integerCell(reader.type, text, length, m_request.columns[c].name));
        else
            textCell(m_rows, c, reader.type, text, length);
    }
}
