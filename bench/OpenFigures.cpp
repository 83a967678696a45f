/*
 * Compares the time and memory of opening the register in three ways at each configured size. The
 * three are the program's own query, a raw driver loop into compact rows, and Qt's QSqlQueryModel.
 * This runs on SQLite always and on PostgreSQL when a server is configured. Times come from rounds
 * in this process, each Open on a trimmed heap, and medians are reported. Bytes per row come from
 * separate processes through openBytesPerRow, measured after every connection here is gone. Each
 * size writes two figure lines, and only the largest size is checked against targets.
 */
#include "OpenFigures.h"

#include "Baselines.h"
#include "Connections.h"
#include "Measure.h"
#include "MemoryFigures.h"
#include "ProgramDesk.h"
#include "Report.h"

#include <QDir>
#include <QSqlQueryModel>

namespace bench
{

namespace
{

// An Open's times in this process, and its memory per row from new processes.
struct OpenSample {
    std::vector<double> times;
    double bytesPerRow = 0;
    // The median of the rounds' times, or 0 before any round has run.
    double time() const { return measure::median(times); }
};

// Times `load` (which keeps what it read alive until `release`), on a trimmed heap.
template <class Load, class Release> void timeOpen(OpenSample &sample, Load &&load, Release &&release)
{
    // Trimming before the load and after the release means each timed load starts from a heap
    // handed back to the system, not one holding free memory that an earlier reader left.
    measure::trimHeap();
    // Only load is timed. release, including its count check, runs after the clock stops.
    sample.times.push_back(measure::seconds(load));
    release();
    measure::trimHeap();
}

std::string openText(const OpenSample &s)
{
    // Gives the median time and the bytes per row with no decimals.
    return ms(s.time()) + ", " + fixed(s.bytesPerRow, 0) + " B/row";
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
    // Within a round the order is fixed: the program's query, then the raw loop, then the model.
    for (int round = 0; round < rounds; ++round) {
        timeOpen(
            result.program, [&] { desk.query.Open(); },
            [&] {
                // The row count is checked against n before the query is closed.
                checkCount(desk.query.RecordCount(), n, "Q_Cadastro");
                desk.query.Close();
            });
        std::vector<baseline::CompactRow> vector;
        timeOpen(
            result.raw, [&] { vector = readRaw(); },
            [&] {
                checkCount(static_cast<int>(vector.size()), n, rawName);
                // Swapping with an empty vector frees its buffer, which clear would keep.
                std::vector<baseline::CompactRow>().swap(vector);
            });
        // A new model is made each round, cleared in release and destroyed at the round's end.
        QSqlQueryModel queryModel;
        int modelRows = 0;
        timeOpen(
            result.model, [&] { modelRows = baseline::fillQueryModel(qt.database(), queryModel); },
            [&] {
                checkCount(modelRows, n, "QSqlQueryModel");
                queryModel.clear();
            });
    }
    return result;
}

void measureMemory(OpenComparison &opens, OpenEngine engine, const QString &source, int n,
                   const Options &options)
{
    // Smoke runs measure memory in one process per reader; other runs use three.
    const int processes = options.smoke ? 1 : 3;
    opens.program.bytesPerRow = openBytesPerRow(engine, OpenReader::Program, source, n, processes);
    opens.raw.bytesPerRow = openBytesPerRow(engine, OpenReader::RawDriver, source, n, processes);
    opens.model.bytesPerRow = openBytesPerRow(engine, OpenReader::QueryModel, source, n, processes);
}

void openSqlite(const Options &options, int n, bool largest)
{
    const QString file = QDir(options.dataDir).filePath(benchdata::sqliteFileName(n));
    OpenComparison opens;
    {
        ProgramDesk desk(sqliteSettings(file), QStringLiteral("bench"));
        SqliteHandle raw(file);
        const QtConnection qt = qtSqliteConnection(file);
        opens = compareOpens(desk, qt, n, repetitionsFor(n, options), "sqlite3_step",
                             [&] { return baseline::readWithSqliteSteps(raw.db); });
    }
    measureMemory(opens, OpenEngine::Sqlite, file, n, options);
    // The bindings follow the member order program, raw, model, so steps is the sqlite3_step loop.
    const auto &[program, steps, model] = opens;
    const std::string label = "Open, SQLite, " + rows(n) + " rows";
    figure(label, program.time(), openText(program), "(a) sqlite3_step into std::vector", steps.time(),
           openText(steps));
    figure(label, program.time(), openText(program), "(b) QSqlQueryModel + fetchMore", model.time(),
           openText(model));
    if (largest) {
        // Only the largest size checks the ratios against the program's time. The targets are 1.3
        // over sqlite3_step and 0.7 over the model, plus 140 bytes per row for the program's
        // memory.
        target("SQLite Open at " + rows(n) + " rows / (a) sqlite3_step", program.time() / steps.time(), 1.3,
               "x");
        target("SQLite Open at " + rows(n) + " rows / (b) QSqlQueryModel", program.time() / model.time(), 0.7,
               "x");
        target("SQLite Open at " + rows(n) + " rows, memory", program.bytesPerRow, 140, " B/row");
    }
}

void openPostgres(const Options &options, int n, bool largest)
{
    // Called only when options.pg is set, which openFigures checks first.
    const benchdata::PgServer &server = *options.pg;
    const QString database = benchdata::pgDatabaseName(n);
    OpenComparison opens;
    {
        ProgramDesk desk(postgresSettings(server), database);
        PgHandle raw(server.conninfo(database));
        const QtConnection qt = qtPostgresConnection(server, database);
        opens = compareOpens(desk, qt, n, repetitionsFor(n, options), "libpq",
                             [&] { return baseline::readWithLibpqSingleRow(raw.connection); });
    }
    measureMemory(opens, OpenEngine::Postgres, database, n, options);
    const auto &[program, singleRow, model] = opens;
    const std::string label = "Open, PostgreSQL, " + rows(n) + " rows";
    figure(label, program.time(), openText(program), "libpq single-row mode into std::vector",
           singleRow.time(), openText(singleRow));
    figure(label, program.time(), openText(program), "QSqlQueryModel + fetchMore", model.time(),
           openText(model));
    // PostgreSQL checks just one target: the program's time over libpq single-row mode, at 0.55.
    if (largest)
        target("PostgreSQL Open at " + rows(n) + " rows / libpq single-row",
               program.time() / singleRow.time(), 0.55, "x");
}

} // namespace

void openFigures(const Options &options)
{
    // The last entry of sizes is treated as the largest, and only that size checks targets. sizes
    // must hold at least one entry.
    const int large = options.sizes.back();
    for (int n : options.sizes)
        openSqlite(options, n, n == large);
    if (options.pg)
        for (int n : options.sizes)
            openPostgres(options, n, n == large);
}

} // namespace bench
