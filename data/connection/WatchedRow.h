#pragma once
// The record a desk shows, as the record watch (RecordWatch.h) compares it with the register.

#include "Commands.h"
#include "RowSnapshot.h"

#include <QString>
#include <QVariant>
#include <vector>

// The record a desk shows, as it holds it.
struct WatchedRow {
    QString table;                  // as the query's text names it
    QString keyColumn;              // the table's key
    QVariant key;                   // the record's key as read
    std::vector<ColumnDef> columns; // the columns the desk holds, each with its name
    RecordValues values;            // their values, as read or as this desk stored them
};
