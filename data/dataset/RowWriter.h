#pragma once
// Writing one row of a dataset back to its table: what each write assigns and which row it
// finds (a RowWrite), which the engine spells in its own SQL and runs in a transaction
// committed only after the statement's own answer (Engine::write). An update finds its row
// by the key and the values as read of the columns it changes (and of the columns checked
// together with them); a delete by every column's value as read. Either is kept only when
// exactly one row matched.

#include "Commands.h"
#include "RowSnapshot.h"
#include "WriteOutcome.h"

#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

struct WriteTarget {
    QString table;                  // the table named after FROM in the query's text
    std::vector<ColumnDef> columns; // the row's columns as its fields name them, in the row's order
    // Each column's name as the server spelled it in the read's result: what a write names
    // (quoted by the engine, it finds the same column).
    QStringList storedNames;
    int keyColumn = -1; // the table's key among them (-1: none)
    // Columns that belong together: a change to one is checked against all as read.
    std::vector<std::vector<int>> checkedTogether;
};

// An insert of the columns that hold a value.
RowWrite insertWrite(const WriteTarget &target, const RecordValues &values);
// An update of the changed columns, of the one row with the key of `original` that still
// holds the values as read of the columns checked (changedColumns()); without a key, of
// the one row that still holds all of `original`. Nothing when no column changed.
std::optional<RowWrite> updateWrite(const WriteTarget &target, const RecordValues &original,
                                    const RecordValues &changed);
// A delete of the one row that still holds `original`.
RowWrite deleteWrite(const WriteTarget &target, const RecordValues &original);

// Two values as a dataset holds them are the same (null equals only null).
bool sameValue(const QVariant &a, const QVariant &b);

// The columns whose value differs between `original` and `changed`.
std::vector<int> changedColumns(const RecordValues &original, const RecordValues &changed);
// `columns` with the columns checked together with any of them, in column order.
std::vector<int> withPartners(const WriteTarget &target, const std::vector<int> &columns);
