#include "RoundTripFigures.h"

#include "Connections.h"
#include "DelayProxy.h"
#include "Measure.h"
#include "ProgramDesk.h"
#include "Report.h"
#include "SqlScript.h"

#include <array>
#include <cmath>
#include <functional>
#include <limits>

namespace bench
{

namespace
{

using std::chrono::milliseconds;

const QString roundTripDatabase = QStringLiteral("cadastro_roundtrips");
const QString registerText = QStringLiteral("select * from CadastroCompanhiaAerea2");
constexpr std::array<milliseconds, 3> delays{milliseconds(0), milliseconds(25), milliseconds(75)};
constexpr std::int32_t sampleCode = 957; // a code of the sample rows

// Connecting: TCP's handshake, libpq's TLS request (sslmode "prefer"; the benchmark's
// server has no TLS and says so) and the three exchanges of a SCRAM-SHA-256 login, the
// method of the benchmark's server (scripts/pg-test-server.sh): the start-up packet, the
// client's first message, its proof.
constexpr double connectFloor = 1 + 1 + 3;
constexpr double passMargin = 0.5;

// A new database holding the register of the sample rows.
void createRoundTripDatabase(const benchdata::PgServer &server)
{
    {
        const PgHandle maintenance(server.conninfo(QStringLiteral("postgres")));
        maintenance.exec("SET client_min_messages = warning");
        maintenance.exec("DROP DATABASE IF EXISTS cadastro_roundtrips WITH (FORCE)");
        maintenance.exec("CREATE DATABASE cadastro_roundtrips ENCODING 'UTF8' TEMPLATE template0");
    }
    const PgHandle database(server.conninfo(roundTripDatabase));
    database.exec("SET client_encoding = 'UTF8'");
    for (const char *script : {"postgres/schema.sql", "postgres/samples.sql"})
        for (const QString &statement : sqlStatements(sqlScript(QLatin1String(script)), SqlDialect::Postgres))
            database.exec(statement.toStdString());
}

// The register's desk as the record form leaves it: its own text, open.
void showRegister(ProgramDesk &desk)
{
    if (desk.query.SQL().Text() != registerText)
        desk.selectAll();
    if (!desk.query.Active())
        desk.query.Open();
}

std::int32_t nextNewId = 100000;

void appendNewRow(ProgramDesk &desk)
{
    showRegister(desk);
    desk.query.Append();
    desk.id->setAsInteger(++nextNewId);
    desk.codigo->setAsInteger(4321);
    desk.cidade->setAsString(QStringLiteral("FLORIANÓPOLIS"));
    desk.aeroporto->setAsString(QStringLiteral("HERCÍLIO LUZ"));
    desk.quantidade->setAsInteger(12);
}

int edits = 0;

void editFirstRow(ProgramDesk &desk)
{
    showRegister(desk);
    desk.query.First();
    desk.query.Edit();
    desk.cidade->setAsString(++edits % 2 ? QStringLiteral("CAMPINAS") : QStringLiteral("SÃO PAULO"));
}

using Step = std::function<void(ProgramDesk &)>;

// A user's command: `prepare` (not timed) brings the desk to where it starts; `run` is
// what it sends and waits for; `floor` the fewest round trips it can do with.
struct Command {
    std::string name;
    double floor;
    Step prepare;
    Step run;
};

std::vector<Command> commands()
{
    return {
        {"connect", connectFloor, [](ProgramDesk &d) { d.connection.Close(); },
         [](ProgramDesk &d) { d.connection.Open(); }},
        {"Open", 1, [](ProgramDesk &d) { d.selectAll(); }, [](ProgramDesk &d) { d.query.Open(); }},
        {"Refresh", 1, showRegister, [](ProgramDesk &d) { d.query.Refresh(); }},
        {"search", 1, [](ProgramDesk &) {}, [](ProgramDesk &d) { d.searchByCode(sampleCode); }},
        {"save new", 2, appendNewRow, [](ProgramDesk &d) { d.query.Post(); }},
        {"save edit", 2, editFirstRow, [](ProgramDesk &d) { d.query.Post(); }},
        {"delete", 2,
         [](ProgramDesk &d) {
             appendNewRow(d);
             d.query.Post(); // the command deletes the row just saved
         },
         [](ProgramDesk &d) { d.query.Delete(); }},
    };
}

// The fastest run at each delay, in seconds.
using Times = std::array<double, delays.size()>;

Times timeCommand(const Command &command, ProgramDesk &desk, DelayProxy &relay, int runs)
{
    Times fastest;
    fastest.fill(std::numeric_limits<double>::max());
    for (int run = 0; run < runs; ++run) {
        for (std::size_t d = 0; d < delays.size(); ++d) {
            relay.setDelay(delays[d]);
            command.prepare(desk);
            fastest[d] = std::min(fastest[d], measure::seconds([&] { command.run(desk); }));
        }
    }
    relay.setDelay(milliseconds(0));
    return fastest;
}

// The round trips waited for at delays[d], to a tenth.
double roundTrips(const Times &times, std::size_t d)
{
    const double roundTrip = 2 * std::chrono::duration<double>(delays[d]).count();
    return std::round((times[d] - times[0]) / roundTrip * 10) / 10;
}

std::string delayText(std::size_t d)
{
    return "D = " + std::to_string(delays[d].count()) + " ms";
}

} // namespace

void roundTripFigures(const Options &options)
{
    if (!options.pg) {
        say("  no PostgreSQL server set: skipped");
        return;
    }
    createRoundTripDatabase(*options.pg);
    DelayProxy relay(options.pg->host.toStdString(), options.pg->port, milliseconds(0));
    ConnectionSettings settings = postgresSettings(*options.pg);
    settings.server = QStringLiteral("127.0.0.1");
    settings.port = relay.port();
    ProgramDesk desk(settings, roundTripDatabase);
    const int runs = options.smoke ? 1 : 5;
    const std::size_t last = delays.size() - 1;
    say("  a relay holds every chunk D ms each way; the register of the sample rows; " +
        (runs == 1 ? std::string("one run") : "the fastest of " + std::to_string(runs) + " runs") +
        " at each D");
    std::vector<std::string> table{"| Command | Round trips at D = 75 ms | at D = 25 ms | Floor | Result | "
                                   "Time at D = 0 | at D = 25 ms | at "
                                   "D = 75 ms |",
                                   "|---|---|---|---|---|---|---|---|"};
    for (const Command &command : commands()) {
        const Times times = timeCommand(command, desk, relay, runs);
        const double used = roundTrips(times, last);
        const bool pass = used <= command.floor + passMargin;
        const std::string result = options.smoke ? "----" : pass ? "PASS" : "FAIL";
        say("  " + command.name + ": " + fixed(used, 1) + " round trips at " + delayText(last) + " (" +
            fixed(roundTrips(times, 1), 1) + " at " + delayText(1) + "), at least " +
            fixed(command.floor, 0) + "; " + ms(times[0]) + " at D = 0, " + ms(times[1]) + " at 25 ms, " +
            ms(times[last]) + " at 75 ms  " + result);
        table.push_back("| " + command.name + " | " + fixed(used, 1) + " | " +
                        fixed(roundTrips(times, 1), 1) + " | " + fixed(command.floor, 0) + " | " + result +
                        " | " + ms(times[0]) + " | " + ms(times[1]) + " | " + ms(times[last]) + " |");
        target("Round trips, " + command.name + " (PostgreSQL, " + delayText(last) + ")", used,
               command.floor + passMargin, " round trips", 1);
    }
    say("");
    for (const std::string &row : table)
        say(row);
}

} // namespace bench
