#include "RowResync.h"

#include <QHash>
#include <QSet>
#include <limits>

namespace
{

// A row's id as a key; a null id gets a key of its own outside the 32-bit range.
qint64 idKey(const RowSnapshot &rows, int row, int column)
{
    return rows.isNull(row, column) ? std::numeric_limits<qint64>::min() : rows.intValue(row, column);
}

// True when both results hold the same ids in the same order: then the fresh result, as
// it is, is the resynchronised one (the common case, and the cheap one).
bool sameIds(const RowSnapshot &held, const RowSnapshot &fresh, int column)
{
    if (held.rowCount() != fresh.rowCount())
        return false;
    for (int r = 0; r < held.rowCount(); ++r)
        if (idKey(held, r, column) != idKey(fresh, r, column))
            return false;
    return true;
}

// Row of each id; false when an id repeats.
bool indexById(const RowSnapshot &rows, int column, QHash<qint64, int> &index)
{
    index.reserve(rows.rowCount());
    for (int r = 0; r < rows.rowCount(); ++r) {
        index.insert(idKey(rows, r, column), r);
        if (index.size() != r + 1)
            return false;
    }
    return true;
}

// Ids of the held rows that `fresh` does not hold (null ids cannot be read by id).
std::vector<std::int32_t> missingIds(const RowSnapshot &held, int column, const QHash<qint64, int> &fresh)
{
    std::vector<std::int32_t> ids;
    for (int r = 0; r < held.rowCount(); ++r)
        if (!held.isNull(r, column) && !fresh.contains(idKey(held, r, column)))
            ids.push_back(held.intValue(r, column));
    return ids;
}

} // namespace

std::optional<ResyncedRows> resyncRows(const RowSnapshot &held, int current, RowSnapshot &&fresh,
                                       int idColumn, const ReadByIds &readByIds)
{
    if (sameIds(held, fresh, idColumn))
        return ResyncedRows{std::move(fresh), current}; // every row kept in place
    QHash<qint64, int> heldIndex;
    QHash<qint64, int> freshIndex;
    if (!indexById(held, idColumn, heldIndex) || !indexById(fresh, idColumn, freshIndex))
        return std::nullopt;

    const std::vector<std::int32_t> missing = missingIds(held, idColumn, freshIndex);
    const RowSnapshot reread = missing.empty() ? RowSnapshot() : readByIds(missing);
    QHash<qint64, int> rereadIndex;
    if (!indexById(reread, idColumn, rereadIndex))
        return std::nullopt;

    std::vector<TFieldType> types;
    for (int c = 0; c < held.columnCount(); ++c)
        types.push_back(held.columnType(c));
    ResyncedRows result{RowSnapshot(types), -1};
    for (int r = 0; r < held.rowCount(); ++r) {
        const qint64 key = idKey(held, r, idColumn);
        const RowSnapshot *source = &fresh;
        auto found = freshIndex.constFind(key);
        if (found == freshIndex.constEnd()) {
            source = &reread;
            found = rereadIndex.constFind(key);
            if (found == rereadIndex.constEnd())
                continue; // deleted elsewhere
        }
        if (r >= current && result.current < 0)
            result.current = result.rows.rowCount(); // the current row, or the first kept row after it
        result.rows.appendRowFrom(*source, *found);
    }
    result.rows.shrinkToFit();
    if (result.current < 0)
        result.current = result.rows.rowCount() - 1;
    return result;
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
