#include "RowWriter.h"

#include <algorithm>

namespace
{

bool isNullValue(const QVariant &v)
{
    return !v.isValid() || v.isNull();
}

// A value as a typed parameter: a null keeps its column's type.
QVariant typedValue(const QVariant &v, TFieldType type)
{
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

// "c1 = ? AND c2 IS NULL ..." for the given columns, by their values as read.
void appendRowCondition(WriteStatement &statement, const WriteTarget &target, const RecordValues &original,
                        const std::vector<int> &checked)
{
    QStringList terms;
    for (const int c : checked) {
        const ColumnDef &column = target.columns[c];
        if (isNullValue(original[c])) {
            terms << column.name + QStringLiteral(" IS NULL");
        } else {
            terms << column.name + QStringLiteral(" = ?");
            statement.values << typedValue(original[c], column.type);
        }
    }
    statement.sql += QStringLiteral(" WHERE ") + terms.join(QStringLiteral(" AND "));
}

// What an update's row condition compares: the key and the changed columns with their
// partners; every column when the row has no key (or a null one) to find it by.
std::vector<int> updateCheckedColumns(const WriteTarget &target, const RecordValues &original,
                                      const std::vector<int> &changed)
{
    const int key = target.keyColumn;
    if (key < 0 || key >= int(target.columns.size()) || isNullValue(original[key]))
        return allColumns(target);
    std::vector<int> checked = withPartners(target, changed);
    if (std::find(checked.begin(), checked.end(), key) == checked.end())
        checked.insert(checked.begin(), key);
    return checked;
}

} // namespace

bool sameValue(const QVariant &a, const QVariant &b)
{
    if (isNullValue(a) || isNullValue(b))
        return isNullValue(a) && isNullValue(b);
    if (a.typeId() == QMetaType::QString || b.typeId() == QMetaType::QString)
        return a.toString() == b.toString();
    return a.toLongLong() == b.toLongLong();
}

std::vector<int> changedColumns(const RecordValues &original, const RecordValues &changed)
{
    std::vector<int> columns;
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

WriteStatement insertStatement(const WriteTarget &target, const RecordValues &values)
{
    WriteStatement statement;
    QStringList names;
    QStringList marks;
    for (std::size_t c = 0; c < target.columns.size(); ++c) {
        if (isNullValue(values[c]))
            continue;
        names << target.columns[c].name;
        marks << QStringLiteral("?");
        statement.values << typedValue(values[c], target.columns[c].type);
    }
    statement.sql = names.isEmpty() ? QStringLiteral("INSERT INTO %1 DEFAULT VALUES").arg(target.table)
                                    : QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                                          .arg(target.table, names.join(QStringLiteral(", ")),
                                               marks.join(QStringLiteral(", ")));
    return statement;
}

std::optional<WriteStatement> updateStatement(const WriteTarget &target, const RecordValues &original,
                                              const RecordValues &changed)
{
    const std::vector<int> changedNow = changedColumns(original, changed);
    if (changedNow.empty())
        return std::nullopt;
    WriteStatement statement;
    QStringList assignments;
    for (const int c : changedNow) {
        assignments << target.columns[c].name + QStringLiteral(" = ?");
        statement.values << typedValue(changed[c], target.columns[c].type);
    }
    statement.sql =
        QStringLiteral("UPDATE %1 SET %2").arg(target.table, assignments.join(QStringLiteral(", ")));
    appendRowCondition(statement, target, original, updateCheckedColumns(target, original, changedNow));
    statement.check = WriteStatement::RowCheck::ExactlyOne;
    return statement;
}

WriteStatement deleteStatement(const WriteTarget &target, const RecordValues &original)
{
    WriteStatement statement;
    statement.sql = QStringLiteral("DELETE FROM %1").arg(target.table);
    appendRowCondition(statement, target, original, allColumns(target));
    statement.check = WriteStatement::RowCheck::ExactlyOne;
    statement.deleting = true;
    return statement;
}
