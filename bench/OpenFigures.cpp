#include "OpenFigures.h"

#include "Baselines.h"
#include "Connections.h"
#include "Measure.h"
#include "ProgramDesk.h"
#include "Report.h"

#include <QDir>
#include <QSqlQueryModel>

namespace bench
{

namespace
{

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
    sample.times.push_back(measure::seconds(load));
    const std::int64_t after = measure::residentBytes();
    sample.bytesPerRow.push_back(static_cast<double>(after - before) / n);
    release();
    measure::trimHeap();
}

std::string openText(const OpenSample &s)
{
    return ms(s.time()) + ", " + fixed(s.bytes(), 0) + " B/row";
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
    OpenComparison opens;
    {
        ProgramDesk desk(sqliteSettings(file), QStringLiteral("bench"));
        SqliteHandle raw(file);
        const QtConnection qt = qtSqliteConnection(file);
        opens = compareOpens(desk, qt, n, repetitionsFor(n, options), "sqlite3_step",
                             [&] { return baseline::readWithSqliteSteps(raw.db); });
    }
    const auto &[program, steps, model] = opens;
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
    OpenComparison opens;
    {
        ProgramDesk desk(postgresSettings(server), database);
        PgHandle raw(server.conninfo(database));
        const QtConnection qt = qtPostgresConnection(server, database);
        opens = compareOpens(desk, qt, n, repetitionsFor(n, options), "libpq",
                             [&] { return baseline::readWithLibpqSingleRow(raw.connection); });
    }
    const auto &[program, singleRow, model] = opens;
    const std::string label = "Open, PostgreSQL, " + rows(n) + " rows";
    figure(label, program.time(), openText(program), "libpq single-row mode into std::vector",
           singleRow.time(), openText(singleRow));
    figure(label, program.time(), openText(program), "QSqlQueryModel + fetchMore", model.time(),
           openText(model));
    if (largest)
        target("PostgreSQL Open at " + rows(n) + " rows / libpq single-row",
               program.time() / singleRow.time(), 1.3, "x");
}

} // namespace

void openFigures(const Options &options)
{
    const int large = options.sizes.back();
    for (int n : options.sizes)
        openSqlite(options, n, n == large);
    if (options.pg)
        for (int n : options.sizes)
            openPostgres(options, n, n == large);
}

} // namespace bench
