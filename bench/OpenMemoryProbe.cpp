// One Open of the register in a new process of its own, for the benchmark's memory figures
// (MemoryFigures.h):
//
//   cadastro_open_memory sqlite|postgres program|raw|model ROWS FILE-OR-DATABASE
//
// Connects first, then prints the growth of resident memory while the Open's rows are
// held ("bench-resident-growth <bytes>") and how many rows it read ("bench-rows <n>").
// "program" is the register's own query, "raw" the driver's loop into compact rows,
// "model" Qt's QSqlQueryModel. PostgreSQL is the tests' server (CADASTRO_TEST_PG_PORT).

#include "Baselines.h"
#include "Connections.h"
#include "Exceptions.h"
#include "Measure.h"
#include "ProgramDesk.h"

#include <QCoreApplication>
#include <QSqlQueryModel>
#include <cstdio>
#include <stdexcept>

namespace
{

using namespace bench;

struct Reading {
    long long growth = 0; // bytes
    int rows = 0;
};

template <class Open> long long residentGrowth(Open &&open)
{
    measure::trimHeap();
    const std::int64_t before = measure::residentBytes();
    open();
    return measure::residentBytes() - before;
}

benchdata::PgServer testServer()
{
    benchdata::PgServer server;
    if (!benchdata::PgServer::fromEnvironment(server))
        throw std::runtime_error("no PostgreSQL server set (CADASTRO_TEST_PG_PORT)");
    return server;
}

Reading readWithProgram(bool sqlite, const QString &source)
{
    ProgramDesk desk(sqlite ? sqliteSettings(source) : postgresSettings(testServer()),
                     sqlite ? QStringLiteral("bench") : source);
    Reading reading;
    reading.growth = residentGrowth([&] { desk.query.Open(); });
    reading.rows = desk.query.RecordCount();
    return reading;
}

Reading readWithRawDriver(bool sqlite, const QString &source)
{
    std::vector<baseline::CompactRow> rows;
    Reading reading;
    if (sqlite) {
        SqliteHandle handle(source);
        reading.growth = residentGrowth([&] { rows = baseline::readWithSqliteSteps(handle.db); });
    } else {
        PgHandle handle(testServer().conninfo(source));
        reading.growth = residentGrowth([&] { rows = baseline::readWithLibpqSingleRow(handle.connection); });
    }
    reading.rows = static_cast<int>(rows.size());
    return reading;
}

Reading readWithQueryModel(bool sqlite, const QString &source)
{
    const QtConnection qt = sqlite ? qtSqliteConnection(source) : qtPostgresConnection(testServer(), source);
    QSqlQueryModel model;
    Reading reading;
    reading.growth = residentGrowth([&] { reading.rows = baseline::fillQueryModel(qt.database(), model); });
    return reading;
}

Reading read(const QStringList &arguments)
{
    if (arguments.size() != 5 ||
        (arguments[1] != QLatin1String("sqlite") && arguments[1] != QLatin1String("postgres")))
        throw std::runtime_error(
            "usage: cadastro_open_memory sqlite|postgres program|raw|model ROWS FILE-OR-DATABASE");
    const bool sqlite = arguments[1] == QLatin1String("sqlite");
    const QString &reader = arguments[2];
    const QString &source = arguments[4];
    if (reader == QLatin1String("program"))
        return readWithProgram(sqlite, source);
    if (reader == QLatin1String("raw"))
        return readWithRawDriver(sqlite, source);
    if (reader == QLatin1String("model"))
        return readWithQueryModel(sqlite, source);
    throw std::runtime_error("unknown reader " + reader.toStdString());
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    try {
        const Reading reading = read(QCoreApplication::arguments());
        std::printf("bench-rows %d\nbench-resident-growth %lld\n", reading.rows, reading.growth);
        return 0;
    } catch (const EDatabaseError &e) {
        std::fprintf(stderr, "cadastro_open_memory: %s\n", qPrintable(e.Message()));
    } catch (const std::exception &e) {
        std::fprintf(stderr, "cadastro_open_memory: %s\n", e.what());
    }
    return 1;
}
