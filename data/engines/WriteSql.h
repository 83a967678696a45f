#pragma once
// A structured write (RowWrite) spelled as one statement of an engine's SQL, with "?"
// placeholders and their values in order:
//
//   INSERT INTO <table> (<c1>, <c2>) VALUES (?, ?)      INSERT INTO <table> DEFAULT VALUES
//   UPDATE <table> SET <c1> = ? WHERE <k> = ? AND <c2> IS NULL
//   DELETE FROM <table> WHERE <k> = ? AND ...
//
// The engine's dialect quotes each column name and compares a column with its value as
// read; the table is used as the query's text names it.

#include "Commands.h"

#include <QString>
#include <utility>

class WriteDialect
{
public:
    virtual ~WriteDialect() = default;
    // The column's name as this SQL writes an identifier.
    virtual QString quoted(const QString &column) const = 0;
    // The term that finds a row whose column holds `asRead` (never null), appending the
    // values of its placeholders: "<column> = ?" unless the dialect knows better.
    virtual QString comparison(const QString &quotedColumn, const QVariant &asRead,
                               QVariantList &values) const;
};

// `name` between `quote`s, a quote inside it doubled (`"a""b"`); an empty or blank
// `quote` leaves the name as it is.
QString quotedIdentifier(const QString &name, const QString &quote);

// A dialect whose identifiers are quoted with `quote` (see quotedIdentifier) and whose
// comparisons are plain.
class QuotingDialect : public WriteDialect
{
public:
    explicit QuotingDialect(QString quote) : m_quote(std::move(quote)) {}
    QString quoted(const QString &column) const override { return quotedIdentifier(column, m_quote); }

private:
    QString m_quote;
};

SqlStatement writeSql(const RowWrite &write, const WriteDialect &dialect);
