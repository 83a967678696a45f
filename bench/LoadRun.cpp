// The load run: set-up, the desks' processes, and the check of what the register holds.

#include "LoadRun.h"

#include "ADOConnection.h"
#include "ConnectionString.h"
#include "Exceptions.h"
#include "Measure.h"
#include "SqlScript.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <chrono>
#include <memory>
#include <set>
#include <stdexcept>

namespace load
{
namespace
{

// The table that prepareRegister drops and rebuilds, and that run reads back once every desk has
// ended.
const QString registerTable = QStringLiteral("CadastroCompanhiaAerea2");
// With this value desk 0 starts at 1000000 and desk 1 at 2000000. These ids stay clear of the hot
// ids 1..hotRows as long as hotRows is below this value. They also stay clear of one another if
// each desk appends fewer ids than this, which readRegister and run rely on.
constexpr std::int32_t ownIdsPerDesk = 1000000; // desk k appends ids from (k + 1) * this
// This is added to the run's seconds to give each desk's wait in run. A desk still running after
// that wait is killed.
constexpr int deskGraceMilliseconds = 120000;   // beyond its time, before a desk counts as hung

// Maps a backend to the value given to desks as CADASTRO_BACKEND. Odbc, and any value outside the
// three cases, falls through to "odbc".
const char *backendName(Backend backend)
{
    switch (backend) {
    case Backend::Sqlite:
        return "sqlite";
    case Backend::Postgres:
        return "postgres";
    case Backend::Odbc:
        break;
    }
    return "odbc";
}

// The connection string is built for databaseName, login prompts are off, and the caller receives
// the connection already opened.
std::unique_ptr<TADOConnection> connect(const ConnectionSettings &settings, const QString &databaseName)
{
    auto connection = std::make_unique<TADOConnection>(settings);
    connection->LoginPrompt = false;
    connection->setConnectionString(buildConnectionString(settings, databaseName));
    connection->Open();
    return connection;
}

// A new register table holding the hot set (ids 1..hotRows); returns the sum of its
// quantidadeDeAvioes.
long long prepareRegister(TADOConnection &connection, int hotRows)
{
    // Only PostgreSQL is told apart here. Any other check backend gets the SQLite schema and
    // dialect, and psqlOdbcEngine's check settings stay PostgreSQL.
    const bool postgres = connection.backend() == Backend::Postgres;
    const QString engineName = postgres ? QStringLiteral("postgres") : QStringLiteral("sqlite");
    QStringList statements;
    if (postgres)
        statements << QStringLiteral("SET client_min_messages = warning"); // no "skipping" notice
    // The drop comes before the schema script, so each run starts from a new, empty table whatever
    // an earlier run left.
    statements << QStringLiteral("DROP TABLE IF EXISTS ") + registerTable;
    statements << sqlStatements(sqlScript(engineName + QStringLiteral("/schema.sql")),
                                postgres ? SqlDialect::Postgres : SqlDialect::Sqlite);
    // The schema statements and every insert go into one script, which is handed to Execute in a
    // single call.
    std::vector<SqlStatement> script;
    for (const QString &statement : statements)
        script.push_back({statement});
    // The hot rows are inserted inside one BEGIN ... COMMIT, so they become visible together.
    script.push_back({QStringLiteral("BEGIN")});
    long long sum = 0;
    for (int id = 1; id <= hotRows; ++id) {
        // planes stays within 1..300. For example, id 1 gives 38, id 8 gives 297, and id 9 gives
        // 34 (333 % 300 + 1). The returned sum is the starting sum that run adds the increments
        // to.
        const int planes = (id * 37) % 300 + 1;
        sum += planes;
        script.push_back({QStringLiteral("INSERT INTO CadastroCompanhiaAerea2 (id, codigo, cidadeSede, "
                                         "aeroportoSede, quantidadeDeAvioes) VALUES (?, ?, ?, ?, ?)"),
                          {id, id * 10, QStringLiteral("CIDADE %1").arg(id),
                           QStringLiteral("AEROPORTO %1").arg(id), planes}});
    }
    script.push_back({QStringLiteral("COMMIT")});
    connection.Execute(script);
    return sum;
}

// Builds each desk's environment from the current one. Inherited CADASTRO_ variables are removed,
// the desk settings are added as CADASTRO_*, and the engine's extra pairs are appended.
QStringList deskEnvironment(const Engine &engine, const QString &configFolder)
{
    QStringList environment = QProcessEnvironment::systemEnvironment().toStringList();
    // Removing inherited CADASTRO_ entries first means no setting of the caller's can stand beside
    // the ones appended below.
    environment.erase(
        std::remove_if(environment.begin(), environment.end(),
                       [](const QString &entry) { return entry.startsWith(QStringLiteral("CADASTRO_")); }),
        environment.end());
    const ConnectionSettings &s = engine.desk;
    environment << QStringLiteral("CADASTRO_BACKEND=") + QLatin1String(backendName(s.backend))
                << QStringLiteral("CADASTRO_SERVER=") + s.server << QStringLiteral("CADASTRO_USER=") + s.user
                << QStringLiteral("CADASTRO_PASSWORD=") + s.password
                << QStringLiteral("CADASTRO_ODBC_DRIVER=") + s.odbcDriver
                << QStringLiteral("XDG_CONFIG_HOME=") + configFolder; // no settings file of the user's
    // A port and a SQLite file are passed only when the settings hold them. Otherwise
    // CADASTRO_PORT and CADASTRO_SQLITE_FILE are absent.
    if (s.port)
        environment << QStringLiteral("CADASTRO_PORT=%1").arg(*s.port);
    if (!s.sqliteFile.isEmpty())
        environment << QStringLiteral("CADASTRO_SQLITE_FILE=") + s.sqliteFile;
    // The engine's pairs come last, for example ODBCSYSINI, ODBCINSTINI and ODBCINI from
    // psqlOdbcEngine.
    for (const auto &[name, value] : engine.environment)
        environment << name + QLatin1Char('=') + value;
    return environment;
}

// What one desk reported.
struct DeskReport {
    long long increments = 0;
    long long conflicts = 0;
    // One id per "appended" or "deleted" line. run folds these into the set of own rows it expects
    // to find.
    std::vector<std::int32_t> appended;
    std::vector<std::int32_t> deleted;
    // The text after "failed", one entry per failed command.
    QStringList failures;
    // Converted from the microseconds the desk prints.
    std::vector<double> postMilliseconds;
};

// Splits the desk's standard output into lines. The first word picks the field and the text after
// the first space is its value. Lines with an unknown word are ignored, including the empty one
// after a final newline.
DeskReport parseReport(const QByteArray &output)
{
    DeskReport report;
    for (const QByteArray &line : output.split('\n')) {
        const qsizetype blank = line.indexOf(' ');
        const QByteArray word = line.left(blank);
        // A line without a space is a bare word with an empty value.
        const QByteArray rest = blank < 0 ? QByteArray() : line.mid(blank + 1);
        // increments and conflicts keep the last value seen, while the other words accumulate.
        // "post-us 1500 2250" adds 1.5 and 2.25 ms, and empty pieces from repeated spaces are
        // skipped.
        if (word == "increments")
            report.increments = rest.toLongLong();
        else if (word == "conflicts")
            report.conflicts = rest.toLongLong();
        else if (word == "appended")
            report.appended.push_back(rest.toInt());
        else if (word == "deleted")
            report.deleted.push_back(rest.toInt());
        else if (word == "failed")
            report.failures << QString::fromUtf8(rest);
        else if (word == "post-us")
            for (const QByteArray &value : rest.split(' '))
                if (!value.isEmpty())
                    report.postMilliseconds.push_back(value.toDouble() / 1000);
    }
    return report;
}

// The register after the run, split into the hot set (its row count and its sum of
// quantidadeDeAvioes) and every other id.
struct RegisterContents {
    int hotRows = 0;
    long long hotSum = 0;
    std::set<std::int32_t> otherIds;
};

// Reads every row once. Ids 1..hotRows count toward the hot set; any other id, whoever wrote it,
// goes into otherIds.
RegisterContents readRegister(TADOConnection &connection, int hotRows)
{
    const RowSnapshot rows =
        connection.Load({QStringLiteral("SELECT id, quantidadeDeAvioes FROM CadastroCompanhiaAerea2"),
                         {},
                         {{QStringLiteral("id"), TFieldType::Integer},
                          {QStringLiteral("quantidadeDeAvioes"), TFieldType::Integer}}});
    RegisterContents contents;
    for (int r = 0; r < rows.rowCount(); ++r) {
        const std::int32_t id = rows.intValue(r, 0);
        if (id >= 1 && id <= hotRows) {
            ++contents.hotRows;
            contents.hotSum += rows.intValue(r, 1);
        } else {
            contents.otherIds.insert(id);
        }
    }
    return contents;
}

QString integrityCheck(TADOConnection &connection)
{
    const RowSnapshot rows = connection.Load({QStringLiteral("PRAGMA integrity_check"),
                                              {},
                                              {{QStringLiteral("integrity_check"), TFieldType::String}}});
    QStringList answer;
    for (int r = 0; r < rows.rowCount(); ++r)
        answer << rows.textValue(r, 0);
    return answer.join(QLatin1Char(' '));
}

} // namespace

// Looks only at this one fixed path and returns an empty string when no file is there.
QString psqlOdbcDriver()
{
    const QString path = QStringLiteral("/usr/lib/x86_64-linux-gnu/odbc/psqlodbcw.so");
    return QFile::exists(path) ? path : QString();
}

// check keeps the direct PostgreSQL settings while desk switches a copy of them to Odbc. The
// set-up and the final check therefore reach the server directly, and only the desks go through
// ODBC.
Engine psqlOdbcEngine(const ConnectionSettings &postgres, const QString &databaseName,
                      const QString &odbcFolder)
{
    Engine engine;
    engine.name = "ODBC (psqlODBC)";
    engine.check = postgres;
    engine.desk = postgres;
    engine.desk.backend = Backend::Odbc;
    engine.databaseName = databaseName;
    // The section of odbcinst.ini is named after the desk's odbcDriver and points at the psqlODBC
    // library. A folder that cannot be written throws before any engine is returned.
    QFile ini(QDir(odbcFolder).filePath(QStringLiteral("odbcinst.ini")));
    if (!ini.open(QIODevice::WriteOnly | QIODevice::Text))
        throw std::runtime_error("cannot write " + ini.fileName().toStdString());
    ini.write(("[" + engine.desk.odbcDriver + "]\nDriver=" + psqlOdbcDriver() + "\n").toUtf8());
    ini.close();
    // Creates or truncates an empty odbc.ini, so the file that ODBCINI names exists.
    QFile(QDir(odbcFolder).filePath(QStringLiteral("odbc.ini"))).open(QIODevice::WriteOnly);
    // ODBCINSTINI is a name relative to ODBCSYSINI, while ODBCINI is given as a full path.
    engine.environment = {{QStringLiteral("ODBCSYSINI"), odbcFolder},
                          {QStringLiteral("ODBCINSTINI"), QStringLiteral("odbcinst.ini")},
                          {QStringLiteral("ODBCINI"), QDir(odbcFolder).filePath(QStringLiteral("odbc.ini"))}};
    return engine;
}

// fraction runs from 0 to 1 and is clamped by measure::percentile. The result is 0 when no Post
// was timed.
double Result::postPercentile(double fraction) const
{
    return measure::percentile(postMilliseconds, fraction);
}

// Order matters here. The register is prepared on the check connection before any desk starts.
// Every desk is reaped before the same connection reads the final contents.
Result run(const Engine &engine, const RunOptions &options)
{
    const std::unique_ptr<TADOConnection> check = connect(engine.check, engine.databaseName);
    // startSum is the hot set's sum before any desk runs.
    const long long startSum = prepareRegister(*check, options.hotRows);

    // The desks get an empty temporary XDG_CONFIG_HOME. It lives until run returns, which is past
    // the end of every desk.
    QTemporaryDir configFolder;
    const QStringList environment = deskEnvironment(engine, configFolder.path());
    std::vector<std::unique_ptr<QProcess>> desks;
    // Timing starts just before the first desk launches and stops after the last one is reaped.
    // elapsedSeconds therefore includes start-up and reaping.
    const auto started = std::chrono::steady_clock::now();
    for (int desk = 0; desk < options.desks; ++desk) {
        auto process = std::make_unique<QProcess>();
        process->setEnvironment(environment);
        // Each desk gets its own first id and seed. Desk 2, for example, appends from 3000000 with
        // seed 1002. All desks share the run's seconds, hot row count and pause.
        process->start(options.deskProgram,
                       {QStringLiteral("--database"), engine.databaseName, QStringLiteral("--desk"),
                        QString::number(desk), QStringLiteral("--seconds"), QString::number(options.seconds),
                        QStringLiteral("--hot"), QString::number(options.hotRows),
                        QStringLiteral("--first-id"), QString::number((desk + 1) * ownIdsPerDesk),
                        QStringLiteral("--pause-us"), QString::number(options.pauseMicroseconds),
                        QStringLiteral("--seed"), QString::number(1000 + desk)});
        desks.push_back(std::move(process));
    }

    Result result;
    std::set<std::int32_t> expectedOwn;
    // Desks are reaped in start order. Because they run at the same time, the later waits are
    // mostly over already.
    for (std::size_t desk = 0; desk < desks.size(); ++desk) {
        QProcess &process = *desks[desk];
        // With seconds = 10, each desk may take 10000 + 120000 = 130000 ms. A desk still running
        // then is killed and waited for again.
        const int wait = static_cast<int>(options.seconds * 1000) + deskGraceMilliseconds;
        if (!process.waitForFinished(wait)) {
            process.kill();
            process.waitForFinished();
        }
        const QByteArray errors = process.readAllStandardError().trimmed();
        // A crash, a kill or a non-zero exit code adds a problem that carries the desk's standard
        // error. The desk's output is still parsed and counted.
        if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
            result.problems << QStringLiteral("desk %1 ended with status %2: %3")
                                   .arg(desk)
                                   .arg(process.exitCode())
                                   .arg(QString::fromLocal8Bit(errors));
        const DeskReport report = parseReport(process.readAllStandardOutput());
        result.increments += report.increments;
        result.conflicts += report.conflicts;
        result.appends += static_cast<long long>(report.appended.size());
        result.deletes += static_cast<long long>(report.deleted.size());
        result.failures += report.failures.size();
        for (const QString &failure : report.failures)
            result.failureMessages << QStringLiteral("desk %1: %2").arg(desk).arg(failure);
        result.postMilliseconds.insert(result.postMilliseconds.end(), report.postMilliseconds.begin(),
                                       report.postMilliseconds.end());
        // A desk's appends are added before its deletes are removed, so an id that the same desk
        // appended and deleted ends up not expected.
        expectedOwn.insert(report.appended.begin(), report.appended.end());
        for (std::int32_t id : report.deleted)
            expectedOwn.erase(id);
    }
    result.elapsedSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

    // Read only after every desk has ended, so the contents reflect all of their work.
    const RegisterContents contents = readRegister(*check, options.hotRows);
    if (contents.hotRows != options.hotRows)
        result.problems
            << QStringLiteral("the hot set holds %1 rows, not %2").arg(contents.hotRows).arg(options.hotRows);
    // Example: a start of 15000 plus 400 increments expects 15400. A sum of 15390 counts 10 lost
    // updates, while 15405 counts 5 phantoms.
    const long long expectedSum = startSum + result.increments;
    if (contents.hotSum < expectedSum)
        result.lostUpdates += expectedSum - contents.hotSum;
    else
        result.phantoms += contents.hotSum - expectedSum;
    // Own rows are matched id by id. An expected id missing from the table counts as lost. An id
    // in the table that is outside the hot set and not expected counts as a phantom.
    for (std::int32_t id : expectedOwn)
        if (!contents.otherIds.count(id))
            ++result.lostUpdates;
    for (std::int32_t id : contents.otherIds)
        if (!expectedOwn.count(id))
            ++result.phantoms;
    if (result.lostUpdates || result.phantoms)
        result.problems << QStringLiteral(
                               "hot set sum %1, expected %2 (start %3 + %4 increments); own rows: %5 "
                               "expected, %6 present; %7 lost, %8 phantom")
                               .arg(contents.hotSum)
                               .arg(expectedSum)
                               .arg(startSum)
                               .arg(result.increments)
                               .arg(expectedOwn.size())
                               .arg(contents.otherIds.size())
                               .arg(result.lostUpdates)
                               .arg(result.phantoms);
    // The check follows the check connection's backend, not the desks'.
    if (engine.check.backend == Backend::Sqlite) {
        const QString integrity = integrityCheck(*check);
        if (integrity != QLatin1String("ok"))
            result.problems << QStringLiteral("SQLite integrity_check: ") + integrity;
    }
    return result;
}

} // namespace load
