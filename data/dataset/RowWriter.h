#pragma once
// Writing one row of a dataset back to its table: the single parameterised statement of
// each write, which an engine runs in a transaction committed only after the statement's
// own answer (Engine::write). An update finds its row by the key and the values as read of
// the columns it changes (and of the columns checked together with them); a delete by
// every column's value as read. Either is kept only when exactly one row matched.

#include "Commands.h"
#include "RowSnapshot.h"
#include "WriteOutcome.h"

#include <QString>
#include <optional>
#include <vector>

struct WriteTarget {
    QString table;                  // the table named after FROM in the query's text
    std::vector<ColumnDef> columns; // the row's columns, in the row's order
    int keyColumn = -1;             // the table's key among them (-1: none)
    // Columns that belong together: a change to one is checked against all as read.
    std::vector<std::vector<int>> checkedTogether;
};

// INSERT of the columns that hold a value.
WriteStatement insertStatement(const WriteTarget &target, const RecordValues &values);
// UPDATE of the changed columns, of the one row with the key of `original` that still
// holds the values as read of the columns checked (changedColumns()); without a key, of
// the one row that still holds all of `original`. Nothing when no column changed.
std::optional<WriteStatement> updateStatement(const WriteTarget &target, const RecordValues &original,
                                              const RecordValues &changed);
// DELETE of the one row that still holds `original`.
WriteStatement deleteStatement(const WriteTarget &target, const RecordValues &original);

// Two values as a dataset holds them are the same (null equals only null).
bool sameValue(const QVariant &a, const QVariant &b);

// The columns whose value differs between `original` and `changed`.
std::vector<int> changedColumns(const RecordValues &original, const RecordValues &changed);
// `columns` with the columns checked together with any of them, in column order.
std::vector<int> withPartners(const WriteTarget &target, const std::vector<int> &columns);
