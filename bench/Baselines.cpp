/*
 * Reads the whole register three ways for comparison: a sqlite3_step loop, libpq in single-row
 * mode, and a QSqlQueryModel fetched to its end. The two raw readers take columns 0 to 4 by
 * position as id, codigo, cidadeSede, aeroportoSede and quantidadeDeAvioes, so they depend on the
 * table's column order. Each reader throws std::runtime_error with the driver's message when the
 * query cannot start.
 */
#include "Baselines.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QSqlQueryModel>
#include <charconv>
#include <libpq-fe.h>
#include <sqlite3.h>
#include <stdexcept>

namespace baseline
{

namespace
{

const char *const registerQuery = "select * from CadastroCompanhiaAerea2";

// The text is fetched before the byte count, so the count is that of the UTF-8 text. A NULL column
// gives an empty string.
std::string sqliteText(sqlite3_stmt *statement, int column)
{
    const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(statement, column));
    return text ? std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(statement, column)))
                : std::string();
}

// In single-row mode each result holds one row, so row 0 is the only one. from_chars leaves 0 when
// the text does not parse.
std::int32_t pgInteger(const PGresult *result, int column)
{
    std::int32_t value = 0;
    const char *text = PQgetvalue(result, 0, column);
    std::from_chars(text, text + PQgetlength(result, 0, column), value);
    return value;
}

std::string pgText(const PGresult *result, int column)
{
    return std::string(PQgetvalue(result, 0, column),
                       static_cast<std::size_t>(PQgetlength(result, 0, column)));
}

} // namespace

std::vector<CompactRow> readWithSqliteSteps(sqlite3 *db)
{
    sqlite3_stmt *statement = nullptr;
    if (sqlite3_prepare_v2(db, registerQuery, -1, &statement, nullptr) != SQLITE_OK)
        throw std::runtime_error(sqlite3_errmsg(db));
    std::vector<CompactRow> rows;
    while (sqlite3_step(statement) == SQLITE_ROW)
        rows.push_back({sqlite3_column_int(statement, 0), sqlite3_column_int(statement, 1),
                        sqlite3_column_int(statement, 4), sqliteText(statement, 2),
                        sqliteText(statement, 3)});
    sqlite3_finalize(statement);
    return rows;
}

std::vector<CompactRow> readWithLibpqSingleRow(pg_conn *connection)
{
    // Single-row mode has to be chosen right after PQsendQuery, before the first PQgetResult.
    if (!PQsendQuery(connection, registerQuery) || !PQsetSingleRowMode(connection))
        throw std::runtime_error(PQerrorMessage(connection));
    std::vector<CompactRow> rows;
    bool failed = false;
    while (PGresult *result = PQgetResult(connection)) {
        const ExecStatusType status = PQresultStatus(result);
        // Rows come as PGRES_SINGLE_TUPLE and the end of the query as an empty PGRES_TUPLES_OK.
        // Any other status is noted, but the loop still drains every result until null before
        // throwing.
        if (status == PGRES_SINGLE_TUPLE)
            rows.push_back({pgInteger(result, 0), pgInteger(result, 1), pgInteger(result, 4),
                            pgText(result, 2), pgText(result, 3)});
        else if (status != PGRES_TUPLES_OK)
            failed = true;
        PQclear(result);
    }
    if (failed)
        throw std::runtime_error(PQerrorMessage(connection));
    return rows;
}

int fillQueryModel(const QSqlDatabase &database, QSqlQueryModel &model)
{
    model.setQuery(QString::fromLatin1(registerQuery), database);
    if (model.lastError().isValid())
        throw std::runtime_error(model.lastError().text().toStdString());
    // rowCount counts only the rows already fetched, and the model fetches in batches, so it is
    // driven to the end first.
    while (model.canFetchMore())
        model.fetchMore();
    return model.rowCount();
}

} // namespace baseline
