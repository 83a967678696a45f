// Cadastro's benchmark: the program's register dataset, grid and start-up held against
// the raw drivers (sqlite3_step, libpq single-row mode) and Qt's own QSqlQueryModel.
//
//   cadastro_bench [--data DIR] [--sizes 10000,100000,1000000]
//                  [--only open,data,grid,startup,load] [--generate] [--smoke]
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

#include "Baselines.h"
#include "ChildProcess.h"
#include "DBGrid.h"
#include "DataGenerator.h"
#include "Exceptions.h"
#include "LoadRun.h"
#include "Measure.h"
#include "ProgramDesk.h"
#include "SameCpu.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QSqlQueryModel>
#include <QTemporaryDir>
#include <cstdio>
#include <libpq-fe.h>
#include <memory>
#include <optional>
#include <sqlite3.h>
#include <stdexcept>
#include <string>

namespace
{

using measure::medianSeconds;
using measure::seconds;

// ---------------------------------------------------------------------------------------
// Options and report

struct Options {
    QString dataDir;
    std::vector<int> sizes{10000, 100000, 1000000};
    bool generate = false;
    bool smoke = false;
    QStringList parts{QStringLiteral("open"), QStringLiteral("data"), QStringLiteral("grid"),
                      QStringLiteral("startup"), QStringLiteral("load")};
    double loadSeconds = 60;
    int loadPauseMs = 10;
    std::optional<benchdata::PgServer> pg;
};

struct Target {
    std::string name;
    double measured;
    double limit;
    std::string unit; // "x" for a ratio, " B/row", " ms"
};

std::vector<Target> targets;
std::vector<std::string> tableRows; // markdown rows for the README's performance table

void say(const std::string &line)
{
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

std::string fixed(double value, int decimals)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

std::string ms(double secondsValue)
{
    const double millis = secondsValue * 1000;
    return fixed(millis, millis < 1 ? 3 : millis < 100 ? 2 : 0) + " ms";
}

std::string rows(int n)
{
    const std::string digits = std::to_string(n);
    std::string grouped;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0)
            grouped.push_back(',');
        grouped.push_back(digits[i]);
    }
    return grouped;
}

// One figure against its baseline: printed now, kept for the markdown table.
void figure(const std::string &what, double program, const std::string &programText,
            const std::string &against, double baseline, const std::string &baselineText)
{
    const double ratio = baseline > 0 ? program / baseline : 0;
    say("  " + what + ": " + programText + "  vs " + against + " " + baselineText + "  -> " +
        fixed(ratio, 2) + "x");
    tableRows.push_back("| " + what + " | " + programText + " | " + against + ": " + baselineText + " | " +
                        fixed(ratio, 2) + "x |");
}

void target(const std::string &name, double measured, double limit, const std::string &unit)
{
    targets.push_back({name, measured, limit, unit});
}

int repetitionsFor(int n, const Options &options)
{
    if (options.smoke)
        return 1;
    return n <= 10000 ? 15 : n <= 100000 ? 7 : 5;
}

// ---------------------------------------------------------------------------------------
// Connections

ConnectionSettings sqliteSettings(const QString &file)
{
    ConnectionSettings settings;
    settings.backend = Backend::Sqlite;
    settings.sqliteFile = file;
    return settings;
}

ConnectionSettings postgresSettings(const benchdata::PgServer &server)
{
    ConnectionSettings settings;
    settings.backend = Backend::Postgres;
    settings.server = server.host;
    settings.port = server.port;
    settings.user = server.user;
    settings.password = server.password;
    return settings;
}

struct Engine {
    std::string name; // "SQLite", "PostgreSQL"
    ConnectionSettings settings;
    std::function<QString(int)> databaseFor; // database name (connection string) of a size
};

struct SqliteHandle {
    explicit SqliteHandle(const QString &path)
    {
        if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READWRITE, nullptr) !=
            SQLITE_OK)
            throw std::runtime_error("cannot open " + path.toStdString());
    }
    ~SqliteHandle() { sqlite3_close_v2(db); }
    sqlite3 *db = nullptr;
};

struct PgHandle {
    explicit PgHandle(const std::string &conninfo) : connection(PQconnectdb(conninfo.c_str()))
    {
        if (PQstatus(connection) != CONNECTION_OK)
            throw std::runtime_error(std::string("PostgreSQL: ") + PQerrorMessage(connection));
    }
    ~PgHandle() { PQfinish(connection); }
    PGconn *connection;
};

// A Qt connection of its own for the QSqlQueryModel baseline.
struct QtConnection {
    QtConnection(const QString &driver, const std::function<void(QSqlDatabase &)> &configure)
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(driver, name);
        configure(db);
        if (!db.open())
            throw std::runtime_error("Qt connection failed");
    }
    ~QtConnection()
    {
        QSqlDatabase::database(name, false).close();
        QSqlDatabase::removeDatabase(name);
    }
    QSqlDatabase database() const { return QSqlDatabase::database(name, false); }
    QString name = QStringLiteral("bench-baseline");
};

// ---------------------------------------------------------------------------------------
// Open: time and resident memory per row

struct OpenSample {
    std::vector<double> times;
    std::vector<double> bytesPerRow;
    double time() const { return measure::median(times); }
    double bytes() const { return measure::median(bytesPerRow); }
};

// Runs `load` (which keeps what it read alive until `release`), noting time and growth.
template <class Load, class Release>
void sampleOpen(OpenSample &sample, int n, Load &&load, Release &&release)
{
    measure::trimHeap();
    const std::int64_t before = measure::residentBytes();
    sample.times.push_back(seconds(load));
    const std::int64_t after = measure::residentBytes();
    sample.bytesPerRow.push_back(static_cast<double>(after - before) / n);
    release();
    measure::trimHeap();
}

std::string openText(const OpenSample &s)
{
    return ms(s.time()) + ", " + fixed(s.bytes(), 0) + " B/row";
}

void checkCount(int got, int n, const char *who)
{
    if (got != n)
        throw std::runtime_error(std::string(who) + " read " + std::to_string(got) + " rows, not " +
                                 std::to_string(n));
}

// The three Opens compared on one engine: the program's query, a raw driver loop reading
// into compact rows (`readRaw`, named `rawName`) and Qt's QSqlQueryModel, alternating round
// by round so that other load weighs on all three alike.
struct OpenComparison {
    OpenSample program, raw, model;
};

template <class ReadRaw>
OpenComparison compareOpens(ProgramDesk &desk, const QtConnection &qt, int n, int rounds, const char *rawName,
                            ReadRaw &&readRaw)
{
    OpenComparison result;
    for (int round = 0; round < rounds; ++round) {
        sampleOpen(
            result.program, n, [&] { desk.query.Open(); },
            [&] {
                checkCount(desk.query.RecordCount(), n, "Q_Cadastro");
                desk.query.Close();
            });
        std::vector<baseline::CompactRow> vector;
        sampleOpen(
            result.raw, n, [&] { vector = readRaw(); },
            [&] {
                checkCount(static_cast<int>(vector.size()), n, rawName);
                std::vector<baseline::CompactRow>().swap(vector);
            });
        QSqlQueryModel queryModel;
        int modelRows = 0;
        sampleOpen(
            result.model, n, [&] { modelRows = baseline::fillQueryModel(qt.database(), queryModel); },
            [&] {
                checkCount(modelRows, n, "QSqlQueryModel");
                queryModel.clear();
            });
    }
    return result;
}

void openSqlite(const Options &options, int n, bool largest)
{
    const QString file = QDir(options.dataDir).filePath(benchdata::sqliteFileName(n));
    ProgramDesk desk(sqliteSettings(file), QStringLiteral("bench"));
    SqliteHandle raw(file);
    QtConnection qt(QStringLiteral("QSQLITE"), [&](QSqlDatabase &db) { db.setDatabaseName(file); });
    const auto [program, steps, model] = compareOpens(desk, qt, n, repetitionsFor(n, options), "sqlite3_step",
                                                      [&] { return baseline::readWithSqliteSteps(raw.db); });
    const std::string label = "Open, SQLite, " + rows(n) + " rows";
    figure(label, program.time(), openText(program), "(a) sqlite3_step into std::vector", steps.time(),
           openText(steps));
    figure(label, program.time(), openText(program), "(b) QSqlQueryModel + fetchMore", model.time(),
           openText(model));
    if (largest) {
        target("SQLite Open at " + rows(n) + " rows / (a) sqlite3_step", program.time() / steps.time(), 1.3,
               "x");
        target("SQLite Open at " + rows(n) + " rows / (b) QSqlQueryModel", program.time() / model.time(), 0.7,
               "x");
        target("SQLite Open at " + rows(n) + " rows, memory", program.bytes(), 140, " B/row");
    }
}

void openPostgres(const Options &options, int n, bool largest)
{
    const benchdata::PgServer &server = *options.pg;
    const QString database = benchdata::pgDatabaseName(n);
    ProgramDesk desk(postgresSettings(server), database);
    PgHandle raw(server.conninfo(database));
    QtConnection qt(QStringLiteral("QPSQL"), [&](QSqlDatabase &db) {
        db.setHostName(server.host);
        db.setPort(server.port);
        db.setDatabaseName(database);
        db.setUserName(server.user);
        db.setPassword(server.password);
    });
    const auto [program, singleRow, model] =
        compareOpens(desk, qt, n, repetitionsFor(n, options), "libpq",
                     [&] { return baseline::readWithLibpqSingleRow(raw.connection); });
    const std::string label = "Open, PostgreSQL, " + rows(n) + " rows";
    figure(label, program.time(), openText(program), "libpq single-row mode into std::vector",
           singleRow.time(), openText(singleRow));
    figure(label, program.time(), openText(program), "QSqlQueryModel + fetchMore", model.time(),
           openText(model));
    if (largest)
        target("PostgreSQL Open at " + rows(n) + " rows / libpq single-row",
               program.time() / singleRow.time(), 1.3, "x");
}

// ---------------------------------------------------------------------------------------
// Refresh, Post, search

struct SearchTimes {
    double byCode = 0;
    double byCity = 0;
};

void dataOperations(const Options &options, const Engine &engine, int n, bool largest)
{
    ProgramDesk desk(engine.settings, engine.databaseFor(n));
    const int reps = options.smoke ? 1 : 9;
    desk.query.Open();
    checkCount(desk.query.RecordCount(), n, "Q_Cadastro");
    const std::string at = ", " + engine.name + ", " + rows(n) + " rows";

    // Refresh of the open result, against opening it anew.
    const auto closeQuery = [&] { desk.query.Close(); };
    const auto openQuery = [&] { desk.query.Open(); };
    const auto stayOpen = [] {};
    const auto refreshQuery = [&] { desk.query.Refresh(); };
    const double open = medianSeconds(std::max(1, reps / 3), closeQuery, openQuery);
    const double refresh = medianSeconds(std::max(1, reps / 3), stayOpen, refreshQuery);
    figure("Refresh" + at, refresh, ms(refresh), "Open of the same result", open, ms(open));
    if (largest)
        target("Refresh of an unchanged result, " + engine.name + " " + rows(n) + " rows / Open",
               refresh / open, 1.1, "x");

    // Post of an edited row (the middle one) and of a new row.
    desk.query.First();
    desk.query.MoveBy(n / 2);
    const QString original = desk.cidade->AsString();
    int edits = 0;
    const double postEdit = medianSeconds(
        options.smoke ? 2 : 21,
        [&] {
            desk.query.Edit();
            desk.cidade->setAsString(++edits % 2 ? QStringLiteral("CAMPINAS") : QStringLiteral("SÃO PAULO"));
        },
        [&] { desk.query.Post(); });
    desk.query.Edit();
    desk.cidade->setAsString(original);
    desk.query.Post();
    int added = 0;
    const double postNew = medianSeconds(
        options.smoke ? 2 : 21,
        [&] {
            desk.query.Append();
            desk.id->setAsInteger(n + 1000 + ++added);
            desk.codigo->setAsInteger(4321);
            desk.cidade->setAsString(QStringLiteral("FLORIANÓPOLIS"));
            desk.aeroporto->setAsString(QStringLiteral("HERCÍLIO LUZ"));
            desk.quantidade->setAsInteger(12);
        },
        [&] { desk.query.Post(); });
    for (int i = 0; i < added; ++i) {
        desk.query.Last();
        desk.query.Delete();
    }
    say("  Post of an edited row" + at + ": " + ms(postEdit) + "; of a new row: " + ms(postNew));
    tableRows.push_back("| Post of an edited row" + at + " | " + ms(postEdit) + " | | |");
    tableRows.push_back("| Post of a new row" + at + " | " + ms(postNew) + " | | |");
}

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
    runs.byCode.push_back(seconds([&] { desk.searchByCode(benchdata::probeCode); }));
    checkCount(desk.query.RecordCount(), benchdata::probeHits, "search by code");
    runs.byCity.push_back(seconds([&] { desk.searchByCity(city); }));
    checkCount(desk.query.RecordCount(), benchdata::probeHits, "search by city");
}

// The search form's two searches at two sizes; each finds the same number of rows at
// every size.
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

// Shows how PostgreSQL runs both searches at a size; a search that does not use its index
// is an error of the data, not a figure.
void postgresSearchPlans(const benchdata::PgServer &server, int n)
{
    PgHandle raw(server.conninfo(benchdata::pgDatabaseName(n)));
    const std::pair<const char *, std::string> searches[] = {
        {"codigo = $1", std::to_string(benchdata::probeCode)}, {"cidadeSede = $1", benchdata::probeCity()}};
    for (const auto &[condition, value] : searches) {
        const std::string scans = postgresScans(raw.connection, condition, value);
        say("  plan at " + rows(n) + " rows, " + condition + ": " + scans);
        if (scans.find("Index") == std::string::npos)
            throw std::runtime_error("the PostgreSQL search on " + std::string(condition) + " at " + rows(n) +
                                     " rows uses no index");
    }
}

// ---------------------------------------------------------------------------------------
// Moves and the grid

void settle()
{
    QCoreApplication::processEvents();
}

// The register open under a grid of the search form's size, offscreen.
struct GridFixture {
    GridFixture(const Options &options, int rowCount)
        : n(rowCount),
          desk(sqliteSettings(QDir(options.dataDir).filePath(benchdata::sqliteFileName(rowCount))),
               QStringLiteral("bench"))
    {
        grid.setDataSource(&desk.source);
        grid.resize(1280, 720);
        grid.show();
        desk.query.Open();
        settle();
    }
    ~GridFixture() { grid.setDataSource(nullptr); }

    double last()
    {
        desk.query.First();
        settle();
        return seconds([&] {
            desk.query.Last();
            settle();
        });
    }
    double next()
    {
        if (desk.query.RecNo() < n / 2 || desk.query.RecNo() > n / 2 + 1000) {
            desk.query.First();
            desk.query.MoveBy(n / 2);
            settle();
        }
        return seconds([&] {
            desk.query.Next();
            settle();
        });
    }
    double repaint()
    {
        return seconds([&] { grid.viewport()->repaint(); });
    }

    int n;
    ProgramDesk desk;
    TDBGrid grid;
};

// Runs `operation` on both fixtures in turn, `repetitions` times, so that whatever else
// the machine does weighs on both sizes alike; returns the two medians.
template <class Operation>
std::pair<double, double> interleaved(int repetitions, GridFixture &small, GridFixture &large,
                                      Operation operation)
{
    std::vector<double> atSmall, atLarge;
    for (int rep = 0; rep < repetitions; ++rep) {
        atSmall.push_back(operation(small));
        atLarge.push_back(operation(large));
    }
    return {measure::median(atSmall), measure::median(atLarge)};
}

void gridFigures(const Options &options, int small, int large)
{
    GridFixture atSmall(options, small);
    GridFixture atLarge(options, large);
    const auto one = [&](const std::string &what, std::pair<double, double> times) {
        const auto [s, l] = times;
        figure(what + " (grid bound), " + rows(large) + " rows", l, ms(l), "the same at " + rows(small), s,
               ms(s));
        target(what + " at " + rows(large) + " / at " + rows(small), l / s, 1.2, "x");
    };
    const int reps = options.smoke ? 3 : 151;
    one("Last", interleaved(reps, atSmall, atLarge, [](GridFixture &f) { return f.last(); }));
    one("Next",
        interleaved(options.smoke ? 3 : 801, atSmall, atLarge, [](GridFixture &f) { return f.next(); }));
    one("Grid repaint",
        interleaved(options.smoke ? 3 : 301, atSmall, atLarge, [](GridFixture &f) { return f.repaint(); }));
}

// ---------------------------------------------------------------------------------------
// Start-up and quitting, in processes of their own

std::vector<std::pair<std::string, std::string>> childEnvironment(const QString &sqliteFile,
                                                                  const QString &configDir)
{
    return {{"QT_QPA_PLATFORM", "offscreen"},
            {"CADASTRO_BACKEND", "sqlite"},
            {"CADASTRO_SQLITE_FILE", QFile::encodeName(sqliteFile).toStdString()},
            {"XDG_CONFIG_HOME", QFile::encodeName(configDir).toStdString()},
            {"XDG_RUNTIME_DIR", QFile::encodeName(configDir).toStdString()}};
}

long long note(const ChildRun &run, const std::string &name)
{
    const auto found = run.notes.find(name);
    if (found == run.notes.end() || run.exitStatus != 0)
        throw std::runtime_error("a helper program did not report " + name);
    return found->second;
}

void startupFigures(const Options &options, int large, const QString &workDir)
{
    const QString binDir = QCoreApplication::applicationDirPath();
    const QString probe = binDir + QStringLiteral("/cadastro_startup_probe");
    const QString minimal = binDir + QStringLiteral("/cadastro_minimal_window");
    const QString samples = QDir(workDir).filePath(QStringLiteral("samples.sqlite"));
    benchdata::writeSqliteSamples(samples);
    const auto sampleEnv = childEnvironment(samples, workDir);

    const auto firstPaint = [&](const QString &program, const QStringList &arguments) {
        const ChildRun run = runChild(program, arguments, sampleEnv);
        return static_cast<double>(note(run, "bench-first-paint") - run.startedNs) / 1e9;
    };
    std::vector<double> program, yardstick, withLabel;
    const int reps = options.smoke ? 1 : 21;
    for (int rep = 0; rep < reps; ++rep) {
        program.push_back(firstPaint(probe, {}));
        yardstick.push_back(firstPaint(minimal, {}));
        withLabel.push_back(firstPaint(minimal, {QStringLiteral("--label")}));
    }
    const double start = measure::median(program);
    const double minimalStart = measure::median(yardstick);
    const double labelStart = measure::median(withLabel);
    figure("Start-up to first paint (sample database)", start, ms(start), "minimal Qt window", minimalStart,
           ms(minimalStart));
    // What drawing any text at all costs a window's start, and the program against that:
    // the target, since a form of labels and boxes cannot start without drawing text.
    figure("Minimal Qt window with one text label", labelStart, ms(labelStart), "minimal Qt window",
           minimalStart, ms(minimalStart));
    figure("Start-up to first paint (sample database)", start, ms(start),
           "minimal Qt window with one text label", labelStart, ms(labelStart));
    target("Start-up / minimal Qt window with one text label", start / labelStart, 1.3, "x");

    const QString largeFile = QDir(options.dataDir).filePath(benchdata::sqliteFileName(large));
    const auto largeEnv = childEnvironment(largeFile, workDir);
    std::vector<double> loaded, empty;
    for (int rep = 0; rep < (options.smoke ? 1 : 5); ++rep) {
        const ChildRun withRows = runChild(probe, {QStringLiteral("--load")}, largeEnv);
        loaded.push_back(static_cast<double>(withRows.endedNs - note(withRows, "bench-quit")) / 1e9);
        const ChildRun without = runChild(probe, {}, largeEnv);
        empty.push_back(static_cast<double>(without.endedNs - note(without, "bench-quit")) / 1e9);
    }
    const double quitLoaded = measure::median(loaded);
    const double quitEmpty = measure::median(empty);
    figure("Quit with " + rows(large) + " rows loaded", quitLoaded, ms(quitLoaded), "quit with none",
           quitEmpty, ms(quitEmpty));
    target("Quit with " + rows(large) + " rows loaded minus quit with none", (quitLoaded - quitEmpty) * 1000,
           100, " ms");
}

// ---------------------------------------------------------------------------------------
// Many desks at once

const QString loadDatabase = QStringLiteral("cadastro_load");

// A new, empty database for the load run on the test server.
void createLoadDatabase(const benchdata::PgServer &server)
{
    PgHandle maintenance(server.conninfo(QStringLiteral("postgres")));
    for (const char *sql :
         {"SET client_min_messages = warning", "DROP DATABASE IF EXISTS cadastro_load WITH (FORCE)",
          "CREATE DATABASE cadastro_load ENCODING 'UTF8' TEMPLATE template0"}) {
        PGresult *result = PQexec(maintenance.connection, sql);
        const bool ok = PQresultStatus(result) == PGRES_COMMAND_OK;
        PQclear(result);
        if (!ok)
            throw std::runtime_error(std::string("PostgreSQL: ") + PQerrorMessage(maintenance.connection));
    }
}

struct LoadFigures {
    double p99 = 0; // Post latency, milliseconds
};

LoadFigures loadRun(const Options &options, const load::Engine &engine, int desks, double runSeconds)
{
    load::RunOptions run;
    run.deskProgram = QCoreApplication::applicationDirPath() + QStringLiteral("/cadastro_load_desk");
    run.desks = desks;
    run.seconds = runSeconds;
    run.pauseMicroseconds = options.loadPauseMs * 1000;
    const load::Result result = load::run(engine, run);
    const std::string what = "Load, " + engine.name + ", " + std::to_string(desks) +
                             (desks == 1 ? " desk, " : " desks, ") + fixed(runSeconds, 0) + " s";
    const double p50 = result.postPercentile(0.5);
    const double p99 = result.postPercentile(0.99);
    say("  " + what + ": " + fixed(result.savesPerSecond(), 0) + " saves/s (" +
        std::to_string(result.increments) + " increments, " + std::to_string(result.appends) + " appends, " +
        std::to_string(result.deletes) + " deletes, " + std::to_string(result.conflicts) +
        " conflicts retried, " + std::to_string(result.failures) + " failed), Post p50 " + ms(p50 / 1000) +
        ", p99 " + ms(p99 / 1000) + "; " + std::to_string(result.lostUpdates) + " lost updates, " +
        std::to_string(result.phantoms) + " phantoms");
    for (const QString &failure : result.failureMessages)
        say("    failed: " + failure.toStdString());
    for (const QString &problem : result.problems)
        say("    PROBLEM: " + problem.toStdString());
    tableRows.push_back("| " + what + " | " + fixed(result.savesPerSecond(), 0) + " saves/s; Post p50 " +
                        ms(p50 / 1000) + ", p99 " + ms(p99 / 1000) + "; " +
                        std::to_string(result.lostUpdates) + " lost, " + std::to_string(result.phantoms) +
                        " phantoms | | |");
    const std::string at = "Load, " + engine.name + ", " + std::to_string(desks) + " desks: ";
    if (desks > 1) {
        target(at + "lost updates", static_cast<double>(result.lostUpdates), 0, "");
        target(at + "phantom rows", static_cast<double>(result.phantoms), 0, "");
        const long long counted = result.lostUpdates || result.phantoms ? 1 : 0;
        target(at + "other broken invariants (desk failed, integrity_check)",
               static_cast<double>(result.problems.size() - counted), 0, "");
    }
    return {p99};
}

void loadFigures(const Options &options)
{
    const double full = options.smoke ? 3 : options.loadSeconds;
    const double half = options.smoke ? 3 : options.loadSeconds / 2;
    const int manyDesks = options.smoke ? 3 : 16;
    const int someDesks = options.smoke ? 2 : 4;
    say("  each desk pauses 0 to " + std::to_string(2 * options.loadPauseMs) + " ms between commands");
    QTemporaryDir work;
    if (options.pg) {
        createLoadDatabase(*options.pg);
        load::Engine postgres{
            "PostgreSQL", postgresSettings(*options.pg), postgresSettings(*options.pg), loadDatabase, {}};
        const LoadFigures one = loadRun(options, postgres, 1, half);
        const LoadFigures many = loadRun(options, postgres, manyDesks, full);
        figure("Load, PostgreSQL, Post p99 with " + std::to_string(manyDesks) + " desks", many.p99,
               ms(many.p99 / 1000), "with one desk", one.p99, ms(one.p99 / 1000));
        target("Load, PostgreSQL, Post p99 with " + std::to_string(manyDesks) + " desks / with one desk",
               one.p99 > 0 ? many.p99 / one.p99 : 0, 5, "x");
    }
    const QString sqliteFile = work.filePath(QStringLiteral("cadastro_load.sqlite"));
    const load::Engine sqlite{
        "SQLite", sqliteSettings(sqliteFile), sqliteSettings(sqliteFile), QStringLiteral("bench"), {}};
    loadRun(options, sqlite, someDesks, half);
    if (options.pg) {
        if (load::psqlOdbcDriver().isEmpty())
            say("  ODBC (psqlODBC): not installed, skipped");
        else
            loadRun(options, load::psqlOdbcEngine(postgresSettings(*options.pg), loadDatabase, work.path()),
                    someDesks, half);
    }
}

// ---------------------------------------------------------------------------------------

void generate(const Options &options)
{
    for (int n : options.sizes) {
        const QString file = QDir(options.dataDir).filePath(benchdata::sqliteFileName(n));
        const double taken = seconds([&] { benchdata::writeSqlite(file, n); });
        say("generated " + file.toStdString() + " in " + ms(taken));
        if (options.pg) {
            const double pgTaken = seconds([&] { benchdata::writePostgres(*options.pg, n); });
            say("generated PostgreSQL database " + benchdata::pgDatabaseName(n).toStdString() + " in " +
                ms(pgTaken));
        }
    }
}

bool printTargets(const Options &options)
{
    say("");
    say(options.smoke ? "Targets (smoke run at 10,000 rows: not judged)" : "Targets");
    bool all = true;
    for (const Target &t : targets) {
        const bool pass = t.measured <= t.limit;
        all = all && pass;
        const int decimals = t.unit == "x" ? 2 : 0;
        say("  " +
            std::string(options.smoke ? "----"
                        : pass        ? "PASS"
                                      : "FAIL") +
            "  " + t.name + ": " + fixed(t.measured, decimals) + t.unit + " (at most " +
            fixed(t.limit, decimals) + t.unit + ")");
    }
    say("");
    say("Markdown table:");
    say("| Figure | Program | Baseline | Ratio |");
    say("|---|---|---|---|");
    for (const std::string &row : tableRows)
        say(row);
    say("");
    say("| Target | Measured | Limit | Result |");
    say("|---|---|---|---|");
    for (const Target &t : targets) {
        const int decimals = t.unit == "x" ? 2 : 0;
        say("| " + t.name + " | " + fixed(t.measured, decimals) + t.unit + " | " + fixed(t.limit, decimals) +
            t.unit + " | " + (t.measured <= t.limit ? "PASS" : "FAIL") + " |");
    }
    return all;
}

Options parseOptions(const QStringList &arguments)
{
    Options options;
    for (int i = 1; i < arguments.size(); ++i) {
        const QString &a = arguments[i];
        const auto value = [&] {
            if (i + 1 >= arguments.size())
                throw std::runtime_error(a.toStdString() + " needs a value");
            return arguments[++i];
        };
        if (a == QLatin1String("--data")) {
            options.dataDir = value();
        } else if (a == QLatin1String("--sizes")) {
            options.sizes.clear();
            for (const QString &size : value().split(u','))
                options.sizes.push_back(size.toInt());
        } else if (a == QLatin1String("--only")) {
            options.parts = value().split(u',');
        } else if (a == QLatin1String("--load-seconds")) {
            options.loadSeconds = value().toDouble();
        } else if (a == QLatin1String("--load-pause-ms")) {
            options.loadPauseMs = value().toInt();
        } else if (a == QLatin1String("--generate")) {
            options.generate = true;
        } else if (a == QLatin1String("--smoke")) {
            options.smoke = true;
            options.generate = true;
            options.sizes = {10000};
        } else {
            throw std::runtime_error(
                "unknown argument " + a.toStdString() +
                " (use --data DIR, --sizes N,N,..., --only open,data,grid,startup,load, --generate, --smoke, "
                "--load-seconds S, --load-pause-ms MS)");
        }
    }
    std::sort(options.sizes.begin(), options.sizes.end());
    if (options.sizes.empty() || options.sizes.front() < benchdata::probeHits * 2)
        throw std::runtime_error("sizes must be at least 40 rows");
    benchdata::PgServer server;
    if (benchdata::PgServer::fromEnvironment(server))
        options.pg = server;
    return options;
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
        [&] {
            std::string list;
            for (int n : options.sizes)
                list += (list.empty() ? "" : ", ") + rows(n);
            return list;
        }() +
        (options.pg ? "; PostgreSQL on port " + std::to_string(options.pg->port)
                    : "; no PostgreSQL server set"));

    if (options.parts.contains(QLatin1String("open"))) {
        say("\nOpen (time, resident memory growth per row)");
        for (int n : options.sizes)
            openSqlite(options, n, n == large);
        if (options.pg)
            for (int n : options.sizes)
                openPostgres(options, n, n == large);
    }

    std::vector<Engine> engines{{"SQLite", sqliteSettings(QString()), [&](int n) {
                                     return QDir(options.dataDir).filePath(benchdata::sqliteFileName(n));
                                 }}};
    // The SQLite file is a setting, so the engine's settings are made per size below.
    if (options.pg)
        engines.push_back({"PostgreSQL", postgresSettings(*options.pg), benchdata::pgDatabaseName});
    if (!options.parts.contains(QLatin1String("data")))
        engines.clear();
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
            dataOperations(options, e, n, n == large);
        searchFigures(options, sized.at(small), small, sized.at(large), large);
        if (engine.name == "PostgreSQL")
            for (const auto &[n, e] : sized)
                postgresSearchPlans(*options.pg, n);
    }

    if (options.parts.contains(QLatin1String("grid"))) {
        say("\nMoves and the grid");
        gridFigures(options, small, large);
    }
    if (options.parts.contains(QLatin1String("startup"))) {
        say("\nStart-up and quitting");
        QTemporaryDir childDir;
        startupFigures(options, large, childDir.path());
    }

    if (options.parts.contains(QLatin1String("load"))) {
        say("\nMany desks at once");
        loadFigures(options);
    }

    const bool all = printTargets(options);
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
