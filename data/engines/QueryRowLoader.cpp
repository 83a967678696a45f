// Loader for connections other than SQLite: a forward-only QSqlQuery.

#include "QueryRowLoader.h"

#include "DriverError.h"

#include <QCoreApplication>
#include <QSqlQuery>
#include <QSqlRecord>
#include <limits>

namespace
{

// Turns a non-null cell into a 32-bit integer according to its Qt type. Signed and bool values go
// through the 64-bit range check, and floating values pass only when whole. Anything else is
// parsed as decimal text. Each refusal throws ELoadRefused naming the column.
std::int32_t integerValue(const QVariant &value, const QString &column)
{
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Bool:
        return rowload::integerFrom(static_cast<std::int64_t>(value.toLongLong()), column);
    case QMetaType::UInt:
    case QMetaType::ULong:
    case QMetaType::ULongLong: {
        const qulonglong u = value.toULongLong();
        // An unsigned value above the int64 maximum would wrap negative in the cast; its text,
        // e.g. 18446744073709551615, goes to integerFromText and is refused there.
        if (u > qulonglong(std::numeric_limits<std::int64_t>::max()))
            return rowload::integerFromText(value.toString(), column);
        return rowload::integerFrom(static_cast<std::int64_t>(u), column);
    }
    case QMetaType::Double:
    case QMetaType::Float:
        return rowload::integerFrom(value.toDouble(), column);
    default:
        return rowload::integerFromText(value.toString(), column);
    }
}

} // namespace

namespace rowload
{

RowSnapshot loadWithQuery(const QSqlDatabase &database, const LoadRequest &request,
                          const QueryHook &beforeExecute, const QueryHook &afterExecute)
{
    QSqlQuery query(database);
    // Forward-only lets the driver hand over rows one at a time without keeping the earlier ones.
    query.setForwardOnly(true);
    if (!query.prepare(request.sql))
        throwDriverError(query.lastError());
    for (int i = 0; i < request.values.size(); ++i)
        query.bindValue(i, request.values[i]);
    if (beforeExecute)
        beforeExecute(query);
    const bool executed = query.exec();
    if (afterExecute)
        afterExecute(query);
    if (!executed)
        throwDriverError(query.lastError());
    // Only a statement that yields a result set can be shown; any other ends here after it has
    // executed.
    if (!query.isSelect())
        throw EDatabaseError(
            QCoreApplication::translate("QueryRowLoader", "The statement returns no rows to show"));

    const QSqlRecord record = query.record();
    QStringList names;
    for (int i = 0; i < record.count(); ++i)
        names << record.fieldName(i);
    // map[c] is the result column read for request column c, so the snapshot's columns follow the
    // request's order.
    const std::vector<int> map = mapColumns(request, names);

    std::vector<TFieldType> types;
    for (const ColumnDef &c : request.columns)
        types.push_back(c.type);
    RowSnapshot rows(types);
    const int columns = static_cast<int>(map.size());
    while (query.next()) {
        // The bound is checked before each row is added, so reading stops at the row where the
        // held rows pass it.
        rowload::checkMemory(rows, request);
        rows.beginRow();
        for (int c = 0; c < columns; ++c) {
            const QVariant value = query.value(map[c]);
            if (!value.isValid() || value.isNull())
                continue; // cells start null
            if (types[c] == TFieldType::Integer) {
                rows.setInt(c, integerValue(value, request.columns[c].name));
            } else {
                // Each column not declared Integer is stored as the value's text in UTF-8,
                // whatever type the driver reported.
                const QByteArray utf8 = value.toString().toUtf8();
                rows.setText(c, std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
            }
        }
    }
    // next() returns false both at the end and on a failed fetch; the query's error tells the two
    // apart.
    if (query.lastError().isValid())
        throwDriverError(query.lastError());
    // Trims the spare capacity left by growing the snapshot row by row.
    rows.shrinkToFit();
    return rows;
}

} // namespace rowload
