/*
 * Implements the row store. Each row is m_stride cells in m_cells, the last one its null mask, and
 * a text cell holds an offset into the append-only arena. appendRow, insertRow and setRow write a
 * whole row through writeRow; loaders call beginRow and then setNull, setInt or setText per
 * column. While building against earlier rows those calls first try the matchNextRow and matches
 * functions, which store nothing while the row equals the earlier one at its place; differs stores
 * a replacement, and stopMatching gives up and rebuilds a full copy. endRows must follow the last
 * row so the open row is settled.
 */
#include "RowSnapshot.h"

#include "Exceptions.h"
#include "FieldType.h"

#include <QCoreApplication>
#include <cstring>
#include <limits>
#include <utility>

namespace
{

constexpr std::uint32_t kNoText = std::numeric_limits<std::uint32_t>::max();
constexpr int kMaxColumns = 32; // one bit each in the null mask

} // namespace

RowSnapshot::RowSnapshot(std::vector<TFieldType> columnTypes)
    : m_types(std::move(columnTypes)), m_stride(m_types.size() + 1), m_lastText(m_types.size(), kNoText)
{
    // The null mask has one bit per column, so a 33rd column has no bit.
    if (m_types.size() > kMaxColumns)
        throw EDatabaseError(
            QCoreApplication::translate("RowSnapshot", "A result may hold at most %1 columns")
                .arg(kMaxColumns));
    // Three columns give (1 << 3) - 1 = 0b111; with 32 columns the shift would overflow, so every
    // bit is set directly.
    m_allNull = m_types.size() == kMaxColumns ? ~0u : (1u << m_types.size()) - 1u;
}

std::string_view RowSnapshot::textBytes(int row, int column) const
{
    if (isNull(row, column) || m_types[column] != TFieldType::String)
        return {};
    return storedText(cell(row, column));
}

QString RowSnapshot::textValue(int row, int column) const
{
    const std::string_view bytes = textBytes(row, column);
    return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

QVariant RowSnapshot::value(int row, int column) const
{
    if (isNull(row, column))
        return QVariant();
    if (m_types[column] == TFieldType::Integer)
        return QVariant::fromValue<qint32>(intValue(row, column));
    return QVariant::fromValue(textValue(row, column));
}

RecordValues RowSnapshot::row(int row) const
{
    RecordValues values;
    values.reserve(m_types.size());
    for (int c = 0; c < columnCount(); ++c)
        values.push_back(value(row, c));
    return values;
}

void RowSnapshot::reserve(std::size_t rows)
{
    m_cells.reserve(rows * m_stride);
}

// A text's length is 16 bits, or, from 65,535 bytes on, that mark followed by 32 bits.
std::string_view RowSnapshot::storedText(std::uint32_t offset) const
{
    const char *at = m_arena.data() + offset;
    std::uint16_t shortLength = 0;
    std::memcpy(&shortLength, at, sizeof shortLength);
    // A 10-byte text is stored as the length 10 and its bytes; a 70,000-byte text as the 0xFFFF
    // mark, the length 70,000, then its bytes.
    if (shortLength != kLongText)
        return {at + sizeof shortLength, shortLength};
    std::uint32_t length = 0;
    std::memcpy(&length, at + sizeof shortLength, sizeof length);
    return {at + sizeof shortLength + sizeof length, length};
}

std::uint32_t RowSnapshot::storeText(std::string_view utf8)
{
    const bool isLong = utf8.size() >= kLongText;
    const std::size_t header = sizeof(std::uint16_t) + (isLong ? sizeof(std::uint32_t) : 0);
    // Keeps every offset below kNoText, so an offset can never be taken for "no text".
    if (m_arena.size() + header + utf8.size() > std::numeric_limits<std::uint32_t>::max() - 1)
        throw EDatabaseError(QCoreApplication::translate("RowSnapshot", "The result's texts exceed 4 GB"));
    // The offset is taken before growing: growing may move the arena, but offsets into it stay
    // valid.
    const auto offset = static_cast<std::uint32_t>(m_arena.size());
    char *target = m_arena.grow(header + utf8.size());
    const auto shortLength = static_cast<std::uint16_t>(isLong ? kLongText : utf8.size());
    std::memcpy(target, &shortLength, sizeof shortLength);
    if (isLong) {
        const auto length = static_cast<std::uint32_t>(utf8.size());
        std::memcpy(target + sizeof shortLength, &length, sizeof length);
    }
    if (!utf8.empty())
        std::memcpy(target + header, utf8.data(), utf8.size());
    return offset;
}

void RowSnapshot::writeRow(std::size_t firstCell, const RecordValues &values)
{
    std::uint32_t mask = 0;
    for (int c = 0; c < columnCount(); ++c) {
        // Values missing at the end of a short list leave their columns null.
        const QVariant &v = c < static_cast<int>(values.size()) ? values[c] : QVariant();
        std::uint32_t cellValue = 0;
        if (!v.isValid() || v.isNull()) {
            mask |= 1u << c;
        } else if (m_types[c] == TFieldType::Integer) {
            // The cell keeps the value's 32 bits; a negative value is read back intact by
            // intValue.
            cellValue = static_cast<std::uint32_t>(v.value<qint32>());
        } else {
            const QByteArray utf8 = v.toString().toUtf8();
            cellValue = storeText({utf8.constData(), static_cast<std::size_t>(utf8.size())});
        }
        m_cells[firstCell + c] = cellValue;
    }
    m_cells[firstCell + m_stride - 1] = mask;
}

void RowSnapshot::appendRow(const RecordValues &values)
{
    insertRow(rowCount(), values);
}

void RowSnapshot::insertRow(int position, const RecordValues &values)
{
    const std::size_t first = std::size_t(position) * m_stride;
    // On a failure the gap is removed again, so the row count is as before; texts already stored
    // stay in the arena, unreferenced.
    m_cells.insertGap(first, m_stride);
    try {
        writeRow(first, values);
    } catch (...) {
        m_cells.erase(first, m_stride);
        throw;
    }
}

void RowSnapshot::setRow(int row, const RecordValues &values)
{
    // Write into the row only once every value has been stored, so that a refused value
    // changes nothing.
    const std::size_t first = std::size_t(row) * m_stride;
    // The row's cells as they were, put back if storing a value throws partway.
    const std::vector<std::uint32_t> old(m_cells.data() + first, m_cells.data() + first + m_stride);
    try {
        writeRow(first, values);
    } catch (...) {
        std::memcpy(m_cells.data() + first, old.data(), m_stride * sizeof(std::uint32_t));
        throw;
    }
}

void RowSnapshot::removeRow(int row)
{
    // The row's texts stay in the arena; only its cells go.
    m_cells.erase(std::size_t(row) * m_stride, m_stride);
}

void RowSnapshot::clear()
{
    m_cells.release();
    m_arena.release();
    m_earlier.reset();
    m_replaced.clear();
    m_rowOpen = m_storing = false;
    std::fill(m_lastText.begin(), m_lastText.end(), kNoText);
}

void RowSnapshot::shrinkToFit()
{
    m_cells.shrinkToFit();
    m_arena.shrinkToFit();
}

std::uint32_t RowSnapshot::textOffset(int column, std::string_view utf8)
{
    std::uint32_t &last = m_lastText[column];
    // Only the text just before in the same column is shared: "a", "b", "a" stores "a" twice.
    if (last != kNoText && storedText(last) == utf8)
        return last;
    last = storeText(utf8);
    return last;
}

void RowSnapshot::appendRowFrom(const RowSnapshot &other, int row)
{
    beginRow();
    for (int c = 0; c < columnCount(); ++c) {
        if (other.isNull(row, c))
            continue;
        if (m_types[c] == TFieldType::Integer)
            setInt(c, other.intValue(row, c));
        else
            setText(c, other.textBytes(row, c));
    }
}

void RowSnapshot::buildAgainst(std::shared_ptr<const RowSnapshot> earlier)
{
    // Otherwise the call is ignored and rows are built as usual; matching also needs an empty
    // snapshot so that row positions line up with the earlier rows.
    if (earlier && earlier->m_types == m_types && isEmpty()) {
        m_earlier = std::move(earlier);
        m_matched = 0;
        m_rowOpen = m_storing = false;
        m_replaced.clear();
    }
}

void RowSnapshot::endRows()
{
    if (m_earlier && m_rowOpen)
        closeMatchedRow();
    // Fewer rows read than earlier: the missing ones must not be taken from the earlier rows, so
    // every row read is stored.
    if (m_earlier && m_matched != m_earlier->rowCount())
        stopMatching(); // fewer rows than before
    shrinkToFit();
}

void RowSnapshot::storeEveryRow()
{
    if (m_earlier)
        stopMatching();
}

bool RowSnapshot::matchNextRow()
{
    // Settles the row before; if that ended matching, the caller starts a stored row instead.
    if (m_rowOpen && !closeMatchedRow())
        return false;
    if (m_matched == m_earlier->rowCount()) {
        stopMatching(); // a row more than before
        return false;
    }
    m_rowOpen = true;
    m_seen = 0;
    return true;
}

bool RowSnapshot::closeMatchedRow()
{
    // A value the earlier row has and the row read did not set (a null now) differs too.
    const std::uint32_t earlierValues = ~m_earlier->nullMask(m_matched) & m_allNull;
    // The columns set with equal values must be all the earlier row's non-null columns. With three
    // columns and an earlier null mask of 0b010, earlierValues is 0b101; if only column 0 was set,
    // m_seen is 0b001, so column 2 is now null and the row differs.
    if (!m_storing && m_seen != earlierValues) {
        differs();
        if (!m_earlier) {
            m_rowOpen = false;
            return false;
        }
    }
    // A replacement row already sits in m_cells; either way the earlier row at this place is
    // passed.
    m_storing = false;
    ++m_matched;
    m_rowOpen = false;
    return true;
}

bool RowSnapshot::matchesNull(int column)
{
    if (m_storing)
        return false;
    // A null matches a null; it adds no bit to m_seen, which counts only non-null columns.
    if (m_earlier->isNull(m_matched, column))
        return true;
    differs();
    return false;
}

bool RowSnapshot::matchesInt(int column, std::int32_t value)
{
    if (m_storing)
        return false;
    // Integers are compared on the cell's raw bits.
    if (!m_earlier->isNull(m_matched, column) && m_earlier->cell(m_matched, column) == std::uint32_t(value)) {
        m_seen |= 1u << column;
        return true;
    }
    differs();
    return false;
}

bool RowSnapshot::matchesText(int column, std::string_view utf8)
{
    if (m_storing)
        return false;
    if (!m_earlier->isNull(m_matched, column) &&
        m_earlier->storedText(m_earlier->cell(m_matched, column)) == utf8) {
        m_seen |= 1u << column;
        return true;
    }
    differs();
    return false;
}

// The row being read differs from the earlier one: it is stored as a replacement, with
// the values it set before the difference; past a few replacements, every row is stored.
void RowSnapshot::differs()
{
    // Past earlier rows / 64 + 16 replacements every row is stored: 6,400 earlier rows allow 116
    // replacements, and the 117th difference stops matching.
    if (m_replaced.size() >= std::size_t(m_earlier->rowCount() / 64 + 16)) {
        stopMatching();
        return;
    }
    // m_matched only grows, so m_replaced stays ascending. The replacement starts with the values
    // already found equal; the caller then stores the differing value.
    m_replaced.push_back(m_matched);
    m_storing = true;
    startRow();
    copySeenValues(*m_earlier, m_matched);
}

void RowSnapshot::copySeenValues(const RowSnapshot &from, int row)
{
    for (int c = 0; c < columnCount(); ++c) {
        // Only columns set so far with equal values are copied; the rest stay null until the
        // caller sets them.
        if (!((m_seen >> c) & 1u))
            continue;
        if (m_types[c] == TFieldType::Integer)
            setInt(c, from.intValue(row, c));
        else
            setText(c, from.textBytes(row, c));
    }
}

// Stores every row read so far: the earlier rows matched and the replacements, in their
// order, and the row being read; building goes on as usual.
void RowSnapshot::stopMatching()
{
    // The replacements stored so far move into a temporary snapshot, leaving this one empty;
    // m_lastText is reset because its offsets pointed into the arena just moved away.
    const std::shared_ptr<const RowSnapshot> earlier = std::exchange(m_earlier, nullptr);
    const std::vector<int> replaced = std::exchange(m_replaced, {});
    RowSnapshot replacements(m_types);
    std::swap(replacements.m_cells, m_cells);
    std::swap(replacements.m_arena, m_arena);
    std::fill(m_lastText.begin(), m_lastText.end(), kNoText);
    reserve(static_cast<std::size_t>(earlier->rowCount()));
    std::size_t next = 0;
    // One cursor walks the ascending replaced list: row r comes from replacement number next when
    // r is the next replaced row, otherwise from the earlier rows.
    for (int r = 0; r < m_matched; ++r) {
        if (next < replaced.size() && replaced[next] == r)
            appendRowFrom(replacements, static_cast<int>(next++));
        else
            appendRowFrom(*earlier, r);
    }
    if (!m_rowOpen)
        return;
    m_rowOpen = false;
    // The open row was being stored as a replacement: it is the last row of replacements; its
    // values so far are copied and the caller goes on setting it.
    if (m_storing) {
        m_storing = false;
        appendRowFrom(replacements, static_cast<int>(next)); // its values so far
        return;
    }
    // The open row still matched: it is opened anew with the values found equal so far.
    startRow();
    copySeenValues(*earlier, m_matched);
}

std::size_t RowSnapshot::memoryBytes() const
{
    // Counts capacities, not sizes; the column names, the replaced list and any earlier rows are
    // not included.
    return m_cells.capacity() * sizeof(std::uint32_t) + m_arena.capacity() +
           m_types.capacity() * sizeof(TFieldType) + m_lastText.capacity() * sizeof(std::uint32_t) +
           sizeof(*this);
}
