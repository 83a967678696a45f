#pragma once
// Writing one row of a dataset back to its table: single parameterised statements, each
// in a transaction that is committed only after the statement's own answer, so that a
// statement whose answer never came is rolled back by the server. An update or a delete
// finds its row by every column's value as it was read, and is kept only when exactly one
// row matched.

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

// The COMMIT of a write failed. Whether the server carried it out depends on whether it
// answered: the connection decides between the server's message (it refused; nothing was
// written) and unconfirmed() (the link died with the COMMIT on its way or unanswered).
class ECommitFailed : public EDatabaseError
{
public:
    ECommitFailed(const QString &serverMessage, QString unconfirmed)
        : EDatabaseError(serverMessage), m_unconfirmed(std::move(unconfirmed))
    {
    }
    const QString &unconfirmed() const { return m_unconfirmed; }

private:
    QString m_unconfirmed;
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
QString unconfirmedWriteMessage(bool deleting);

// Two values as a dataset holds them are the same (null equals only null).
bool sameValue(const QVariant &a, const QVariant &b);
