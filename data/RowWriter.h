#pragma once
// Writing one row of a dataset back to its table: single parameterised statements.
// An update or a delete finds its row by every column's value as it was read, inside a
// transaction, and is kept only when exactly one row matched.

#include "RowLoader.h"
#include "RowSnapshot.h"

#include <QSqlDatabase>
#include <QString>
#include <vector>

struct WriteTarget {
    QString table;                  // the table named after FROM in the query's text
    std::vector<ColumnDef> columns; // the row's columns, in the row's order
};

// An update or delete that did not find exactly its row (nothing was changed).
class ERowNotLocated : public EDatabaseError
{
public:
    using EDatabaseError::EDatabaseError;
};

// The table a query's SQL text reads from (the name after its first FROM), or an empty
// text when the text names none.
QString updateTableOf(const QString &sql);

// INSERT of the columns that hold a value. Throws EDatabaseError with the driver's message.
void insertRow(const QSqlDatabase &database, const WriteTarget &target, const RecordValues &values);
// UPDATE of the changed columns; false (and no statement) when no column changed.
bool updateRow(const QSqlDatabase &database, const WriteTarget &target, const RecordValues &original,
               const RecordValues &changed);
void deleteRow(const QSqlDatabase &database, const WriteTarget &target, const RecordValues &original);

// The texts of a write that did not find exactly its row.
QString rowNotFoundMessage();
QString rowNotUniqueMessage(bool deleting);

// Two values as a dataset holds them are the same (null equals only null).
bool sameValue(const QVariant &a, const QVariant &b);
