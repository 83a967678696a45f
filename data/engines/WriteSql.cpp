/*
 * Spells one RowWrite as SQL. insertSql, assignments and rowCondition append to the same value
 * list as they emit each "?", so the values always follow placeholder order. writeSql chooses the
 * statement by the write's kind and hands both parts back together.
 */
#include "WriteSql.h"

#include <QStringList>

namespace
{

bool isNullValue(const QVariant &v)
{
    // An invalid QVariant and a null one both count as SQL NULL.
    return !v.isValid() || v.isNull();
}

QString insertSql(const RowWrite &write, const WriteDialect &dialect, QVariantList &values)
{
    // With no assigned columns, the insert carries no placeholders and adds no values.
    if (write.assigned.empty())
        return QStringLiteral("INSERT INTO %1 DEFAULT VALUES").arg(write.table);
    QStringList names;
    QStringList marks;
    for (const ColumnValue &column : write.assigned) {
        names << dialect.quoted(column.column);
        marks << QStringLiteral("?");
        values << column.value;
    }
    return QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
        .arg(write.table, names.join(QStringLiteral(", ")), marks.join(QStringLiteral(", ")));
}

QString assignments(const RowWrite &write, const WriteDialect &dialect, QVariantList &values)
{
    QStringList terms;
    for (const ColumnValue &column : write.assigned) {
        terms << dialect.quoted(column.column) + QStringLiteral(" = ?");
        values << column.value;
    }
    return terms.join(QStringLiteral(", "));
}

QString rowCondition(const RowWrite &write, const WriteDialect &dialect, QVariantList &values)
{
    QStringList terms;
    for (const ColumnValue &column : write.asRead) {
        const QString name = dialect.quoted(column.column);
        // A column read as NULL is matched with IS NULL, since "= NULL" matches no row; it adds no
        // value.
        terms << (isNullValue(column.value) ? name + QStringLiteral(" IS NULL")
                                            : dialect.comparison(name, column.value, values));
    }
    return QStringLiteral(" WHERE ") + terms.join(QStringLiteral(" AND "));
}

} // namespace

QString WriteDialect::comparison(const QString &quotedColumn, const QVariant &asRead,
                                 QVariantList &values) const
{
    values << asRead;
    return quotedColumn + QStringLiteral(" = ?");
}

QString quotedIdentifier(const QString &name, const QString &quote)
{
    if (quote.trimmed().isEmpty())
        return name;
    QString inside = name;
    // Each quote inside the name is doubled, so the name a"b with the quote " becomes "a""b".
    inside.replace(quote, quote + quote);
    return quote + inside + quote;
}

SqlStatement writeSql(const RowWrite &write, const WriteDialect &dialect)
{
    SqlStatement statement;
    switch (write.kind) {
    case RowWrite::Kind::Insert:
        statement.sql = insertSql(write, dialect, statement.values);
        break;
    case RowWrite::Kind::Update: // the values in the order of their placeholders
        statement.sql = QStringLiteral("UPDATE %1 SET ").arg(write.table);
        statement.sql += assignments(write, dialect, statement.values);
        // The SET values come before the WHERE values, since their placeholders come first in the
        // text.
        statement.sql += rowCondition(write, dialect, statement.values);
        break;
    case RowWrite::Kind::Delete:
        statement.sql = QStringLiteral("DELETE FROM %1").arg(write.table) +
                        rowCondition(write, dialect, statement.values);
        break;
    }
    return statement;
}
