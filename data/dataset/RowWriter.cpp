/*
 * Builds the RowWrite for an insert, update or delete from a WriteTarget and record values. Each
 * value is bound as a typed parameter under the column's stored name, and the row condition lists
 * checked columns with their values as read. updateWrite finds the changed columns, widens them
 * with withPartners and adds the key; sameValue is the equality used by all these comparisons.
 */
#include "RowWriter.h"

#include <algorithm>

namespace
{

bool isNullValue(const QVariant &v)
{
    // An invalid QVariant (never assigned) and a typed null both count as null.
    return !v.isValid() || v.isNull();
}

// A value as a typed parameter: a null keeps its column's type.
QVariant typedValue(const QVariant &v, TFieldType type)
{
    // A null still carries qint32 or QString as its type, so the parameter keeps the column's
    // type; a non-null integer is converted to qint32.
    if (type == TFieldType::Integer)
        return isNullValue(v) ? QVariant(QMetaType::fromType<qint32>())
                              : QVariant::fromValue<qint32>(v.value<qint32>());
    return isNullValue(v) ? QVariant(QMetaType::fromType<QString>()) : QVariant::fromValue(v.toString());
}

std::vector<int> allColumns(const WriteTarget &target)
{
    std::vector<int> columns(target.columns.size());
    for (std::size_t c = 0; c < columns.size(); ++c)
        columns[c] = static_cast<int>(c);
    return columns;
}

// Column `c` with `value`, typed, as the write names it.
ColumnValue columnValue(const WriteTarget &target, int c, const QVariant &value)
{
    // Falls back to the field's name when `storedNames` has no entry for the column.
    return {target.storedNames.value(c, target.columns[c].name), typedValue(value, target.columns[c].type)};
}

// The row condition: each checked column with its value as read (null: the column is null).
std::vector<ColumnValue> rowCondition(const WriteTarget &target, const RecordValues &original,
                                      const std::vector<int> &checked)
{
    std::vector<ColumnValue> terms;
    terms.reserve(checked.size());
    for (const int c : checked)
        terms.push_back(columnValue(target, c, original[c]));
    return terms;
}

// What an update's row condition compares: the key and the changed columns with their
// partners; every column when the row has no key (or a null one) to find it by.
std::vector<int> updateCheckedColumns(const WriteTarget &target, const RecordValues &original,
                                      const std::vector<int> &changed)
{
    const int key = target.keyColumn;
    // Without a usable key the row can only be found by all its values as read; a key index out of
    // range counts as no key.
    if (key < 0 || key >= int(target.columns.size()) || isNullValue(original[key]))
        return allColumns(target);
    std::vector<int> checked = withPartners(target, changed);
    // The key goes first when the changed columns do not include it.
    if (std::find(checked.begin(), checked.end(), key) == checked.end())
        checked.insert(checked.begin(), key);
    return checked;
}

} // namespace

bool sameValue(const QVariant &a, const QVariant &b)
{
    if (isNullValue(a) || isNullValue(b))
        return isNullValue(a) && isNullValue(b);
    // A string on either side compares as text, so qint32 5 and QString "5" are the same;
    // otherwise both compare as 64-bit integers.
    if (a.typeId() == QMetaType::QString || b.typeId() == QMetaType::QString)
        return a.toString() == b.toString();
    return a.toLongLong() == b.toLongLong();
}

std::vector<int> changedColumns(const RecordValues &original, const RecordValues &changed)
{
    std::vector<int> columns;
    // Only columns both records have are compared.
    for (std::size_t c = 0; c < original.size() && c < changed.size(); ++c)
        if (!sameValue(original[c], changed[c]))
            columns.push_back(static_cast<int>(c));
    return columns;
}

std::vector<int> withPartners(const WriteTarget &target, const std::vector<int> &columns)
{
    std::vector<int> all = columns;
    for (const std::vector<int> &group : target.checkedTogether) {
        const bool touched = std::any_of(group.begin(), group.end(), [&](int c) {
            return std::find(columns.begin(), columns.end(), c) != columns.end();
        });
        if (touched)
            all.insert(all.end(), group.begin(), group.end());
    }
    std::sort(all.begin(), all.end());
    all.erase(std::unique(all.begin(), all.end()), all.end());
    return all;
}

RowWrite insertWrite(const WriteTarget &target, const RecordValues &values)
{
    RowWrite write;
    write.kind = RowWrite::Kind::Insert;
    write.table = target.table;
    // Null columns are left out of the assignment list.
    for (std::size_t c = 0; c < target.columns.size(); ++c)
        if (!isNullValue(values[c]))
            write.assigned.push_back(columnValue(target, int(c), values[c]));
    return write;
}

std::optional<RowWrite> updateWrite(const WriteTarget &target, const RecordValues &original,
                                    const RecordValues &changed)
{
    const std::vector<int> changedNow = changedColumns(original, changed);
    if (changedNow.empty())
        return std::nullopt;
    RowWrite write;
    write.kind = RowWrite::Kind::Update;
    write.table = target.table;
    for (const int c : changedNow)
        write.assigned.push_back(columnValue(target, c, changed[c]));
    // The condition uses the original values, so it matches the row only while those columns still
    // hold what was read.
    write.asRead = rowCondition(target, original, updateCheckedColumns(target, original, changedNow));
    return write;
}

RowWrite deleteWrite(const WriteTarget &target, const RecordValues &original)
{
    RowWrite write;
    write.kind = RowWrite::Kind::Delete;
    write.table = target.table;
    // A delete checks every column, with or without a key.
    write.asRead = rowCondition(target, original, allColumns(target));
    return write;
}
