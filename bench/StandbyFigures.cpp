/*
 * Starts a PostgreSQL primary and streaming standby through the test script, points a desk's
 * connection at both, fills a 1,000-row table, then stops and restarts the primary a few times and
 * times three moments in each cycle. ServerPair owns the pair for the whole run: its constructor
 * reads the data folder and both ports from the env file the script writes, stopPrimary and
 * startPrimary drive pg_ctl as the server's owner, and its destructor asks the script to stop
 * both. oneCycle needs the query already open on the connection. The medians of its cycles become
 * three table rows and two targets.
 */
#include "StandbyFigures.h"

#include "ADOConnection.h"
#include "ADOQuery.h"
#include "ConnectionString.h"
#include "Exceptions.h"
#include "Measure.h"
#include "Report.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>
#include <QUuid>
#include <algorithm>
#include <stdexcept>
#include <unistd.h>
#include <vector>

namespace bench
{

namespace
{

// The path is fixed at build time from CADASTRO_SOURCE_DIR; the start and the stop both pass it to
// bash with the same env file.
const QString script = QStringLiteral(CADASTRO_SOURCE_DIR "/scripts/pg-test-server.sh");

// The pair: started with the script, its primary stopped and started with pg_ctl as the
// server's owner, both removed at the end.
class ServerPair
{
public:
    // A fresh UUID in the env file's name keeps runs at the same time from reading each other's
    // ports.
    ServerPair()
        : m_envFile(QDir::temp().filePath(
              QStringLiteral("cadastro-bench-pair-%1.env").arg(QUuid::createUuid().toString(QUuid::Id128))))
    {
        // On any failure the members stay empty or zero, so started() gives false and the caller
        // skips; the destructor still asks the script to stop.
        if (!run(QStringLiteral("bash"), {script, QStringLiteral("start-pair"), m_envFile}))
            return;
        QFile file(m_envFile);
        if (!file.open(QIODevice::ReadOnly))
            return;
        const QString text = QString::fromLocal8Bit(file.readAll());
        // A name missing from the file gives an empty string here, and toInt turns that into a
        // port of 0.
        m_dir = value(text, QStringLiteral("CADASTRO_TEST_PG_DIR"));
        m_port = value(text, QStringLiteral("CADASTRO_TEST_PG_PORT")).toInt();
        m_standbyPort = value(text, QStringLiteral("CADASTRO_TEST_PG_STANDBY_PORT")).toInt();
        m_bin = serverBinaries();
    }
    ~ServerPair() { run(QStringLiteral("bash"), {script, QStringLiteral("stop"), m_envFile}); }
    ServerPair(const ServerPair &) = delete;
    ServerPair &operator=(const ServerPair &) = delete;

    // A port of 0 means the env file lacked it; an empty bin folder means no pg_ctl was found.
    bool started() const { return m_port > 0 && m_standbyPort > 0 && !m_bin.isEmpty(); }
    int port() const { return m_port; }
    int standbyPort() const { return m_standbyPort; }
    const std::string &output() const { return m_output; }

    // Immediate mode stops without a clean shutdown, as a crash would; -w waits until the server
    // is down.
    bool stopPrimary()
    {
        return asOwner({m_bin + QStringLiteral("/pg_ctl"), QStringLiteral("-D"),
                        m_dir + QStringLiteral("/data"), QStringLiteral("-m"), QStringLiteral("immediate"),
                        QStringLiteral("-w"), QStringLiteral("stop")});
    }
    bool startPrimary()
    {
        // The same port, a socket folder under the pair's folder, the loopback address and fsync
        // off, for the restarted primary.
        const QString options =
            QStringLiteral("-p %1 -k %2/socket -c listen_addresses=127.0.0.1 -c fsync=off")
                .arg(m_port)
                .arg(m_dir);
        // -w -t 60 waits up to 60 s for the server to accept connections, inside run's own 120 s
        // limit.
        return asOwner({m_bin + QStringLiteral("/pg_ctl"), QStringLiteral("-D"),
                        m_dir + QStringLiteral("/data"), QStringLiteral("-l"),
                        m_dir + QStringLiteral("/server.log"), QStringLiteral("-w"), QStringLiteral("-t"),
                        QStringLiteral("60"), QStringLiteral("-o"), options, QStringLiteral("start")});
    }

private:
    static QString value(const QString &text, const QString &name)
    {
        // MultilineOption lets ^ and $ match at each line of the file; the first matching line
        // wins.
        const QRegularExpression line(QStringLiteral("^export %1=(.*)$").arg(name),
                                      QRegularExpression::MultilineOption);
        return line.match(text).captured(1).trimmed();
    }

    static QString serverBinaries()
    {
        QStringList versions =
            QDir(QStringLiteral("/usr/lib/postgresql")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        // Folder names compare as numbers, so "9" sorts before "16" where text order would not; a
        // name that is no number counts as 0.
        std::sort(versions.begin(), versions.end(),
                  [](const QString &a, const QString &b) { return a.toInt() < b.toInt(); });
        // Walked from the highest version down; the first with a pg_ctl is used.
        for (auto it = versions.crbegin(); it != versions.crend(); ++it) {
            const QString bin = QStringLiteral("/usr/lib/postgresql/%1/bin").arg(*it);
            if (QFile::exists(bin + QStringLiteral("/pg_ctl")))
                return bin;
        }
        return QString();
    }

    bool asOwner(QStringList command)
    {
        QString program = command.takeFirst();
        // Run as root, the command goes through runuser as postgres, since PostgreSQL refuses to
        // run as root.
        if (::geteuid() == 0) {
            command =
                QStringList{QStringLiteral("-u"), QStringLiteral("postgres"), QStringLiteral("--"), program} +
                command;
            program = QStringLiteral("runuser");
        }
        return run(program, command);
    }

    bool run(const QString &program, const QStringList &arguments)
    {
        QProcess process;
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(program, arguments);
        // A command still running after 120 s counts as failed.
        const bool finished = process.waitForFinished(120000);
        // Each call overwrites the kept output, so output() shows only the last command's merged
        // stdout and stderr.
        m_output = process.readAll().toStdString();
        return finished && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    }

    QString m_envFile;
    QString m_dir;
    QString m_bin;
    int m_port = 0;
    int m_standbyPort = 0;
    std::string m_output;
};

// Lets the connection's news reach it (the background look's) until `done` or the limit.
template <class Done> bool spinUntil(Done done, int limitMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > limitMs)
            return false;
        // Up to 5 ms of pending events, such as the connection's timer for its background look,
        // run on each pass; the sleep keeps the loop from spinning.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(2);
    }
    return true;
}

struct Cycle {
    double toReadOnly = 0;
    double back = 0;
    double firstSave = 0;
};

// Sorts a copy and takes the upper middle for an even count: four values give the third smallest.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

Cycle oneCycle(ServerPair &pair, TADOConnection &connection, TADOQuery &query, TIntegerField *planes)
{
    Cycle cycle;
    if (!pair.stopPrimary())
        throw std::runtime_error("the primary did not stop: " + pair.output());
    // The reopen is the first read after the stop, so it must find the primary gone and log in to
    // the standby.
    cycle.toReadOnly = measure::seconds([&] {
        query.Close();
        query.Open();
    });
    if (!connection.readOnlyServer())
        throw std::runtime_error("the desk did not go read-only");
    if (!pair.startPrimary())
        throw std::runtime_error("the primary did not start: " + pair.output());
    // The clock starts after pg_ctl -w has returned, so back leaves out the primary's own start-up
    // and counts the wait for the desk's next look.
    QElapsedTimer clock;
    clock.start();
    if (!spinUntil([&] { return !connection.readOnlyServer(); }, 90000))
        throw std::runtime_error("the desk did not leave read-only within 90 s");
    cycle.back = static_cast<double>(clock.nsecsElapsed()) / 1e9;
    cycle.firstSave = measure::seconds([&] {
        query.Edit();
        // Raising the current row's plane count by one gives the save a change to write on the
        // primary.
        planes->setAsInteger(planes->AsInteger() + 1);
        query.Post();
    });
    return cycle;
}

} // namespace

void standbyFigures(const Options &options)
{
    ServerPair pair;
    if (!pair.started()) {
        say("skipped: no PostgreSQL pair (" + pair.output() + ")");
        return;
    }
    ConnectionSettings settings;
    settings.backend = Backend::Postgres;
    // One address twice, with the ports in order, primary first, names both servers of the pair in
    // the setting.
    settings.server = QStringLiteral("127.0.0.1,127.0.0.1");
    settings.ports = {pair.port(), pair.standbyPort()};
    settings.user = QStringLiteral("sa");
    settings.password = QStringLiteral("vopu");
    TADOConnection connection(settings);
    connection.LoginPrompt = false;
    connection.setConnectionString(buildConnectionString(settings, QStringLiteral("postgres")));
    // The table is made on the primary; streaming replication carries it to the standby that
    // serves the reads after each stop.
    connection.Execute(
        QStringLiteral("CREATE TABLE CadastroCompanhiaAerea2 (id integer PRIMARY KEY, codigo integer, "
                       "cidadeSede varchar(100), aeroportoSede varchar(100), "
                       "quantidadeDeAvioes integer)"));
    connection.Execute(
        QStringLiteral("INSERT INTO CadastroCompanhiaAerea2 SELECT i, i, 'CIDADE ' || i, 'AEROPORTO', i "
                       "FROM generate_series(1, 1000) AS i"));
    TADOQuery query(QStringLiteral("Q_Cadastro"));
    query.setConnection(&connection);
    query.addIntegerField(QStringLiteral("id"));
    query.addIntegerField(QStringLiteral("codigo"));
    query.addStringField(QStringLiteral("cidadeSede"), 100);
    query.addStringField(QStringLiteral("aeroportoSede"), 100);
    // The plane-count field is kept so each cycle can edit it.
    TIntegerField *planes = query.addIntegerField(QStringLiteral("quantidadeDeAvioes"));
    query.SQL().setText(QStringLiteral("select * from CadastroCompanhiaAerea2 order by id"));
    query.Open();

    std::vector<double> toReadOnly, back, firstSave;
    const int cycles = options.smoke ? 1 : 3;
    try {
        for (int i = 0; i < cycles; ++i) {
            const Cycle cycle = oneCycle(pair, connection, query, planes);
            toReadOnly.push_back(cycle.toReadOnly);
            back.push_back(cycle.back);
            firstSave.push_back(cycle.firstSave);
            say("cycle " + std::to_string(i + 1) + ": to read-only " + ms(cycle.toReadOnly) + ", back " +
                ms(cycle.back) + ", first save " + ms(cycle.firstSave));
        }
    } catch (const Exception &e) {
        query.setConnection(nullptr);
        throw std::runtime_error("standby: " + e.Message().toStdString());
    }
    query.setConnection(nullptr);
    tableRow("| Standby, primary stopped: first read served read-only (1,000 rows) | " +
             ms(median(toReadOnly)) + " | | |");
    tableRow("| Standby, primary started: desk writable again by itself | " + ms(median(back)) + " | | |");
    tableRow("| Standby, first save on the primary again | " + ms(median(firstSave)) + " | | |");
    // The first target is in milliseconds against 1,000; the second in seconds against 65.
    target("Standby: primary stopped to first read on the standby", median(toReadOnly) * 1000, 1000, " ms");
    target("Standby: primary started to desk writable again", median(back), 65, " s");
}

} // namespace bench
