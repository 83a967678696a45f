#pragma once
// What a refresh reads, in one command on the worker: the query again and, by id, the held
// rows that it no longer returns and the rows asked for besides. The dataset then puts the
// result together (RowResync.h). The query's rows are read against the held ones, so an
// unchanged result, or one with a few rows changed in place, is compared, not stored a
// second time.

#include "Commands.h"
#include "RowSnapshot.h"

#include <QString>
#include <cstdint>
#include <memory>
#include <vector>

class Engine;

struct RefreshPlan {
    LoadRequest query;
    QString table;   // empty: rows cannot be read by id
    QString keyName; // the key column's name; empty when rows are not matched by key
    int keyColumn = -1;
    // The rows the dataset holds. Shared: a command given up may still read them on its
    // worker after the dataset has gone on.
    std::shared_ptr<const RowSnapshot> held;
    std::vector<std::int32_t> alsoRead;
};

struct RefreshRead {
    // The query's rows now. builtOnEarlier(): the held rows in the same order, with the
    // rows it replaces (those keep their ids); then no row is read by id but `alsoRead`.
    RowSnapshot fresh;
    RowSnapshot byId; // the held rows it no longer returns, and those asked for besides
};

// Worker: reads what the plan asks for.
RefreshRead readForRefresh(Engine &engine, const RefreshPlan &plan);

// A row's id as a key (a null id has a key of its own outside the 32-bit range).
qint64 idKey(const RowSnapshot &rows, int row, int idColumn);
// The ids of `held` that `fresh` does not hold, which a refresh reads by id; none when
// both hold the same ids in the same order.
std::vector<std::int32_t> idsMissingFrom(const RowSnapshot &held, const RowSnapshot &fresh, int idColumn);
// The statements that read the rows of `ids` from `table`, at most `batch` ids each, every
// id a typed parameter.
std::vector<LoadRequest> rowsByIdRequests(const QString &table, const QString &idColumn,
                                          const std::vector<ColumnDef> &columns,
                                          const std::vector<std::int32_t> &ids, int batch = 500);
