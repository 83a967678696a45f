#include "RowWriter.h"

#include <QRegularExpression>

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

// "c1 = ? AND c2 IS NULL ..." for every column, by its value as read.
void appendRowCondition(WriteStatement &statement, const WriteTarget &target, const RecordValues &original)
{
    QStringList terms;
    for (std::size_t c = 0; c < target.columns.size(); ++c) {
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

} // namespace

QString updateTableOf(const QString &sql)
{
    static const QRegularExpression from(
        QStringLiteral(
            R"(\bfrom\s+((?:[A-Za-z_][A-Za-z0-9_$#]*|"[^"]+"|\[[^\]]+\])(?:\.(?:[A-Za-z_][A-Za-z0-9_$#]*|"[^"]+"|\[[^\]]+\]))*))"),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = from.match(sql);
    return match.hasMatch() ? match.captured(1) : QString();
}

bool sameValue(const QVariant &a, const QVariant &b)
{
    if (isNullValue(a) || isNullValue(b))
        return isNullValue(a) && isNullValue(b);
    if (a.typeId() == QMetaType::QString || b.typeId() == QMetaType::QString)
        return a.toString() == b.toString();
    return a.toLongLong() == b.toLongLong();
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
    WriteStatement statement;
    QStringList assignments;
    for (std::size_t c = 0; c < target.columns.size(); ++c) {
        if (sameValue(original[c], changed[c]))
            continue;
        assignments << target.columns[c].name + QStringLiteral(" = ?");
        statement.values << typedValue(changed[c], target.columns[c].type);
    }
    if (assignments.isEmpty())
        return std::nullopt;
    statement.sql =
        QStringLiteral("UPDATE %1 SET %2").arg(target.table, assignments.join(QStringLiteral(", ")));
    appendRowCondition(statement, target, original);
    statement.check = WriteStatement::RowCheck::ExactlyOne;
    return statement;
}

WriteStatement deleteStatement(const WriteTarget &target, const RecordValues &original)
{
    WriteStatement statement;
    statement.sql = QStringLiteral("DELETE FROM %1").arg(target.table);
    appendRowCondition(statement, target, original);
    statement.check = WriteStatement::RowCheck::ExactlyOne;
    statement.deleting = true;
    return statement;
}
