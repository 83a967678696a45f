#pragma once
// What the commands of a connection take, by value: a read (LoadRequest) and a write of one
// row (RowWrite); the failures the dataset tells apart are in Exceptions.h. The engines
// carry them out (Engine.h); the dataset builds them and never sees an engine.

#include "Exceptions.h"
#include "FieldType.h"

#include <QString>
#include <QVariantList>
#include <cstddef>
#include <memory>
#include <vector>

class RowSnapshot;

struct ColumnDef {
    QString name; // empty: the result's column at the same place
    TFieldType type;
};

// A read: the statement with "?" placeholders, its values in order, the result's columns.
struct LoadRequest {
    QString sql;                      // with "?" placeholders
    QVariantList values;              // one per "?", in order
    std::vector<ColumnDef> columns;   // the snapshot's columns
    std::size_t memoryLimitBytes = 0; // the most the rows may take (0: no bound); the engine sets it
    // The rows read before (a refresh), or none: rows read equal to these at the same
    // place are not stored again (RowSnapshot::buildAgainst).
    std::shared_ptr<const RowSnapshot> earlierRows = nullptr;
};

// A column of a write with its value: an assigned value (typed: a null keeps its
// column's type), or, in the row condition, the value as read (a null: the column is null).
// The name is the column's as the server spelled it in the read's result.
struct ColumnValue {
    QString column;
    QVariant value;
};

// A write of one row, as the dataset decided it; each engine spells it in its own SQL
// (WriteSql.h), quoting the column names its own way.
struct RowWrite {
    enum class Kind {
        Insert, // `assigned`: the columns that hold a value (none: the table's defaults)
        Update, // `assigned`: the changed columns; the row that still holds `asRead`
        Delete, // the row that still holds `asRead`
    };
    Kind kind = Kind::Insert;
    QString table; // as the query's text names it, in the engine's own SQL
    std::vector<ColumnValue> assigned;
    std::vector<ColumnValue> asRead; // the row condition, every term of it together
    // The key of the row written (as read, for an update or a delete); where the engine
    // can, the same transaction tells the other desks' watches about it (changeChannel).
    // Null: nobody is told.
    QVariant rowKey = {};

    // An update or delete is kept only when it touched exactly one row; an insert always.
    bool checksOneRow() const { return kind != Kind::Insert; }
    // Which "not confirmed" and "not unique" message applies.
    bool deleting() const { return kind == Kind::Delete; }
};

// The channel on which a PostgreSQL save tells the other desks which row it wrote: the
// notification's payload is the row's key as text (sql/postgres/notify-trigger.sql sends
// the same for other tools' writes).
inline constexpr char changeChannel[] = "cadastro_register_changes";

// One statement as it is: set-up scripts, tests, a write as an engine spelled it.
struct SqlStatement {
    QString sql;
    QVariantList values = {};
};
