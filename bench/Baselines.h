#pragma once
// What the program is held against: the raw drivers reading the register into a plain
// vector of compact rows, and Qt's own QSqlQueryModel.

#include <QSqlDatabase>
#include <cstdint>
#include <string>
#include <vector>

class QSqlQueryModel;
struct pg_conn;
struct sqlite3;

namespace baseline
{

struct CompactRow {
    std::int32_t id;
    std::int32_t codigo;
    std::int32_t quantidadeDeAvioes;
    std::string cidadeSede;
    std::string aeroportoSede;
};

// A plain sqlite3_step loop over "select * from CadastroCompanhiaAerea2".
std::vector<CompactRow> readWithSqliteSteps(sqlite3 *db);
// libpq in single-row mode over the same statement.
std::vector<CompactRow> readWithLibpqSingleRow(pg_conn *connection);
// Qt's QSqlQueryModel over the same statement, fetchMore until done; returns the rows.
int fillQueryModel(const QSqlDatabase &database, QSqlQueryModel &model);

} // namespace baseline
