/*
 * Runs the multi-process load test and turns each run into a progress line, a table row and
 * targets. PostgreSQL runs on a freshly created database, once with one desk for half the time and
 * once with many desks for the full time, and the two p99 Post latencies are compared. SQLite then
 * runs on a file in a temporary directory. When a PostgreSQL server is given, an ODBC run through
 * psqlODBC follows if the driver is found. Smoke runs cut the desks to 2 or 3 and every run to 3
 * seconds.
 */
#include "LoadFigures.h"

#include "Connections.h"
#include "LoadRun.h"
#include "Report.h"

#include <QCoreApplication>
#include <QTemporaryDir>

namespace bench
{

namespace
{

const QString loadDatabase = QStringLiteral("cadastro_load");

// A new, empty database for the load run on the test server.
void createLoadDatabase(const benchdata::PgServer &server)
{
    // Connects to the postgres database, because PostgreSQL cannot drop the database a session is
    // connected to.
    PgHandle maintenance(server.conninfo(QStringLiteral("postgres")));
    // FORCE ends sessions still open on the old database, so the drop does not fail on leftover
    // connections; template0 gives an empty database that can take UTF8.
    for (const char *sql :
         {"SET client_min_messages = warning", "DROP DATABASE IF EXISTS cadastro_load WITH (FORCE)",
          "CREATE DATABASE cadastro_load ENCODING 'UTF8' TEMPLATE template0"}) {
        maintenance.exec(sql);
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
    // loadPauseMs is in milliseconds and the desks take microseconds: 20 becomes 20000 µs, so each
    // desk pauses 0 to 40 ms.
    run.pauseMicroseconds = options.loadPauseMs * 1000;
    const load::Result result = load::run(engine, run);
    const std::string what = "Load, " + engine.name + ", " + std::to_string(desks) +
                             (desks == 1 ? " desk, " : " desks, ") + fixed(runSeconds, 0) + " s";
    // The percentiles are in microseconds, like post-us, so they are divided by 1000 before ms().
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
    tableRow("| " + what + " | " + fixed(result.savesPerSecond(), 0) + " saves/s; Post p50 " +
             ms(p50 / 1000) + ", p99 " + ms(p99 / 1000) + "; " + std::to_string(result.lostUpdates) +
             " lost, " + std::to_string(result.phantoms) + " phantoms | | |");
    const std::string at = "Load, " + engine.name + ", " + std::to_string(desks) + " desks: ";
    // A single desk has no other desk to conflict with, so these targets are only set for several
    // desks.
    if (desks > 1) {
        target(at + "lost updates", static_cast<double>(result.lostUpdates), 0, "");
        target(at + "phantom rows", static_cast<double>(result.phantoms), 0, "");
        // Lost updates and phantoms are taken to share one entry in problems between them, and
        // that entry is taken off the count of other problems.
        const long long counted = result.lostUpdates || result.phantoms ? 1 : 0;
        target(at + "other broken invariants (desk failed, integrity_check)",
               static_cast<double>(result.problems.size() - counted), 0, "");
    }
    return {p99};
}
} // namespace

void loadFigures(const Options &options)
{
    const double full = options.smoke ? 3 : options.loadSeconds;
    const double half = options.smoke ? 3 : options.loadSeconds / 2;
    const int manyDesks = options.smoke ? 3 : 16;
    const int someDesks = options.smoke ? 2 : 4;
    say("  each desk pauses 0 to " + std::to_string(2 * options.loadPauseMs) + " ms between commands");
    // The temporary directory holds the SQLite file and the ODBC run's files and is removed when
    // work goes out of scope.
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
    // The SQLite run happens with or without a PostgreSQL server, with someDesks for half the
    // time.
    loadRun(options, sqlite, someDesks, half);
    if (options.pg) {
        if (load::psqlOdbcDriver().isEmpty())
            say("  ODBC (psqlODBC): not installed, skipped");
        else
            loadRun(options, load::psqlOdbcEngine(postgresSettings(*options.pg), loadDatabase, work.path()),
                    someDesks, half);
    }
}

} // namespace bench
