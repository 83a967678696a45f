#pragma once
// The client-side copy of an open result: a compact, typed row store.
//
// Each row is a fixed run of 32-bit cells, one per column plus one null mask: an
// integer column's cell is its value, a text column's cell is the offset of its text
// in a shared byte arena (a 16-bit length, then the UTF-8 bytes; from 65,535 bytes on,
// the 16-bit mark 0xFFFF and a 32-bit length). A row of three
// integers and two short texts costs 24 bytes plus its texts, with no per-value
// allocation. Rows are addressed by position; reading one never moves anything.
//
// A refresh builds its rows against the rows held before (buildAgainst()): a row read
// equal to the held one at its place is not stored, and no memory is taken for it; a row
// that differs is stored as its replacement. A row more or fewer, or more than a few
// replacements, stores every row as usual. An unchanged result, or one with a few rows
// changed elsewhere, thus costs a comparison, not a second copy.

#include "FieldType.h"
#include "PodBuffer.h"

#include <QString>
#include <QStringList>
#include <QVariant>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

// One value of a record as the dataset passes it around: null, qint32 or QString.
using RecordValues = std::vector<QVariant>;

class RowSnapshot
{
public:
    RowSnapshot() = default;
    explicit RowSnapshot(std::vector<TFieldType> columnTypes);

    int columnCount() const { return static_cast<int>(m_types.size()); }
    // Each column's name as the result read into it spelled it (the server's own
    // spelling); set by the loader, empty for rows built otherwise.
    const QStringList &columnNames() const { return m_names; }
    void setColumnNames(QStringList names) { m_names = std::move(names); }
    TFieldType columnType(int column) const { return m_types[column]; }
    int rowCount() const { return m_stride ? static_cast<int>(m_cells.size() / m_stride) : 0; }
    bool isEmpty() const { return m_cells.empty(); }

    bool isNull(int row, int column) const { return (nullMask(row) >> column) & 1u; }
    std::int32_t intValue(int row, int column) const // 0 when null
    {
        if (isNull(row, column) || m_types[column] != TFieldType::Integer)
            return 0;
        return static_cast<std::int32_t>(cell(row, column));
    }
    std::string_view textBytes(int row, int column) const; // UTF-8; empty when null
    QString textValue(int row, int column) const;
    QVariant value(int row, int column) const; // null, qint32 or QString
    RecordValues row(int row) const;

    // Building and changing. Text values are stored as UTF-8, of any length (the
    // result's texts together up to 4 GB, beyond which EDatabaseError is thrown).
    void reserve(std::size_t rows);
    void appendRow(const RecordValues &values);
    void insertRow(int position, const RecordValues &values);
    void setRow(int row, const RecordValues &values);
    void removeRow(int row);
    void clear();
    void shrinkToFit();

    // Building against `earlier` (see above), which has the same column types (otherwise
    // the rows are built as usual). Before the first row.
    void buildAgainst(std::shared_ptr<const RowSnapshot> earlier);
    // Ends building: settles the last row and gives back unused capacity.
    void endRows();
    // After endRows(): the rows read are those of `earlier`, but for the rows that
    // replacedRows() names (ascending), whose values are this snapshot's rows, in order.
    bool builtOnEarlier() const { return m_earlier != nullptr; }
    const std::vector<int> &replacedRows() const { return m_replaced; }
    // After endRows(): holds every row read itself (no longer builtOnEarlier()).
    void storeEveryRow();

    // Fast path for loaders: start a row (every cell null), set each cell once, in any
    // order; then endRows().
    void beginRow()
    {
        if (m_earlier && matchNextRow())
            return;
        startRow();
    }
    void setNull(int column)
    {
        if (m_earlier && matchesNull(column))
            return;
        m_cells[m_cells.size() - m_stride + column] = 0;
        m_cells.back() |= 1u << column;
    }
    void setInt(int column, std::int32_t value)
    {
        if (m_earlier && matchesInt(column, value))
            return;
        m_cells[m_cells.size() - m_stride + column] = static_cast<std::uint32_t>(value);
        m_cells.back() &= ~(1u << column);
    }
    void setText(int column, std::string_view utf8)
    {
        if (m_earlier && matchesText(column, utf8))
            return;
        m_cells[m_cells.size() - m_stride + column] = textOffset(column, utf8);
        m_cells.back() &= ~(1u << column);
    }
    // Appends a copy of `row` of `other`, which has the same column types.
    void appendRowFrom(const RowSnapshot &other, int row);

    // Bytes held (cells and arena), for the benchmark.
    std::size_t memoryBytes() const;

private:
    void startRow()
    {
        std::uint32_t *row = m_cells.grow(m_stride);
        std::memset(row, 0, (m_stride - 1) * sizeof(std::uint32_t));
        row[m_stride - 1] = m_allNull;
    }
    std::uint32_t nullMask(int row) const { return cell(row, static_cast<int>(m_stride - 1)); }
    std::uint32_t &cell(int row, int column) { return m_cells[std::size_t(row) * m_stride + column]; }
    std::uint32_t cell(int row, int column) const { return m_cells[std::size_t(row) * m_stride + column]; }
    static constexpr std::uint16_t kLongText = 0xFFFF; // a 32-bit length follows
    std::string_view storedText(std::uint32_t offset) const;
    std::uint32_t storeText(std::string_view utf8);
    std::uint32_t textOffset(int column, std::string_view utf8); // shares the text above when equal
    void writeRow(std::size_t firstCell, const RecordValues &values);

    // Building against the earlier rows: each returns true while the row read so far
    // equals the earlier row at its place; on a difference, and while the row is stored
    // as a replacement, false: the caller stores the value as usual.
    bool matchNextRow(); // false: building goes on as usual
    bool matchesNull(int column);
    bool matchesInt(int column, std::int32_t value);
    bool matchesText(int column, std::string_view utf8);
    bool closeMatchedRow(); // false: building goes on as usual
    void differs();
    void copySeenValues(const RowSnapshot &from, int row);
    void stopMatching();

    std::vector<TFieldType> m_types;
    QStringList m_names;
    std::size_t m_stride = 0;         // cells per row: columns + null mask
    std::uint32_t m_allNull = 0;      // a null mask with every column's bit set
    PodBuffer<std::uint32_t> m_cells; // rows one after another
    PodBuffer<char> m_arena;          // texts: length + bytes
    // Per column, the arena offset of the last text stored by setText(): a text equal to
    // the one above it in the same column shares its bytes (the arena is append-only).
    std::vector<std::uint32_t> m_lastText;

    // While building against earlier rows: those rows, how many of them the rows read
    // passed, the ones replaced, and, for the row being read, the columns it set with
    // equal values, or that it is stored as a replacement.
    std::shared_ptr<const RowSnapshot> m_earlier;
    int m_matched = 0;
    std::vector<int> m_replaced;
    bool m_rowOpen = false;
    bool m_storing = false;
    std::uint32_t m_seen = 0;
};
