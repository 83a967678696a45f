#include "ResultRefresh.h"

#include "ADOConnection.h"
#include "RefreshRead.h"
#include "RowResync.h"
#include "RowWriter.h"

#include <algorithm>
#include <limits>
#include <optional>

namespace
{

// Keys as ids: noKey when there is none.
constexpr qint64 noKey = std::numeric_limits<qint64>::min();

// The row of `rows` whose key is `key`, or -1.
int rowOfKey(const RowSnapshot &rows, int keyColumn, qint64 key)
{
    if (key == noKey)
        return -1;
    for (int r = 0; r < rows.rowCount(); ++r)
        if (!rows.isNull(r, keyColumn) && rows.intValue(r, keyColumn) == key)
            return r;
    return -1;
}

bool sameRecord(const RecordValues &a, const RecordValues &b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t c = 0; c < a.size(); ++c)
        if (!sameValue(a[c], b[c]))
            return false;
    return true;
}

} // namespace

void RefreshedRows::applyTo(RowSnapshot &held) const
{
    for (std::size_t i = 0; i < replaced.size(); ++i)
        held.setRow(replaced[i], rows.row(static_cast<int>(i)));
}

ResultRefresh::ResultRefresh(TADOConnection &connection, LoadRequest query, QString table, KeyColumn key)
    : m_connection(connection), m_query(std::move(query)), m_table(std::move(table)), m_key(std::move(key))
{
}

RefreshedRows ResultRefresh::reread(std::shared_ptr<const RowSnapshot> held, int current,
                                    const std::vector<std::int32_t> &alsoRead) const
{
    RefreshPlan plan;
    plan.query = m_query;
    plan.alsoRead = alsoRead;
    plan.held = held;
    if (m_key.present()) {
        plan.keyColumn = m_key.column;
        plan.keyName = m_key.name;
        plan.table = m_table;
    }
    RefreshRead read = m_connection.Refresh(std::move(plan));
    if (read.fresh.builtOnEarlier()) {
        // The held rows in the same order, a few changed in place: matched by key, the
        // current row stays; without a key, the first row of the result is current, as below.
        const int kept = m_key.present() ? current : (held->isEmpty() ? -1 : 0);
        std::vector<int> replaced = read.fresh.replacedRows();
        return {std::move(read.fresh), kept, std::move(read.byId), true, std::move(replaced)};
    }
    if (m_key.present()) {
        if (std::optional<ResyncedRows> resynced =
                resyncRows(*held, current, std::move(read.fresh), m_key.column, read.byId))
            return {std::move(resynced->rows), resynced->current, std::move(read.byId)};
    }
    // The keys cannot match the rows: the query's own result.
    const int first = read.fresh.isEmpty() ? -1 : 0;
    return {std::move(read.fresh), first, std::move(read.byId)};
}

SettledSave ResultRefresh::settle(std::shared_ptr<const RowSnapshot> held, int current,
                                  const RecordValues &saved, bool inserting, int insertPos) const
{
    const int keyColumn = m_key.column;
    const qint64 savedKey =
        m_key.present() && !saved[keyColumn].isNull() ? qint64(saved[keyColumn].value<qint32>()) : noKey;
    const qint64 editedKey = !inserting && m_key.present() && !held->isNull(current, keyColumn)
                                 ? qint64(held->intValue(current, keyColumn))
                                 : noKey;
    const int place = inserting ? insertPos : current;

    std::vector<std::int32_t> alsoRead;
    if (savedKey != noKey)
        alsoRead.push_back(static_cast<std::int32_t>(savedKey));
    RefreshedRows fresh = reread(held, current, alsoRead);

    SettledSave settled;
    if (fresh.inPlace) {
        settled.rows = *held; // changed below: a copy of its own
        fresh.applyTo(settled.rows);
    } else {
        settled.rows = std::move(fresh.rows);
    }
    settled.current = fresh.current;
    const int storedRow = rowOfKey(fresh.byId, keyColumn, savedKey);
    const int heldEdited = rowOfKey(settled.rows, keyColumn, editedKey);
    const int rowCount = settled.rows.rowCount();
    if (storedRow >= 0 && sameRecord(fresh.byId.row(storedRow), saved)) {
        settled.outcome = SettledSave::Outcome::Stored;
        const int heldSaved = rowOfKey(settled.rows, keyColumn, savedKey);
        if (heldSaved >= 0) {
            settled.current = heldSaved;
        } else {
            if (heldEdited >= 0)
                settled.rows.removeRow(heldEdited); // the saved edit changed the row's key
            settled.current = std::clamp(place, 0, settled.rows.rowCount());
            settled.rows.insertRow(settled.current, saved);
        }
        return settled;
    }
    if (!inserting && heldEdited < 0) {
        // The row being edited is gone from the server: there is nothing left to update.
        settled.outcome = SettledSave::Outcome::EditedRowGone;
        settled.current = std::min(settled.current, rowCount - 1);
        return settled;
    }
    settled.outcome = SettledSave::Outcome::NotStored;
    if (inserting)
        settled.insertPos = std::clamp(place, 0, rowCount);
    else
        settled.current = heldEdited; // its values are now the server's; the typed ones stay in editing
    return settled;
}
