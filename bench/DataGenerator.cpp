/*
 * Generates the benchmark's register. RowSource draws rows from fixed tables of cities and
 * airports with a seeded splitmix64 generator, so a given size always gives the same rows, and it
 * plants the probe code and probe city at evenly spread positions. writeSqlite recreates a SQLite
 * file, applies the schema and inserts every row through one prepared statement in a single
 * transaction. writePostgres drops and recreates a database and streams the same rows through
 * COPY, and writeSqliteSamples loads the sample script instead. Handles are held by
 * std::unique_ptr with closing deleters, and driver failures are thrown as std::runtime_error
 * through fail.
 */
#include "DataGenerator.h"

#include "SqlScript.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <array>
#include <libpq-fe.h>
#include <memory>
#include <sqlite3.h>
#include <stdexcept>
#include <string_view>

namespace benchdata
{

namespace
{

// Home cities, as the register keeps them (upper case, accents kept).
constexpr std::array<std::string_view, 96> cities = {"SÃO PAULO",
                                                     "RIO DE JANEIRO",
                                                     "BRASÍLIA",
                                                     "SALVADOR",
                                                     "FORTALEZA",
                                                     "BELO HORIZONTE",
                                                     "MANAUS",
                                                     "CURITIBA",
                                                     "RECIFE",
                                                     "GOIÂNIA",
                                                     "BELÉM DO PARÁ",
                                                     "PORTO ALEGRE",
                                                     "GUARULHOS",
                                                     "CAMPINAS",
                                                     "SÃO LUÍS",
                                                     "MACEIÓ",
                                                     "MOSSORÓ",
                                                     "TERESINA",
                                                     "JOÃO PESSOA",
                                                     "CAMPO GRANDE",
                                                     "CUIABÁ",
                                                     "ARACAJU",
                                                     "FLORIANÓPOLIS",
                                                     "PORTO VELHO",
                                                     "MACAPÁ",
                                                     "RIO BRANCO",
                                                     "VITÓRIA",
                                                     "BOA VISTA",
                                                     "PALMAS",
                                                     "RIBEIRÃO PRETO",
                                                     "UBERLÂNDIA",
                                                     "SOROCABA",
                                                     "JOINVILLE",
                                                     "LONDRINA",
                                                     "FOZ DO IGUAÇU",
                                                     "NAVEGANTES",
                                                     "CHAPECÓ",
                                                     "MARINGÁ",
                                                     "CASCAVEL",
                                                     "PETROLINA",
                                                     "JUAZEIRO DO NORTE",
                                                     "IMPERATRIZ",
                                                     "SANTARÉM",
                                                     "MARABÁ",
                                                     "ILHÉUS",
                                                     "PORTO SEGURO",
                                                     "MONTES CLAROS",
                                                     "UBERABA",
                                                     "PRESIDENTE PRUDENTE",
                                                     "SÃO JOSÉ DOS CAMPOS",
                                                     "ARARAQUARA",
                                                     "ARAÇATUBA",
                                                     "CAXIAS DO SUL",
                                                     "PASSO FUNDO",
                                                     "PELOTAS",
                                                     "SANTA MARIA",
                                                     "CRICIÚMA",
                                                     "JAGUARUNA",
                                                     "LISBOA",
                                                     "FUNCHAL",
                                                     "MADRID",
                                                     "BARCELONA",
                                                     "MARSELHA",
                                                     "LONDRES",
                                                     "FRANKFURT",
                                                     "AMSTERDÃ",
                                                     "NÁPOLES",
                                                     "VENEZA",
                                                     "ZURIQUE",
                                                     "NOVA YORK",
                                                     "FORT LAUDERDALE",
                                                     "ORLANDO",
                                                     "ATLANTA",
                                                     "CHICAGO",
                                                     "HOUSTON",
                                                     "DALLAS",
                                                     "LOS ANGELES",
                                                     "TORONTO",
                                                     "MONTREAL",
                                                     "CIDADE DO MÉXICO",
                                                     "BOGOTÁ",
                                                     "CALLAO",
                                                     "SANTIAGO",
                                                     "BUENOS AIRES",
                                                     "MONTEVIDÉU",
                                                     "ASSUNÇÃO",
                                                     "LA PAZ",
                                                     "GUAYAQUIL",
                                                     "CARACAS",
                                                     "PANAMÁ",
                                                     "HAVANA",
                                                     "JOANESBURGO",
                                                     "LUANDA",
                                                     "SHARJAH",
                                                     "ABU DHABI",
                                                     "TÓQUIO"};

// Airport names, drawn for aeroportoSede the way cities are drawn for cidadeSede. Both tables are
// checked by checkLengths when a RowSource is built.
constexpr std::array<std::string_view, 64> airports = {"CONGONHAS",
                                                       "GUARULHOS",
                                                       "VIRACOPOS",
                                                       "SANTOS DUMONT",
                                                       "GALEÃO",
                                                       "PAMPULHA",
                                                       "CONFINS",
                                                       "AFONSO PENA",
                                                       "SALGADO FILHO",
                                                       "GUARARAPES",
                                                       "PINTO MARTINS",
                                                       "LUÍS EDUARDO MAGALHÃES",
                                                       "SANTA GENOVEVA",
                                                       "EDUARDO GOMES",
                                                       "VAL DE CANS",
                                                       "HERCÍLIO LUZ",
                                                       "ZUMBI DOS PALMARES",
                                                       "AUGUSTO SEVERO",
                                                       "MARECHAL RONDON",
                                                       "EURICO DE AGUIAR SALLES",
                                                       "MARECHAL CUNHA MACHADO",
                                                       "PRESIDENTE CASTRO PINTO",
                                                       "SENADOR PETRÔNIO PORTELLA",
                                                       "SANTA MARIA",
                                                       "GOVERNADOR JORGE TEIXEIRA",
                                                       "ALBERTO ALCOLUMBRE",
                                                       "PLÁCIDO DE CASTRO",
                                                       "ATLAS BRASIL CANTANHEDE",
                                                       "LEITE LOPES",
                                                       "CATARATAS",
                                                       "MINISTRO VICTOR KONDER",
                                                       "LAURO CARNEIRO DE LOYOLA",
                                                       "SERAFIN ENOSS BERTASO",
                                                       "SILVIO NAME JÚNIOR",
                                                       "HUMBERTO DELGADO",
                                                       "FRANCISCO SÁ CARNEIRO",
                                                       "ADOLFO SUÁREZ BARAJAS",
                                                       "EL PRAT",
                                                       "CHARLES DE GAULLE",
                                                       "PARIS-ORLY",
                                                       "HEATHROW",
                                                       "GATWICK",
                                                       "FRANKFURT AM MAIN",
                                                       "SCHIPHOL",
                                                       "FIUMICINO",
                                                       "MALPENSA",
                                                       "KLOTEN",
                                                       "JOHN F. KENNEDY",
                                                       "NEWARK LIBERTY",
                                                       "MIAMI INTERNATIONAL",
                                                       "HARTSFIELD-JACKSON",
                                                       "O'HARE",
                                                       "GEORGE BUSH INTERCONTINENTAL",
                                                       "DALLAS/FORT WORTH",
                                                       "PEARSON",
                                                       "TRUDEAU",
                                                       "BENITO JUÁREZ",
                                                       "EL DORADO",
                                                       "JORGE CHÁVEZ",
                                                       "ARTURO MERINO BENÍTEZ",
                                                       "EZEIZA",
                                                       "AEROPARQUE JORGE NEWBERY",
                                                       "CARRASCO",
                                                       "SILVIO PETTIROSSI"};

// The probe city is not among `cities`, so the rows that RowSource::next plants with it are the
// only ones that hold it.
const std::string probeCityText = "SÃO JOSÉ DO RIO PRETO";

// Texts of 6 to 30 characters, as the register's description asks.
template <std::size_t Count> void checkLengths(const std::array<std::string_view, Count> &texts)
{
    // Length is counted in QString units after UTF-8 decoding, not in bytes: 'SÃO PAULO' is 10
    // bytes but 9 characters. An unfilled slot of the fixed-size array would be an empty
    // string_view and would fail here too.
    for (std::string_view text : texts) {
        const auto characters = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).size();
        if (characters < 6 || characters > 30)
            throw std::logic_error("benchmark text of the wrong length: " + std::string(text));
    }
}

// Each call advances `state` through the reference and mixes the result, so the whole sequence
// depends only on the seed.
std::uint64_t nextRandom(std::uint64_t &state)
{
    // splitmix64: small, fast and the same on every machine.
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// Reduces a draw to the range 0 to range-1 by taking the remainder, so range must not be 0. For
// example, (state, 9999) gives 0 to 9998, which next() shifts to 1 to 9999.
template <class T> T pick(std::uint64_t &state, std::uint64_t range)
{
    return static_cast<T>(nextRandom(state) % range);
}

[[noreturn]] void fail(const std::string &what)
{
    throw std::runtime_error(what);
}

// Deleters that let std::unique_ptr release each handle on every way out, including the exceptions
// thrown by fail. unique_ptr calls none of them for a null pointer.
struct SqliteCloser {
    void operator()(sqlite3 *db) const { sqlite3_close_v2(db); }
};
struct StatementCloser {
    void operator()(sqlite3_stmt *statement) const { sqlite3_finalize(statement); }
};
struct PgCloser {
    void operator()(PGconn *connection) const { PQfinish(connection); }
};
struct ResultCloser {
    void operator()(PGresult *result) const { PQclear(result); }
};
using Sqlite = std::unique_ptr<sqlite3, SqliteCloser>;
using SqliteStatement = std::unique_ptr<sqlite3_stmt, StatementCloser>;
using PgConnection = std::unique_ptr<PGconn, PgCloser>;
using PgResult = std::unique_ptr<PGresult, ResultCloser>;

void sqliteExec(sqlite3 *db, const QString &sql)
{
    char *error = nullptr;
    if (sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, &error) != SQLITE_OK) {
        const std::string message = error ? error : "unknown failure";
        sqlite3_free(error);
        fail("SQLite: " + message);
    }
}

Sqlite newSqliteFile(const QString &path)
{
    // The parent folder is created if needed. The file and its -wal, -shm and -journal companions
    // are removed, so nothing left from an earlier file is applied to the new one.
    QDir().mkpath(QFileInfo(path).absolutePath());
    for (const char *suffix : {"", "-wal", "-shm", "-journal"})
        QFile::remove(path + QLatin1String(suffix));
    sqlite3 *raw = nullptr;
    const int rc = sqlite3_open_v2(QFile::encodeName(path).constData(), &raw,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    // The handle is owned before rc is checked, because sqlite3_open_v2 can return one even when
    // it fails, and it still has to be closed.
    Sqlite db(raw);
    if (rc != SQLITE_OK)
        fail("cannot create " + path.toStdString());
    // WAL journaling with no syncing speeds up the bulk load. The schema script is then split into
    // single statements and run one by one.
    sqliteExec(db.get(), QStringLiteral("PRAGMA journal_mode=WAL; PRAGMA synchronous=OFF"));
    for (const QString &statement :
         sqlStatements(sqlScript(QStringLiteral("sqlite/schema.sql")), SqlDialect::Sqlite))
        sqliteExec(db.get(), statement);
    return db;
}

PgConnection pgConnect(const PgServer &server, const QString &database)
{
    // PQconnectdb returns an object even when it fails, so it is owned first and PQfinish runs on
    // the throw.
    PgConnection connection(PQconnectdb(server.conninfo(database).c_str()));
    if (PQstatus(connection.get()) != CONNECTION_OK)
        fail(std::string("PostgreSQL: ") + PQerrorMessage(connection.get()));
    return connection;
}

// The default expects COMMAND_OK. The COPY statement passes PGRES_COPY_IN, the status that
// starting a COPY FROM STDIN returns.
void pgExec(PGconn *connection, const QString &sql, ExecStatusType expected = PGRES_COMMAND_OK)
{
    PgResult result(PQexec(connection, sql.toUtf8().constData()));
    if (PQresultStatus(result.get()) != expected)
        fail(std::string("PostgreSQL: ") + PQerrorMessage(connection));
}

// A value as COPY's text format takes it (the register's texts hold no tab, newline or
// backslash, which COPY would need escaped).
void appendCopyField(std::string &line, const std::string &text)
{
    line += text;
}

} // namespace

const std::string &probeCity()
{
    return probeCityText;
}

// A fixed seed means every RowSource of the same rowCount yields the same rows, so writeSqlite and
// writePostgres fill both engines with identical data for a size. The tables are checked here, so
// a bad text throws std::logic_error before any row is made.
RowSource::RowSource(int rowCount) : m_rowCount(rowCount), m_state(0x5EEDC0DEull)
{
    checkLengths(cities);
    checkLengths(airports);
}

bool RowSource::next(Row &row)
{
    // m_next numbers the rows and is advanced only after a row is filled. Once it passes
    // m_rowCount, every further call returns false.
    if (m_next > m_rowCount)
        return false;
    row.id = m_next;
    // The draws come in a fixed order: codigo, city, airport, aircraft. Reordering them changes
    // every row. codigo falls in 1 to 9999 and quantidadeDeAvioes in 1 to 300.
    row.codigo = 1 + pick<std::int32_t>(m_state, 9999);
    row.cidadeSede = cities[pick<std::size_t>(m_state, cities.size())];
    row.aeroportoSede = airports[pick<std::size_t>(m_state, airports.size())];
    row.quantidadeDeAvioes = 1 + pick<std::int32_t>(m_state, 300);
    // The probe rows, evenly spread: the code on the first row of each step, the city
    // half a step later.
    const int step = std::max(2, m_rowCount / probeHits);
    const int index = m_next - 1;
    // The index / step test stops planting after probeHits steps, so the remainder rows left by
    // the integer division get no probes.
    if (index / step < probeHits && index % step == 0)
        row.codigo = probeCode;
    if (index / step < probeHits && index % step == step / 2)
        row.cidadeSede = probeCityText;
    ++m_next;
    return true;
}

bool PgServer::fromEnvironment(PgServer &server)
{
    bool ok = false;
    // Only the port is read here; host, user and password are left as they are. The result is
    // false when the variable is unset, is not an integer or is not above 0.
    server.port = qEnvironmentVariableIntValue("CADASTRO_TEST_PG_PORT", &ok);
    return ok && server.port > 0;
}

// The first two .arg calls fill %1 and %2, then one call fills %3 to %5 in order. For example, a
// database of 'cadastro_bench_1000' becomes dbname=cadastro_bench_1000. connect_timeout is in
// seconds.
std::string PgServer::conninfo(const QString &database) const
{
    // Values are ours (no quotes or blanks), so plain key=value pairs will do.
    return QStringLiteral("host=%1 port=%2 dbname=%3 user=%4 password=%5 connect_timeout=15")
        .arg(host)
        .arg(port)
        .arg(database, user, password)
        .toStdString();
}

// For example, 1000 rows give 'cadastro_1000.sqlite'.
QString sqliteFileName(int rowCount)
{
    return QStringLiteral("cadastro_%1.sqlite").arg(rowCount);
}

// For example, 1000 rows give 'cadastro_bench_1000'. For a non-negative count the name is only
// letters, digits and underscores, which lets writePostgres use it unquoted in DROP and CREATE
// DATABASE.
QString pgDatabaseName(int rowCount)
{
    return QStringLiteral("cadastro_bench_%1").arg(rowCount);
}

void writeSqlite(const QString &path, int rowCount)
{
    Sqlite db = newSqliteFile(path);
    // All inserts run in one transaction, so SQLite commits once for the whole load instead of
    // once per row.
    sqliteExec(db.get(), QStringLiteral("BEGIN"));
    sqlite3_stmt *raw = nullptr;
    const char *insert = "INSERT INTO CadastroCompanhiaAerea2 (id, codigo, cidadeSede, aeroportoSede, "
                         "quantidadeDeAvioes) VALUES (?, ?, ?, ?, ?)";
    if (sqlite3_prepare_v2(db.get(), insert, -1, &raw, nullptr) != SQLITE_OK)
        fail(std::string("SQLite: ") + sqlite3_errmsg(db.get()));
    SqliteStatement statement(raw);
    RowSource source(rowCount);
    Row row;
    while (source.next(row)) {
        // With SQLITE_STATIC, SQLite does not copy the texts, so `row` must keep them unchanged
        // until sqlite3_step has run. next() overwrites them only after the reset, and they are
        // rebound before the next step.
        sqlite3_bind_int(raw, 1, row.id);
        sqlite3_bind_int(raw, 2, row.codigo);
        sqlite3_bind_text(raw, 3, row.cidadeSede.data(), static_cast<int>(row.cidadeSede.size()),
                          SQLITE_STATIC);
        sqlite3_bind_text(raw, 4, row.aeroportoSede.data(), static_cast<int>(row.aeroportoSede.size()),
                          SQLITE_STATIC);
        sqlite3_bind_int(raw, 5, row.quantidadeDeAvioes);
        if (sqlite3_step(raw) != SQLITE_DONE)
            fail(std::string("SQLite: ") + sqlite3_errmsg(db.get()));
        sqlite3_reset(raw);
    }
    // The statement is finalized before COMMIT and ANALYZE, so that none of this connection's
    // statements is still open when they run.
    statement.reset();
    sqliteExec(db.get(), QStringLiteral("COMMIT"));
    // ANALYZE records statistics for the query planner. The TRUNCATE checkpoint copies the WAL
    // into the database file and empties it, so the data sits in the .sqlite file itself.
    sqliteExec(db.get(), QStringLiteral("ANALYZE; PRAGMA wal_checkpoint(TRUNCATE)"));
}

void writeSqliteSamples(const QString &path)
{
    // This gets the same fresh file and schema as writeSqlite, then the samples script instead of
    // generated rows.
    Sqlite db = newSqliteFile(path);
    for (const QString &statement :
         sqlStatements(sqlScript(QStringLiteral("sqlite/samples.sql")), SqlDialect::Sqlite))
        sqliteExec(db.get(), statement);
    sqliteExec(db.get(), QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
}

void writePostgres(const PgServer &server, int rowCount)
{
    // The connection to the 'postgres' database lives in its own block, so it is closed before the
    // new database is connected to.
    const QString database = pgDatabaseName(rowCount);
    {
        PgConnection maintenance = pgConnect(server, QStringLiteral("postgres"));
        // Hides the NOTICE that DROP DATABASE IF EXISTS gives when the database is missing.
        pgExec(maintenance.get(), QStringLiteral("SET client_min_messages = warning"));
        // WITH (FORCE) ends any other sessions still on the database, which would otherwise make
        // the drop fail.
        pgExec(maintenance.get(), QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(database));
        // template0 is used because a database gets an encoding other than its template's only
        // when it is copied from template0.
        pgExec(maintenance.get(),
               QStringLiteral("CREATE DATABASE %1 ENCODING 'UTF8' TEMPLATE template0").arg(database));
    }
    PgConnection connection = pgConnect(server, database);
    PGconn *pg = connection.get();
    // The COPY stream's accented names are sent as UTF-8, so the server is told to read them as
    // UTF-8.
    pgExec(pg, QStringLiteral("SET client_encoding = 'UTF8'"));
    for (const QString &statement :
         sqlStatements(sqlScript(QStringLiteral("postgres/schema.sql")), SqlDialect::Postgres))
        pgExec(pg, statement);
    // COPY FROM STDIN puts the connection into copy-in state. Data then goes through PQputCopyData
    // until PQputCopyEnd.
    pgExec(pg,
           QStringLiteral("COPY CadastroCompanhiaAerea2 (id, codigo, cidadeSede, aeroportoSede, "
                          "quantidadeDeAvioes) FROM STDIN"),
           PGRES_COPY_IN);
    RowSource source(rowCount);
    Row row;
    std::string chunk;
    // Sends the buffered text and empties it. An empty chunk is not sent, so the final flush does
    // nothing when the loop has just flushed.
    const auto flush = [&] {
        if (!chunk.empty() && PQputCopyData(pg, chunk.data(), static_cast<int>(chunk.size())) != 1)
            fail(std::string("PostgreSQL: ") + PQerrorMessage(pg));
        chunk.clear();
    };
    while (source.next(row)) {
        // Each row is one line of COPY's text format with tab-separated fields. For example, id 1,
        // codigo 42 and quantidadeDeAvioes 7 give '1\t42\t<city>\t<airport>\t7\n'.
        chunk += std::to_string(row.id) + '\t' + std::to_string(row.codigo) + '\t';
        appendCopyField(chunk, row.cidadeSede);
        chunk += '\t';
        appendCopyField(chunk, row.aeroportoSede);
        chunk += '\t' + std::to_string(row.quantidadeDeAvioes) + '\n';
        // Text is sent in pieces of just over 1 MiB (1 << 20 is 1048576 bytes), not row by row and
        // not all at once.
        if (chunk.size() > (1 << 20))
            flush();
    }
    flush();
    // PQputCopyEnd only ends the data; the COPY's own outcome arrives in the next result, which is
    // checked below.
    if (PQputCopyEnd(pg, nullptr) != 1)
        fail(std::string("PostgreSQL: ") + PQerrorMessage(pg));
    PgResult done(PQgetResult(pg));
    if (PQresultStatus(done.get()) != PGRES_COMMAND_OK)
        fail(std::string("PostgreSQL: ") + PQerrorMessage(pg));
    // The remaining results are read until null, so the connection is idle before the next
    // command.
    while (PGresult *rest = PQgetResult(pg))
        PQclear(rest);
    // VACUUM ANALYZE refreshes visibility information and planner statistics after the bulk load.
    // It cannot run inside a transaction block, and PQexec sends it on its own.
    pgExec(pg, QStringLiteral("VACUUM ANALYZE CadastroCompanhiaAerea2"));
}

} // namespace benchdata
