/*
 * Builds the parameterised INSERT, UPDATE and DELETE texts, with their bound values, for one row
 * of a WriteTarget, and checks how many rows a write touched. Values are bound in the order of
 * their ? marks: an update's SET values come first, then the WHERE values that appendRowCondition
 * adds from the row as it was read. sameValue picks the columns an update sets. Updates and
 * deletes carry RowCheck::ExactlyOne, and checkRowsTouched throws ERowNotLocated for any other
 * count, choosing the text by whether the count was below one or above it.
 */
#include "RowWriter.h"

#include <QCoreApplication>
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
    // Integer columns are bound as qint32 and every other type as text, so "42" read into an
    // Integer column binds as the number 42. A null still carries its type, so the driver gets a
    // typed null.
    if (type == TFieldType::Integer)
        return isNullValue(v) ? QVariant(QMetaType::fromType<qint32>())
                              : QVariant::fromValue<qint32>(v.value<qint32>());
    return isNullValue(v) ? QVariant(QMetaType::fromType<QString>()) : QVariant::fromValue(v.toString());
}

// "c1 = ? AND c2 IS NULL ..." for every column, by its value as read.
void appendRowCondition(WriteStatement &statement, const WriteTarget &target, const RecordValues &original)
{
    QStringList terms;
    // original is indexed by column position, so it must hold at least one value per column of
    // target.
    for (std::size_t c = 0; c < target.columns.size(); ++c) {
        const ColumnDef &column = target.columns[c];
        // A null becomes IS NULL with no bound value, because "= ?" with a null never matches a
        // row in SQL.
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
    // Compiled once. It matches "from" and then a dotted name whose parts are plain identifiers,
    // "quoted" or [bracketed] names, case-insensitively. For example, "select * from dbo.[Cli
    // entes] where x" gives "dbo.[Cli entes]".
    static const QRegularExpression from(
        QStringLiteral(
            R"(\bfrom\s+((?:[A-Za-z_][A-Za-z0-9_$#]*|"[^"]+"|\[[^\]]+\])(?:\.(?:[A-Za-z_][A-Za-z0-9_$#]*|"[^"]+"|\[[^\]]+\]))*))"),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = from.match(sql);
    return match.hasMatch() ? match.captured(1) : QString();
}

QString rowNotFoundMessage()
{
    return QStringLiteral(
        "Row cannot be located for updating. Some values may have been changed since it was last read.");
}

QString unconfirmedWriteMessage(bool deleting)
{
    return deleting
               ? QCoreApplication::translate(
                     "RowWriter", "The server did not confirm the deletion; Atualizar shows whether the row "
                                  "is still stored.")
               : QCoreApplication::translate(
                     "RowWriter",
                     "The server did not confirm the save; Atualizar shows whether it was stored.");
}

QString rowNotUniqueMessage(bool deleting)
{
    return deleting
               ? QCoreApplication::translate(
                     "RowWriter", "Row cannot be located for deleting: more than one row matches its values; "
                                  "nothing was deleted.")
               : QCoreApplication::translate(
                     "RowWriter", "Row cannot be located for updating: more than one row matches its values; "
                                  "nothing was changed.");
}

bool sameValue(const QVariant &a, const QVariant &b)
{
    // Null equals only null: a null and an empty text differ.
    if (isNullValue(a) || isNullValue(b))
        return isNullValue(a) && isNullValue(b);
    // If either value is a text, both are compared as text, so the int 5 and the text "5" are the
    // same. Otherwise both are compared as 64-bit integers.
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
        // Null columns are left out so the server fills them itself. For columns (id, name)
        // holding (null, "Ana"), this gives "INSERT INTO t (name) VALUES (?)" with one value, and
        // an all-null row gives DEFAULT VALUES.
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
        // Only changed columns are set. If none changed, no statement is built and the caller gets
        // nullopt.
        if (sameValue(original[c], changed[c]))
            continue;
        assignments << target.columns[c].name + QStringLiteral(" = ?");
        statement.values << typedValue(changed[c], target.columns[c].type);
    }
    if (assignments.isEmpty())
        return std::nullopt;
    statement.sql =
        QStringLiteral("UPDATE %1 SET %2").arg(target.table, assignments.join(QStringLiteral(", ")));
    // The WHERE clause uses the row as it was read, not as changed, so a row altered by someone
    // else since the read matches nothing.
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
    // Selects the deletion wording of the not-unique message in checkRowsTouched.
    statement.deleting = true;
    return statement;
}

void checkRowsTouched(const WriteStatement &statement, qint64 affected)
{
    // A count of 0, or any count below one, gives the not-found text. A count of 2 or more gives
    // the not-unique text, worded for an update or a delete.
    if (statement.check == WriteStatement::RowCheck::ExactlyOne && affected != 1)
        throw ERowNotLocated(affected < 1 ? rowNotFoundMessage() : rowNotUniqueMessage(statement.deleting));
}
