/*
 * Times how long a RecordWatch takes to notice that a second desk saved the row it follows. This
 * is done on a new SQLite file and, when a PostgreSQL server is configured, on a newly created
 * database reached directly and through PgBouncer. For each engine the register is reset to one
 * row and two ProgramDesks open it. The watch follows the shown desk's row while the other desk
 * edits and posts repeatedly. Each delay runs from a Post until the watch's finding leaves
 * Unchanged. The median and slowest delays are reported, and the slowest is checked against the
 * engine's limit.
 */
#include "NoticeFigures.h"

#include "ConnectionString.h"
#include "Connections.h"
#include "ProgramDesk.h"
#include "RecordWatch.h"
#include "Report.h"
#include "SqlScript.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace bench
{
namespace
{

using Clock = std::chrono::steady_clock;
// A save that is never noticed counts as this many seconds, which exceeds both limits used below
// (2 and 10).
constexpr double giveUpSeconds = 20;

struct NoticeEngine {
    std::string name;
    ConnectionSettings settings;
    QString databaseName;
    double limitSeconds; // what the watch promises there
    bool createTable;    // PostgreSQL: the register table made anew; SQLite: the engine makes it
};

// One row in a register of its own.
void prepareRegister(const NoticeEngine &engine)
{
    TADOConnection connection(engine.settings);
    connection.setConnectionString(buildConnectionString(engine.settings, engine.databaseName));
    // Only the PostgreSQL runs drop the table and rebuild it from postgres/schema.sql. On both
    // engines the table is then emptied and the single row with id 1 and quantity 0 is inserted,
    // so each engine starts from the same record.
    if (engine.createTable) {
        connection.Execute(QStringLiteral("DROP TABLE IF EXISTS CadastroCompanhiaAerea2"));
        for (const QString &statement :
             sqlStatements(sqlScript(QStringLiteral("postgres/schema.sql")), SqlDialect::Postgres))
            connection.Execute(statement);
    }
    connection.Execute(QStringLiteral("DELETE FROM CadastroCompanhiaAerea2"));
    connection.Execute(
        QStringLiteral("INSERT INTO CadastroCompanhiaAerea2 VALUES (1, 10, 'RIO', 'GALEAO', 0)"));
}

// Lets the event loop run for a while (the watch reports through it).
void processEventsFor(double seconds)
{
    // Waits in 10 ms event slices with 2 ms sleeps rather than blocking, so the watch's queued
    // reports are delivered the whole time.
    const auto until = Clock::now() + std::chrono::duration<double>(seconds);
    while (Clock::now() < until) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

// Seconds from `from` until the watch found a change (giveUpSeconds when it never did).
double secondsUntilNotice(const RecordWatch &watch, Clock::time_point from)
{
    // The finding is checked between short event slices, and the elapsed time is measured from
    // `from` on each pass.
    while (watch.finding() == RecordWatch::Finding::Unchanged) {
        const double waited = std::chrono::duration<double>(Clock::now() - from).count();
        if (waited >= giveUpSeconds)
            return giveUpSeconds;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return std::chrono::duration<double>(Clock::now() - from).count();
}

std::string howItKnew(const NoticeEngine &engine, const RecordWatch &watch)
{
    // SQLite is always labelled by data version. On PostgreSQL the label reflects whether the
    // watch is listening at the moment of reporting.
    if (engine.settings.backend == Backend::Sqlite)
        return " (data version)";
    return watch.listening() ? " (listening)" : " (polling)";
}

void noticeDelay(const Options &options, const NoticeEngine &engine)
{
    prepareRegister(engine);
    ProgramDesk shown(engine.settings, engine.databaseName);
    ProgramDesk other(engine.settings, engine.databaseName);
    shown.query.Open();
    other.query.Open();
    // The watch uses the shown desk's connection string. Because its window is set active, it
    // follows the row shown.
    RecordWatch watch(engine.settings, shown.connection.ConnectionString());
    watch.setWindowActive(true);
    watch.watch(shown.query.shownRow());
    processEventsFor(1.5); // its connection and first look

    // The fixed seed 7 makes the pauses between saves the same from run to run.
    std::mt19937 random(7);
    std::vector<double> delays;
    // Smoke runs take 2 samples; other runs take 6.
    const int samples = options.smoke ? 2 : 6;
    for (int i = 1; i <= samples; ++i) {
        other.query.Edit();
        // Each save writes i, so the row starting at 0 changes on every Post: 1, then 2, and so
        // on.
        other.quantidade->setAsInteger(i);
        other.query.Post();
        // Timing starts right after Post returns.
        delays.push_back(secondsUntilNotice(watch, Clock::now()));
        shown.query.Refresh();
        watch.watch(shown.query.shownRow());
        // The next save at another moment of the watch's rounds (a look a second, or a
        // poll every 10 s): the delays spread over the whole round.
        processEventsFor(std::uniform_real_distribution<double>(0.2, engine.limitSeconds)(random));
    }
    std::sort(delays.begin(), delays.end());
    // For an even count this is the upper middle value. With 6 delays it is the fourth smallest,
    // at index 3.
    const double median = delays[delays.size() / 2];
    const double slowest = delays.back();
    const std::string what = "Notice delay, " + engine.name;
    say("  " + what + ": median " + ms(median) + ", slowest " + ms(slowest) + " of " +
        std::to_string(samples) + " saves by another desk" + howItKnew(engine, watch));
    tableRow("| " + what + " | median " + ms(median) + ", slowest " + ms(slowest) + " | | |");
    // The slowest delay is held against the engine's limit: 2 s directly and on SQLite, 10 s
    // behind PgBouncer.
    target(what + ", slowest", slowest, engine.limitSeconds, " s", 1);
}

ConnectionSettings pooledSettings()
{
    ConnectionSettings settings;
    settings.backend = Backend::Postgres;
    settings.server = QStringLiteral("127.0.0.1");
    settings.port = qEnvironmentVariableIntValue("CADASTRO_TEST_PGBOUNCER_PORT");
    settings.user = QStringLiteral("cadastro_pooled");
    settings.password = QStringLiteral("pooled");
    settings.sslMode = QStringLiteral("disable");
    return settings;
}

} // namespace

void noticeFigures(const Options &options)
{
    // The SQLite file sits in a temporary folder that is removed when noticeFigures returns.
    QTemporaryDir work;
    const QString file = QDir(work.path()).filePath(QStringLiteral("notice.sqlite"));
    noticeDelay(options, {"SQLite", sqliteSettings(file), QStringLiteral("bench"), 2, false});
    // Without a configured PostgreSQL server, only the SQLite figure is taken.
    if (!options.pg)
        return;
    PgHandle maintenance(options.pg->conninfo(QStringLiteral("postgres")));
    // The notice database is dropped with FORCE, which ends any sessions on it, and is created
    // again empty before the direct run.
    for (const char *sql :
         {"SET client_min_messages = warning", "DROP DATABASE IF EXISTS cadastro_notice WITH (FORCE)",
          "CREATE DATABASE cadastro_notice ENCODING 'UTF8' TEMPLATE template0"})
        maintenance.exec(sql);
    noticeDelay(options, {"PostgreSQL direct", postgresSettings(*options.pg),
                          QStringLiteral("cadastro_notice"), 2, true});
    // The pooled run needs the pooler's port from the environment. Without it a line says so and
    // the run is skipped.
    if (qEnvironmentVariableIsEmpty("CADASTRO_TEST_PGBOUNCER_PORT")) {
        say("  Notice delay, PostgreSQL behind PgBouncer: no PgBouncer (CADASTRO_TEST_PGBOUNCER_PORT) set");
        return;
    }
    noticeDelay(options, {"PostgreSQL behind PgBouncer", pooledSettings(),
                          QStringLiteral("bd_tavrelo_v2.0.0.9"), 10, true});
}

} // namespace bench
