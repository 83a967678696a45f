#include "SearchFigures.h"

#include "Measure.h"
#include "PostgresTextSearch.h"
#include "ProgramDesk.h"
#include "Report.h"
#include "SameCpu.h"
#include "SqlScript.h"
#include "TextSearch.h"

#include <QFile>
#include <libpq-fe.h>
#include <sqlite3.h>
#include <stdexcept>

namespace bench
{

namespace
{

// One search takes a fraction of a millisecond, of which the round trip and the planning
// of the statement are most: a busy moment elsewhere on the machine can double a single
// run. So both sizes run many times, in turn, the order swapping every round so that
// neither always goes first, after a few rounds that warm up both connections; and a run's
// own time is taken as the 10th percentile of its runs, which such moments hardly move.
// The benchmark and the server's processes stay on one CPU meanwhile (see SameCpu.h).
constexpr int searchWarmUpRounds = 20;
constexpr int searchRounds = 1001;
constexpr double searchPercentile = 0.10;

struct SearchRuns {
    std::vector<double> byCode;
    std::vector<double> byCity;
};

void searchOnce(ProgramDesk &desk, const QString &city, SearchRuns &runs)
{
    runs.byCode.push_back(measure::seconds([&] { desk.searchByCode(benchdata::probeCode); }));
    checkCount(desk.query.RecordCount(), benchdata::probeHits, "search by code");
    runs.byCity.push_back(measure::seconds([&] { desk.searchByCity(city); }));
    checkCount(desk.query.RecordCount(), benchdata::probeHits, "search by city");
}

// The scan nodes of PostgreSQL's plan for a search of the register, as the search form
// sends it (one parameter, its type left to the server).
std::string postgresScans(PGconn *connection, const char *condition, const std::string &value)
{
    const std::string statement =
        std::string("EXPLAIN select * from CadastroCompanhiaAerea2 WHERE ") + condition;
    const char *values[] = {value.c_str()};
    PGresult *result = PQexecParams(connection, statement.c_str(), 1, nullptr, values, nullptr, nullptr, 0);
    std::string scans;
    if (PQresultStatus(result) == PGRES_TUPLES_OK) {
        for (int row = 0; row < PQntuples(result); ++row) {
            std::string line = PQgetvalue(result, row, 0);
            if (line.find("Scan") == std::string::npos)
                continue;
            line.erase(0, line.find_first_not_of(" ->"));
            scans += (scans.empty() ? "" : "; ") + line.substr(0, line.find("  ("));
        }
    }
    PQclear(result);
    return scans;
}

} // namespace

void searchFigures(const Options &options, const Engine &small, int smallRows, const Engine &large,
                   int largeRows)
{
    ProgramDesk atSmall(small.settings, small.databaseFor(smallRows));
    ProgramDesk atLarge(large.settings, large.databaseFor(largeRows));
    const QString city = QString::fromStdString(benchdata::probeCity());
    std::vector<pid_t> servers;
    for (pid_t server : {atSmall.serverProcess(), atLarge.serverProcess()})
        if (server > 0)
            servers.push_back(server);
    const SameCpu sameCpu(servers);
    say("  searches " + sameCpu.note());
    SearchRuns warmUp, smallRuns, largeRuns;
    for (int round = 0; round < (options.smoke ? 1 : searchWarmUpRounds); ++round) {
        searchOnce(atSmall, city, warmUp);
        searchOnce(atLarge, city, warmUp);
    }
    for (int round = 0; round < (options.smoke ? 2 : searchRounds); ++round) {
        const bool smallFirst = round % 2 == 0;
        searchOnce(smallFirst ? atSmall : atLarge, city, smallFirst ? smallRuns : largeRuns);
        searchOnce(smallFirst ? atLarge : atSmall, city, smallFirst ? largeRuns : smallRuns);
    }
    const auto one = [&](const std::string &by, const std::vector<double> &s, const std::vector<double> &l) {
        const double ts = measure::percentile(s, searchPercentile);
        const double tl = measure::percentile(l, searchPercentile);
        figure("Search by " + by + ", " + small.name + ", " + rows(largeRows) + " rows (" +
                   std::to_string(benchdata::probeHits) + " found)",
               tl, ms(tl), "the same at " + rows(smallRows), ts, ms(ts));
        target(small.name + " search by " + by + " at " + rows(largeRows) + " / at " + rows(smallRows),
               tl / ts, 1.5, "x");
    };
    one("code", smallRuns.byCode, largeRuns.byCode);
    one("city", smallRuns.byCity, largeRuns.byCity);
}

void searchWithoutCityIndex(const Options &options, const Engine &engine, int n)
{
    const QString city = QString::fromStdString(benchdata::probeCity());
    const int runs = options.smoke ? 2 : 21;
    const auto cityTimes = [&](const Engine &e) {
        ProgramDesk desk(e.settings, e.databaseFor(n));
        desk.searchByCity(city); // warms the connection and the cache
        std::vector<double> times;
        for (int i = 0; i < runs; ++i) {
            times.push_back(measure::seconds([&] { desk.searchByCity(city); }));
            checkCount(desk.query.RecordCount(), benchdata::probeHits, "search by city");
        }
        return measure::median(times);
    };
    const double indexed = cityTimes(engine);
    double plain = 0;
    if (engine.settings.backend == Backend::Sqlite) {
        const QString copy = engine.settings.sqliteFile + QStringLiteral(".another-tool");
        QFile::remove(copy);
        if (!QFile::copy(engine.settings.sqliteFile, copy))
            throw std::runtime_error("cannot copy " + engine.settings.sqliteFile.toStdString());
        {
            SqliteHandle file(copy);
            sqlite3_exec(file.db, "DROP INDEX CadastroCompanhiaAerea2_cidadeSede", nullptr, nullptr, nullptr);
        }
        Engine another = engine;
        another.settings = sqliteSettings(copy);
        plain = cityTimes(another);
        QFile::remove(copy);
    } else if (options.pg) {
        PgHandle raw(options.pg->conninfo(engine.databaseFor(n)));
        raw.exec("DROP INDEX CadastroCompanhiaAerea2_cidadeSede");
        plain = cityTimes(engine);
        for (const QString &statement :
             sqlStatements(sqlScript(QStringLiteral("postgres/schema.sql")), SqlDialect::Postgres))
            if (statement.contains(QLatin1String("INDEX CadastroCompanhiaAerea2_cidadeSede")))
                raw.exec(statement.toStdString()); // the shipped index, made again
    }
    figure("Search by city, " + engine.name + ", " + rows(n) +
               " rows, a register another tool made (no index on the city)",
           plain, ms(plain), "the same with the shipped index", indexed, ms(indexed));
}

void postgresSearchPlans(const benchdata::PgServer &server, int n)
{
    PgHandle raw(server.conninfo(benchdata::pgDatabaseName(n)));
    // The city as the program's connection asks for it (PostgresTextSearch.h).
    const std::string city =
        withCaseInsensitiveTextSearch(QStringLiteral("cidadeSede = ?"), SqlDialect::Postgres,
                                      postgresCaseInsensitiveComparison)
            .replace(QLatin1Char('?'), QStringLiteral("$1"))
            .toStdString();
    const std::pair<std::string, std::string> searches[] = {
        {"codigo = $1", std::to_string(benchdata::probeCode)}, {city, benchdata::probeCity()}};
    for (const auto &[condition, value] : searches) {
        const std::string scans = postgresScans(raw.connection, condition.c_str(), value);
        say("  plan at " + rows(n) + " rows, " + condition + ": " + scans);
        if (scans.find("Index") == std::string::npos)
            throw std::runtime_error("the PostgreSQL search on " + std::string(condition) + " at " + rows(n) +
                                     " rows uses no index");
    }
}

} // namespace bench
