#include "RefreshRead.h"

#include "Engine.h"

#include <QSet>
#include <QStringList>
#include <algorithm>
#include <limits>

RefreshRead readForRefresh(Engine &engine, const RefreshPlan &plan)
{
    RefreshRead read{engine.load(plan.query), RowSnapshot()};
    if (plan.keyColumn < 0 || plan.table.isEmpty())
        return read;
    std::vector<std::int32_t> ids = idsMissingFrom(plan.heldKeys, read.fresh, plan.keyColumn);
    ids.insert(ids.end(), plan.alsoRead.begin(), plan.alsoRead.end());
    std::vector<TFieldType> types;
    for (const ColumnDef &column : plan.query.columns)
        types.push_back(column.type);
    read.byId = RowSnapshot(types);
    for (const LoadRequest &request : rowsByIdRequests(plan.table, plan.keyName, plan.query.columns, ids)) {
        const RowSnapshot part = engine.load(request);
        for (int r = 0; r < part.rowCount(); ++r)
            read.byId.appendRowFrom(part, r);
    }
    return read;
}

qint64 idKey(const RowSnapshot &rows, int row, int idColumn)
{
    return rows.isNull(row, idColumn) ? std::numeric_limits<qint64>::min() : rows.intValue(row, idColumn);
}

std::vector<qint64> idKeys(const RowSnapshot &rows, int idColumn)
{
    std::vector<qint64> keys;
    keys.reserve(static_cast<std::size_t>(rows.rowCount()));
    for (int r = 0; r < rows.rowCount(); ++r)
        keys.push_back(idKey(rows, r, idColumn));
    return keys;
}

std::vector<std::int32_t> idsMissingFrom(const std::vector<qint64> &held, const RowSnapshot &fresh,
                                         int idColumn)
{
    const auto nullKey = std::numeric_limits<qint64>::min();
    bool same = held.size() == static_cast<std::size_t>(fresh.rowCount());
    for (std::size_t r = 0; same && r < held.size(); ++r)
        same = held[r] == idKey(fresh, static_cast<int>(r), idColumn);
    if (same)
        return {};
    QSet<qint64> freshIds;
    freshIds.reserve(fresh.rowCount());
    for (int r = 0; r < fresh.rowCount(); ++r)
        freshIds.insert(idKey(fresh, r, idColumn));
    std::vector<std::int32_t> missing;
    for (const qint64 key : held)
        if (key != nullKey && !freshIds.contains(key))
            missing.push_back(static_cast<std::int32_t>(key));
    return missing;
}

std::vector<LoadRequest> rowsByIdRequests(const QString &table, const QString &idColumn,
                                          const std::vector<ColumnDef> &columns,
                                          const std::vector<std::int32_t> &ids, int batch)
{
    std::vector<LoadRequest> requests;
    for (std::size_t first = 0; first < ids.size(); first += std::size_t(batch)) {
        const std::size_t end = std::min(ids.size(), first + std::size_t(batch));
        LoadRequest request;
        request.columns = columns;
        QStringList marks;
        for (std::size_t i = first; i < end; ++i) {
            marks << QStringLiteral("?");
            request.values << QVariant::fromValue<qint32>(ids[i]);
        }
        request.sql = QStringLiteral("select * from %1 where %2 in (%3)")
                          .arg(table, idColumn, marks.join(QStringLiteral(", ")));
        requests.push_back(std::move(request));
    }
    return requests;
}
