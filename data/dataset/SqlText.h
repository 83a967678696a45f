#pragma once
// Reading the dataset's SQL text with the SQL scanner (SqlScanner.h), in the dialect of
// the connection's backend: named parameters (":name" outside quotes and comments; "::" is
// not one) and the table a query reads.

#include "SqlScanner.h"

#include <QString>
#include <QStringList>

struct PositionalSql {
    QString text;               // the SQL with each ":name" replaced by "?"
    QStringList parameterOrder; // the name of each "?", in order (a name may repeat)
};

// Distinct parameter names in order of first appearance.
QStringList parameterNames(const QString &sql, SqlDialect dialect);
PositionalSql toPositional(const QString &sql, SqlDialect dialect);

// The table a query's SQL text reads from (the name after its first FROM outside quotes
// and comments: bare names, "names" and [names] joined by dots), or an empty text when the
// text names none. The text is read as SQL Server reads it, whose quotes the other
// dialects' common queries share.
QString updateTableOf(const QString &sql);
