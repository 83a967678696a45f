/*
 * Reads an executed statement's result into a RowSnapshot. The code first describes each result
 * column and chooses how its values are fetched. Next it maps each requested column to a result
 * column and orders those reads by result column. It then fetches row after row, taking each cell
 * with SQLGetData. The snapshot's memory bound is checked before each row starts and before each
 * text grows or is stored.
 */
#include "OdbcRows.h"

#include "RowLoader.h"

#include <QCoreApplication>
#include <QStringList>
#include <QVariant>
#include <algorithm>

namespace
{

// How a result column's values are fetched.
enum class CellKind {
    Integer, // SQL_C_SBIGINT
    Real,    // SQL_C_DOUBLE
    Text,    // SQL_C_WCHAR
};

struct ResultColumn {
    QString name;
    CellKind kind = CellKind::Text;
};

// An unsigned BIGINT may exceed the signed 64-bit range, so it is fetched as text. DECIMAL and
// NUMERIC values are fetched as doubles.
CellKind cellKind(SQLSMALLINT sqlType, bool isUnsigned)
{
    switch (sqlType) {
    case SQL_BIT:
    case SQL_TINYINT:
    case SQL_SMALLINT:
    case SQL_INTEGER:
        return CellKind::Integer;
    case SQL_BIGINT:
        return isUnsigned ? CellKind::Text : CellKind::Integer; // above 2^63: checked as text
    case SQL_REAL:
    case SQL_FLOAT:
    case SQL_DOUBLE:
    case SQL_DECIMAL:
    case SQL_NUMERIC:
        return CellKind::Real;
    default:
        return CellKind::Text;
    }
}

std::vector<ResultColumn> resultColumns(const OdbcStatement &statement)
{
    SQLSMALLINT count = 0;
    if (!SQL_SUCCEEDED(SQLNumResultCols(statement.get(), &count)))
        statement.fail();
    // A statement with no columns, such as an UPDATE, is refused here, before any reader is built.
    if (count <= 0)
        throw EDatabaseError(
            QCoreApplication::translate("OdbcEngine", "The statement returns no rows to show"));
    std::vector<ResultColumn> columns(std::size_t(count), ResultColumn{});
    for (SQLUSMALLINT i = 1; i <= SQLUSMALLINT(count); ++i) {
        SQLWCHAR name[256] = {};
        SQLSMALLINT nameLength = 0;
        SQLSMALLINT type = 0;
        SQLULEN size = 0;
        SQLSMALLINT digits = 0;
        SQLSMALLINT nullable = 0;
        if (!SQL_SUCCEEDED(SQLDescribeColW(statement.get(), i, name, SQLSMALLINT(std::size(name)),
                                           &nameLength, &type, &size, &digits, &nullable)))
            statement.fail();
        SQLLEN isUnsigned = SQL_FALSE;
        // The return value is not checked. When the call fails, isUnsigned keeps SQL_FALSE and the
        // column is treated as signed.
        SQLColAttributeW(statement.get(), i, SQL_DESC_UNSIGNED, nullptr, 0, nullptr, &isUnsigned);
        // The length may exceed the buffer when the driver truncates the name, so it is clamped to
        // at most 255 characters.
        const auto shown = std::clamp<qsizetype>(nameLength, 0, qsizetype(std::size(name)) - 1);
        ResultColumn &column = columns[i - 1U];
        column.name = QString::fromUtf16(reinterpret_cast<const char16_t *>(name), shown);
        column.kind = cellKind(type, isUnsigned == SQL_TRUE);
    }
    return columns;
}

// Reads the cells of one row, in the order of the result's columns (the order every
// driver allows for SQLGetData), and stores each in the snapshot's row.
class RowReader
{
public:
    RowReader(const OdbcStatement &statement, const LoadRequest &request, std::vector<ResultColumn> columns,
              RowSnapshot &rows)
        : m_statement(statement), m_request(request), m_columns(std::move(columns)), m_rows(rows),
          m_text(1024)
    {
        QStringList names;
        for (const ResultColumn &column : m_columns)
            names << column.name;
        // Each entry of map, indexed by snapshot column, names the result column that feeds it.
        const std::vector<int> map = rowload::mapColumns(request, names, rows);
        for (std::size_t c = 0; c < map.size(); ++c)
            m_reads.push_back({map[c], int(c)});
        // A stable sort puts the reads in ascending result-column order, which SQLGetData
        // requires. Two snapshot columns fed by the same result column stay next to each other in
        // snapshot order.
        std::stable_sort(m_reads.begin(), m_reads.end(),
                         [](const Read &a, const Read &b) { return a.resultColumn < b.resultColumn; });
    }

    void readRow(RowSnapshot &rows)
    {
        // A column fetched once serves every snapshot column mapped to it, because SQLGetData
        // cannot read the same column twice in a row.
        int fetched = -1; // the result column whose value m_* hold
        for (const Read &read : m_reads) {
            if (read.resultColumn != fetched) {
                fetch(read.resultColumn);
                fetched = read.resultColumn;
            }
            // A NULL value stores nothing, so that cell keeps whatever the snapshot gives an unset
            // cell.
            if (!m_null)
                store(rows, read.snapshotColumn);
        }
    }

private:
    struct Read {
        int resultColumn;
        int snapshotColumn;
    };

    void check(SQLRETURN rc) const
    {
        if (!SQL_SUCCEEDED(rc))
            m_statement.fail();
    }

    void fetch(int resultColumn)
    {
        m_kind = m_columns[std::size_t(resultColumn)].kind;
        const auto number = SQLUSMALLINT(resultColumn + 1);
        SQLLEN indicator = 0;
        if (m_kind == CellKind::Integer) {
            check(SQLGetData(m_statement.get(), number, SQL_C_SBIGINT, &m_integer, 0, &indicator));
        } else if (m_kind == CellKind::Real) {
            check(SQLGetData(m_statement.get(), number, SQL_C_DOUBLE, &m_real, 0, &indicator));
        } else {
            fetchText(number, indicator);
        }
        // The indicator is SQL_NULL_DATA only for a NULL. Otherwise it holds a length, which
        // fetchText interprets.
        m_null = indicator == SQL_NULL_DATA;
    }

    // A text of any length: read in pieces until the driver has handed over all of it.
    void fetchText(SQLUSMALLINT number, SQLLEN &indicator)
    {
        std::size_t used = 0; // characters read so far
        for (;;) {
            // The room is counted in characters and passed as bytes. It includes the slot for the
            // terminating null.
            const std::size_t room = m_text.size() - used;
            const SQLRETURN rc = SQLGetData(m_statement.get(), number, SQL_C_WCHAR, m_text.data() + used,
                                            SQLLEN(room * sizeof(SQLWCHAR)), &indicator);
            // SQL_NO_DATA means the driver has nothing more to give for this column.
            if (rc == SQL_NO_DATA)
                break;
            check(rc);
            if (indicator == SQL_NULL_DATA)
                break;
            // The indicator reports the bytes still left before this call, so fewer bytes than the
            // room means the piece ended the text. For example, a buffer of 1024 characters and a
            // text of 3000 characters: the first call reports 6000 bytes, which is 2048 or more,
            // so the piece is partial; used becomes 1023 and the buffer grows by 3001 to 4025. The
            // second call reports 3954 bytes, less than the 3002 characters of room (6004 bytes),
            // so used ends at 3000.
            const bool whole = indicator != SQL_NO_TOTAL && std::size_t(indicator) < room * sizeof(SQLWCHAR);
            if (whole) {
                used += std::size_t(indicator) / sizeof(SQLWCHAR);
                break;
            }
            used += room - 1; // the piece ends with its terminating null
            // When the driver cannot give the total, the buffer doubles.
            const std::size_t rest =
                indicator == SQL_NO_TOTAL ? m_text.size() : std::size_t(indicator) / sizeof(SQLWCHAR) + 1;
            // A text that would not fit the bound is refused before its buffer grows for it.
            rowload::checkMemory(m_rows, rowload::textCost(used + rest), m_request);
            // The buffer only ever grows and is kept for later cells and rows. The max guards
            // against growing by zero.
            m_text.resize(m_text.size() + std::max(rest, std::size_t(1)));
        }
        m_textLength = used;
    }

    QStringView text() const
    {
        // The view points into the shared buffer, so it is only valid until the next text fetch.
        return QStringView(reinterpret_cast<const char16_t *>(m_text.data()), qsizetype(m_textLength));
    }

    void store(RowSnapshot &rows, int column)
    {
        // The column's declared type decides what is stored; the fetched kind only decides how the
        // value is converted.
        const ColumnDef &def = m_request.columns[std::size_t(column)];
        if (def.type == TFieldType::Integer) {
            rows.setInt(column, integerCell(def.name));
            return;
        }
        QByteArray utf8;
        if (m_kind == CellKind::Integer)
            utf8 = QByteArray::number(qlonglong(m_integer));
        else if (m_kind == CellKind::Real)
            utf8 = QVariant(m_real).toString().toUtf8(); // the shortest form that reads back the same
        else
            utf8 = text().toUtf8();
        rowload::checkMemory(rows, rowload::textCost(std::size_t(utf8.size())), m_request);
        rows.setText(column, std::string_view(utf8.constData(), std::size_t(utf8.size())));
    }

    // Each conversion goes through the rowload helpers with the column's name, which receive the
    // integer, real or text form as it was fetched.
    std::int32_t integerCell(const QString &name) const
    {
        switch (m_kind) {
        case CellKind::Integer:
            return rowload::integerFrom(std::int64_t(m_integer), name);
        case CellKind::Real:
            return rowload::integerFrom(m_real, name);
        default:
            return rowload::integerFromText(text(), name);
        }
    }

    const OdbcStatement &m_statement;
    const LoadRequest &m_request;
    std::vector<ResultColumn> m_columns;
    // This is a const view of the same snapshot that readRow fills. fetchText uses it to check the
    // memory bound while a text grows.
    const RowSnapshot &m_rows;
    std::vector<Read> m_reads; // by result column
    // The value fetched last.
    CellKind m_kind = CellKind::Text;
    bool m_null = true;
    SQLBIGINT m_integer = 0;
    double m_real = 0;
    std::vector<SQLWCHAR> m_text;
    std::size_t m_textLength = 0;
};

} // namespace

RowSnapshot readOdbcRows(const OdbcStatement &statement, const LoadRequest &request)
{
    RowSnapshot rows = rowload::rowsFor(request);
    RowReader reader(statement, request, resultColumns(statement), rows);
    for (;;) {
        const SQLRETURN rc = SQLFetch(statement.get());
        if (rc == SQL_NO_DATA)
            break;
        if (!SQL_SUCCEEDED(rc))
            statement.fail();
        // The bound is checked before a row is begun, so a result that would not fit is refused
        // before any of its cells are stored.
        rowload::checkMemory(rows, rowload::rowCellBytes(rows), request);
        rows.beginRow();
        reader.readRow(rows);
    }
    rows.endRows();
    return rows;
}
