#pragma once
// What the commands of a connection take, by value: a read (LoadRequest) and a write of one
// row (WriteStatement); the failures the dataset tells apart are in Exceptions.h. The
// engines carry them out (Engine.h); the dataset builds them and never sees an engine.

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

// A write of one row: the statement with "?" placeholders and its typed parameters.
struct WriteStatement {
    enum class RowCheck {
        Any,        // an insert: any number of rows
        ExactlyOne, // an update or delete: kept only when it touched exactly one row
    };
    QString sql;
    QVariantList values;
    RowCheck check = RowCheck::Any;
    bool deleting = false; // which "not confirmed" and "not unique" message applies
    // The key of the row written (as read, for an update or a delete); where the engine
    // can, the same transaction tells the other desks' watches about it (changeChannel).
    // Null: nobody is told.
    QVariant rowKey = {};
};

// The channel on which a PostgreSQL save tells the other desks which row it wrote: the
// notification's payload is the row's key as text (sql/postgres/notify-trigger.sql sends
// the same for other tools' writes).
inline constexpr char changeChannel[] = "cadastro_register_changes";

// One statement as it is, for set-up scripts and tests.
struct SqlStatement {
    QString sql;
    QVariantList values = {};
};

