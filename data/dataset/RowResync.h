#pragma once
// Resynchronising an open result with the server: every row the result holds takes the
// values the server holds now for its id, at its place, whether or not the query that
// opened the result would still find it. Rows the server no longer has leave; rows the
// query finds now but the result did not hold stay out.
//
// The query is run again and its rows are matched by id; only the few rows it did not
// return are read by id, in batches.

#include "RowLoader.h"
#include "RowSnapshot.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

struct ResyncedRows {
    RowSnapshot rows;
    int current = -1; // the row that was current, or the nearest one after it (before it at the end)
};

// Reads the rows of the given ids (in any order; ids that no longer exist are absent).
using ReadByIds = std::function<RowSnapshot(const std::vector<std::int32_t> &ids)>;

// `held` and `fresh` (the query run again) have the same columns; `idColumn` is an
// integer column. Returns nothing when the ids do not identify the rows (an id repeats).
std::optional<ResyncedRows> resyncRows(const RowSnapshot &held, int current, RowSnapshot &&fresh,
                                       int idColumn, const ReadByIds &readByIds);

// A result's ids as keys (a null id has a key of its own outside the 32-bit range).
std::vector<qint64> idKeys(const RowSnapshot &rows, int idColumn);
// The ids of `held` (as idKeys gives them) that `fresh` does not hold, which a resync
// reads by id; none when both hold the same ids in the same order.
std::vector<std::int32_t> idsMissingFrom(const std::vector<qint64> &held, const RowSnapshot &fresh,
                                         int idColumn);

// The statements that read the rows of `ids` from `table`, at most `batch` ids each, every
// id a typed parameter.
std::vector<LoadRequest> rowsByIdRequests(const QString &table, const QString &idColumn,
                                          const std::vector<ColumnDef> &columns,
                                          const std::vector<std::int32_t> &ids, int batch = 500);
