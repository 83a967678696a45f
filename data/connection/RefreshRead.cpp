/*
 * Reruns a refresh's query against the rows a dataset holds, then reads by id the held rows the
 * new result dropped, plus any extra ids the plan names. readForRefresh drives the steps. Setting
 * earlierRows lets the engine build the fresh snapshot on the held one, and keepsIds checks that
 * this did not pair rows with different ids. idsMissingFrom then finds the ids that vanished, and
 * rowsByIdRequests splits the ids into batches whose rows are appended into one byId snapshot.
 */
#include "RefreshRead.h"

#include "Engine.h"

#include <QSet>
#include <QStringList>
#include <algorithm>
#include <limits>

namespace
{

// True when each row that `fresh` replaces in `held` keeps its id.
bool keepsIds(const RowSnapshot &fresh, const RowSnapshot &held, int idColumn)
{
    // replacedRows()[i] is the held row that fresh row i stands for, so a different id at any
    // position means the reuse paired different records.
    const std::vector<int> &replaced = fresh.replacedRows();
    for (std::size_t i = 0; i < replaced.size(); ++i)
        if (idKey(fresh, static_cast<int>(i), idColumn) != idKey(held, replaced[i], idColumn))
            return false;
    return true;
}

} // namespace

RefreshRead readForRefresh(Engine &engine, const RefreshPlan &plan)
{
    LoadRequest query = plan.query;
    query.earlierRows = plan.held;
    RefreshRead read{engine.load(query), RowSnapshot()};
    // Rows are matched by id: a row in place of a held one with another id is not its
    // new values.
    if (plan.keyColumn >= 0 && read.fresh.builtOnEarlier() &&
        !keepsIds(read.fresh, *plan.held, plan.keyColumn))
        read.fresh.storeEveryRow();
    // Without a key column or a table nothing can be read by id, so byId stays empty.
    if (plan.keyColumn < 0 || plan.table.isEmpty())
        return read;
    std::vector<std::int32_t> ids;
    // A fresh result built on the held rows keeps their ids in order, so none is missing and only
    // alsoRead is read.
    if (plan.held && !read.fresh.builtOnEarlier())
        ids = idsMissingFrom(*plan.held, read.fresh, plan.keyColumn);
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
    // A null id maps to the lowest qint64, which no 32-bit id reaches, so null ids match each
    // other and never a real id.
    return rows.isNull(row, idColumn) ? std::numeric_limits<qint64>::min() : rows.intValue(row, idColumn);
}

std::vector<std::int32_t> idsMissingFrom(const RowSnapshot &held, const RowSnapshot &fresh, int idColumn)
{
    // Fast path: held 3,5,7 and fresh 3,5,7 return nothing at once; fresh 3,7,5 goes on to the set
    // test and still finds nothing missing.
    bool same = held.rowCount() == fresh.rowCount();
    for (int r = 0; same && r < held.rowCount(); ++r)
        same = idKey(held, r, idColumn) == idKey(fresh, r, idColumn);
    if (same)
        return {};
    QSet<qint64> freshIds;
    freshIds.reserve(fresh.rowCount());
    for (int r = 0; r < fresh.rowCount(); ++r)
        freshIds.insert(idKey(fresh, r, idColumn));
    std::vector<std::int32_t> missing;
    for (int r = 0; r < held.rowCount(); ++r)
        if (!held.isNull(r, idColumn) && !freshIds.contains(idKey(held, r, idColumn)))
            missing.push_back(held.intValue(r, idColumn));
    return missing;
}

std::vector<LoadRequest> rowsByIdRequests(const QString &table, const QString &idColumn,
                                          const std::vector<ColumnDef> &columns,
                                          const std::vector<std::int32_t> &ids, int batch)
{
    std::vector<LoadRequest> requests;
    // For example, 1200 ids with a batch of 500 give three requests of 500, 500 and 200
    // placeholders; no ids give no requests.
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
