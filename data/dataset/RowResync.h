#pragma once
// Resynchronising an open result with the server: every row the result holds takes the
// values the server holds now for its id, at its place, whether or not the query that
// opened the result would still find it. Rows the server no longer has leave; rows the
// query finds now but the result did not hold stay out.
//
// The query is run again and its rows are matched by id; only the few rows it did not
// return are read by id, in batches (RefreshRead.h: what the worker reads).

#include "RowSnapshot.h"

#include <optional>

struct ResyncedRows {
    RowSnapshot rows;
    int current = -1; // the row that was current, or the nearest one after it (before it at the end)
};

// `held`, `fresh` (the query run again) and `byId` (the held rows that `fresh` lacks, read
// by id; it may hold others besides) have the same columns; `idColumn` is an integer
// column. Returns nothing when the ids do not identify the rows (an id repeats).
std::optional<ResyncedRows> resyncRows(const RowSnapshot &held, int current, RowSnapshot &&fresh,
                                       int idColumn, const RowSnapshot &byId);
