#pragma once
// The rows of a PostgreSQL result in libpq's text format, converted straight into a
// snapshot without a QVariant per value: each requested column taken from the result
// column of the same name, every value checked against its column's type (ELoadRefused
// otherwise).

#include "RowLoader.h"
#include "RowSnapshot.h"

#include <libpq-fe.h>
#include <vector>

class PostgresRows
{
public:
    explicit PostgresRows(const LoadRequest &request);

    // A result of the statement that holds its columns: one row in single-row mode
    // (PGRES_SINGLE_TUPLE), a chunk of rows in chunked mode (PGRES_TUPLES_CHUNK, libpq 17
    // and later), or the end of the rows (PGRES_TUPLES_OK, possibly with rows).
    void take(const PGresult *result);
    // The rows read so far, compacted.
    RowSnapshot finish();

private:
    struct ColumnReader {
        int source;        // column of the server's result
        Oid type;          // its type
        TFieldType target; // the snapshot column's type
    };

    void mapColumns(const PGresult *result);
    void appendRow(const PGresult *result, int row);

    const LoadRequest &m_request;
    RowSnapshot m_rows;
    std::vector<ColumnReader> m_readers;
    bool m_mapped = false;
};
