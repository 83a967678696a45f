// Cadastro's benchmark: the program's register dataset, grid and start-up held against
// the raw drivers (sqlite3_step, libpq single-row mode) and Qt's own QSqlQueryModel, and
// the round trips each command costs over a slow link.
//
//   cadastro_bench [--data DIR] [--sizes 10000,100000,1000000]
//                  [--only open,data,grid,startup,load,roundtrips,standby,notices] [--generate] [--smoke]
//                  [--load-seconds S] [--load-pause-ms MS]
//
// DIR holds the registers written by cadastro_benchdata (cadastro_<N>.sqlite); the
// PostgreSQL part runs when CADASTRO_TEST_PG_PORT names a server that holds the
// databases cadastro_bench_<N>. --generate writes the data first. --smoke runs every
// figure once at 10,000 rows (data generated into a temporary folder) to show that the
// benchmark works; it judges no timing. Figures are medians of repeated runs (searches: a
// low percentile); each target is printed with PASS or FAIL. The load part runs many desks
// at once (LoadRun.h): PostgreSQL with one desk and with 16, SQLite and ODBC (psqlODBC)
// with 4, for --load-seconds each (60; the single desk and the 4-desk runs take half).
//
// Each part lives in a file of its own: OpenFigures (Open, with its memory per row measured
// in new processes: MemoryFigures), RefreshPostFigures, SearchFigures, GridFigures,
// StartupFigures, LoadFigures, RoundTripFigures, StandbyFigures (a desk on a primary
// and standby pair of its own, read-only and back) and NoticeFigures (how soon a desk
// learns that another desk saved the record it shows).

#include "Connections.h"
#include "DataGenerator.h"
#include "Exceptions.h"
#include "GridFigures.h"
#include "LoadFigures.h"
#include "Measure.h"
#include "NoticeFigures.h"
#include "OpenFigures.h"
#include "Options.h"
#include "RefreshPostFigures.h"
#include "Report.h"
#include "RoundTripFigures.h"
#include "SearchFigures.h"
#include "StandbyFigures.h"
#include "StartupFigures.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <cstdio>
#include <map>
#include <stdexcept>
#include <string>

namespace
{

using namespace bench;

void generate(const Options &options)
{
    for (int n : options.sizes) {
        const QString file = QDir(options.dataDir).filePath(benchdata::sqliteFileName(n));
        const double taken = measure::seconds([&] { benchdata::writeSqlite(file, n); });
        say("generated " + file.toStdString() + " in " + ms(taken));
        if (options.pg) {
            const double pgTaken = measure::seconds([&] { benchdata::writePostgres(*options.pg, n); });
            say("generated PostgreSQL database " + benchdata::pgDatabaseName(n).toStdString() + " in " +
                ms(pgTaken));
        }
    }
}

std::string sizesText(const Options &options)
{
    std::string list;
    for (int n : options.sizes)
        list += (list.empty() ? "" : ", ") + rows(n);
    return list;
}

// Refresh, Post and the searches on each engine, at the smallest and the largest size.
void dataFigures(const Options &options, int small, int large)
{
    std::vector<Engine> engines{{"SQLite", sqliteSettings(QString()), [&](int n) {
                                     return QDir(options.dataDir).filePath(benchdata::sqliteFileName(n));
                                 }}};
    // The SQLite file is a setting, so the engine's settings are made per size below.
    if (options.pg)
        engines.push_back({"PostgreSQL", postgresSettings(*options.pg), benchdata::pgDatabaseName});
    for (Engine &engine : engines) {
        say("\nRefresh, Post and search, " + engine.name);
        std::map<int, Engine> sized;
        for (int n : {small, large}) {
            Engine e = engine;
            if (engine.name == "SQLite") {
                e.settings = sqliteSettings(engine.databaseFor(n));
                e.databaseFor = [](int) { return QStringLiteral("bench"); };
            }
            sized.emplace(n, e);
        }
        for (const auto &[n, e] : sized)
            refreshPostFigures(options, e, n, n == large);
        searchFigures(options, sized.at(small), small, sized.at(large), large);
        searchWithoutCityIndex(options, sized.at(large), large);
        if (engine.name == "PostgreSQL")
            for (const auto &[n, e] : sized)
                postgresSearchPlans(*options.pg, n);
    }
}

int run(const QStringList &arguments)
{
    Options options = parseOptions(arguments);
    QTemporaryDir work;
    if (options.dataDir.isEmpty()) {
        options.dataDir = work.path();
        options.generate = true;
    }
    if (options.generate)
        generate(options);
    const int small = options.sizes.front();
    const int large = options.sizes.back();
    say(std::string("Cadastro benchmark") + (options.smoke ? " (smoke run)" : "") + ": sizes " +
        sizesText(options) +
        (options.pg ? "; PostgreSQL on port " + std::to_string(options.pg->port)
                    : "; no PostgreSQL server set"));

    if (options.runs("open")) {
        say("\nOpen (time; resident memory growth per row, in a new process per size)");
        openFigures(options);
    }
    if (options.runs("data"))
        dataFigures(options, small, large);
    if (options.runs("grid")) {
        say("\nMoves and the grid");
        gridFigures(options, small, large);
    }
    if (options.runs("startup")) {
        say("\nStart-up and quitting");
        QTemporaryDir childDir;
        startupFigures(options, large, childDir.path());
    }
    if (options.runs("load")) {
        say("\nMany desks at once");
        loadFigures(options);
    }
    if (options.runs("roundtrips")) {
        say("\nRound trips per command over a slow link (PostgreSQL)");
        roundTripFigures(options);
    }
    if (options.runs("standby")) {
        say("\nRead-only on a standby and back (PostgreSQL primary stopped and started)");
        standbyFigures(options);
    }

    if (options.runs("notices")) {
        say("\nNotices: a save at another desk, until the desk showing the record knows");
        noticeFigures(options);
    }

    const bool all = printTargets(options.smoke);
    return options.smoke || all ? 0 : 1;
}

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    try {
        return run(QCoreApplication::arguments());
    } catch (const EDatabaseError &e) {
        std::fprintf(stderr, "cadastro_bench: %s\n", qPrintable(e.Message()));
    } catch (const std::exception &e) {
        std::fprintf(stderr, "cadastro_bench: %s\n", e.what());
    }
    return 2;
}
