#include "RowResync.h"

#include "RefreshRead.h"

#include <QHash>

namespace
{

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

} // namespace

std::optional<ResyncedRows> resyncRows(const RowSnapshot &held, int current, RowSnapshot &&fresh,
                                       int idColumn, const RowSnapshot &byId)
{
    if (sameIds(held, fresh, idColumn))
        return ResyncedRows{std::move(fresh), current}; // every row kept in place
    QHash<qint64, int> heldIndex;
    QHash<qint64, int> freshIndex;
    if (!indexById(held, idColumn, heldIndex) || !indexById(fresh, idColumn, freshIndex))
        return std::nullopt;

    QHash<qint64, int> byIdIndex;
    if (!indexById(byId, idColumn, byIdIndex))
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
            source = &byId;
            found = byIdIndex.constFind(key);
            if (found == byIdIndex.constEnd())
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
