// The record watch on PostgreSQL, with two real desks: a session of its own that listens
// when it reaches the server itself, and polls (only while the window is active) when a
// transaction pooler lends it its server connections or when it goes through ODBC
// (psqlODBC); the optional trigger of sql/postgres/ brings another tool's writes to a
// listening desk.

#include "ADOConnection.h"
#include "ADOQuery.h"
#include "ConnectionString.h"
#include "DataSource.h"
#include "RecordWatch.h"
#include "TestDatabase.h"
#include "TryWait.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <libpq-fe.h>
#include <memory>

using namespace std::chrono_literals;

namespace
{

constexpr int noticeTimeoutMs = 8000;
constexpr int quietMs = 2500; // longer than a notification's way and the shortened poll
const QString registerDatabase = QStringLiteral("bd_tavrelo_v2.0.0.9");
const QString psqlOdbc = QStringLiteral("/usr/lib/x86_64-linux-gnu/odbc/psqlodbcw.so");
// The listening tests' row. Other test programs share the server's database (each in a
// schema of its own) and run beside this one, and every save tells the database-wide channel
// its row's key: a key none of them writes keeps their saves from reaching these watches.
constexpr int listenedId = 7301;
const QString listenedRow = QStringLiteral("(%1, 10, 'RIO', 'GALEAO', 50)").arg(listenedId);

// A desk of this program on `table`.
struct Desk {
    Desk(const ConnectionSettings &deskSettings, const QString &databaseName, const QString &table)
        : settings(deskSettings), connectionString(buildConnectionString(settings, databaseName))
    {
        connection = std::make_unique<TADOConnection>(settings);
        connection->setConnectionString(connectionString);
        query.setConnection(connection.get());
        query.SQL().Add(QStringLiteral("select * from ") + table);
        id = query.addIntegerField(QStringLiteral("id"));
        query.addIntegerField(QStringLiteral("codigo"));
        city = query.addStringField(QStringLiteral("cidadeSede"), 100);
        query.addStringField(QStringLiteral("aeroportoSede"), 100);
        query.addIntegerField(QStringLiteral("quantidadeDeAvioes"));
        source.setDataSet(&query);
        query.Open();
    }
    void changeCity(const QString &value)
    {
        query.First();
        query.Edit();
        city->setAsString(value);
        query.Post();
    }

    ConnectionSettings settings;
    QString connectionString;
    std::unique_ptr<TADOConnection> connection;
    TADOQuery query{QStringLiteral("Q_Cadastro")};
    TDataSource source;
    TField *id = nullptr;
    TField *city = nullptr;
};

// Runs a script file as psql -f does (dollar quotes and all), as the test database's role.
bool runScriptAsIs(const TestDatabase &db, const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray conninfo =
        QStringLiteral("host=%1 port=%2 user=%3 dbname='%4'")
            .arg(qEnvironmentVariable("CADASTRO_TEST_PG_SOCKET"),
                 qEnvironmentVariable("CADASTRO_TEST_PG_PORT"), db.settings().user, db.databaseName())
            .toUtf8();
    const std::unique_ptr<PGconn, decltype(&PQfinish)> connection(PQconnectdb(conninfo.constData()),
                                                                  &PQfinish);
    const std::unique_ptr<PGresult, decltype(&PQclear)> result(
        PQexec(connection.get(), file.readAll().constData()), &PQclear);
    if (PQresultStatus(result.get()) != PGRES_COMMAND_OK)
        qWarning("%s", PQerrorMessage(connection.get()));
    return PQresultStatus(result.get()) == PGRES_COMMAND_OK;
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

class RecordWatchTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void directSessionListens();
    void listensAgainAfterItsSessionEnds();
    void pooledSessionPollsWhileActive();
    void odbcPollsWhileActive();

private:
    QTemporaryDir m_odbcConfig;
};

// psqlODBC in a private driver list, set before the first ODBC call of the process.
void RecordWatchTest::initTestCase()
{
    QFile ini(m_odbcConfig.filePath(QStringLiteral("odbcinst.ini")));
    QVERIFY(ini.open(QIODevice::WriteOnly | QIODevice::Text));
    ini.write(("[Cadastro psqlODBC]\nDriver=" + psqlOdbc + "\n").toUtf8());
    ini.close();
    qputenv("ODBCSYSINI", QFile::encodeName(m_odbcConfig.path()));
    qputenv("ODBCINSTINI", "odbcinst.ini");
    qputenv("ODBCINI", QFile::encodeName(m_odbcConfig.filePath(QStringLiteral("odbc.ini"))));
}

// Desks reaching the server itself: a save of one desk reaches the other's watch by its
// notification, with no poll (the window is not active). Another tool's write is heard
// only once the optional trigger is installed.
void RecordWatchTest::directSessionListens()
{
    TestDatabase db;
    db.exec(QStringLiteral("INSERT INTO CadastroCompanhiaAerea2 VALUES ") + listenedRow);
    const QString table = QStringLiteral("CadastroCompanhiaAerea2");
    Desk shown(db.settings(), db.databaseName(), table);
    Desk other(db.settings(), db.databaseName(), table);
    RecordWatch watch(shown.settings, shown.connectionString);
    watch.watch(shown.query.shownRow());
    TRY_VERIFY_WITH_TIMEOUT(watch.listening(), noticeTimeoutMs);

    other.changeCity(QStringLiteral("NITEROI"));
    TRY_COMPARE_WITH_TIMEOUT(watch.finding(), RecordWatch::Finding::Changed, noticeTimeoutMs);

    shown.query.Refresh();
    watch.watch(shown.query.shownRow());
    QCOMPARE(watch.finding(), RecordWatch::Finding::Unchanged);
    db.exec(QStringLiteral("UPDATE CadastroCompanhiaAerea2 SET codigo = 11 WHERE id = %1").arg(listenedId));
    QTest::qWait(quietMs);
    QCOMPARE(watch.finding(), RecordWatch::Finding::Unchanged); // no trigger, no poll: not heard

    QVERIFY2(runScriptAsIs(db, QStringLiteral(CADASTRO_SOURCE_DIR "/sql/postgres/notify-trigger.sql")),
             "the trigger script did not run");
    db.exec(QStringLiteral("DELETE FROM CadastroCompanhiaAerea2 WHERE id = %1").arg(listenedId));
    TRY_COMPARE_WITH_TIMEOUT(watch.finding(), RecordWatch::Finding::Deleted, noticeTimeoutMs);
    QVERIFY(watch.listening());
}

// The server ends every session of the desks (as a restart or a failover does): the watch
// connects again by itself and listens again, with no poll to help (the window is not active).
void RecordWatchTest::listensAgainAfterItsSessionEnds()
{
    TestDatabase db;
    db.exec(QStringLiteral("INSERT INTO CadastroCompanhiaAerea2 VALUES ") + listenedRow);
    const QString table = QStringLiteral("CadastroCompanhiaAerea2");
    Desk shown(db.settings(), db.databaseName(), table);
    Desk other(db.settings(), db.databaseName(), table);
    RecordWatch watch(shown.settings, shown.connectionString);
    watch.watch(shown.query.shownRow());
    TRY_VERIFY_WITH_TIMEOUT(watch.listening(), noticeTimeoutMs);

    db.exec(QStringLiteral("SELECT pg_terminate_backend(pid) FROM pg_stat_activity "
                           "WHERE usename = current_user AND pid <> pg_backend_pid()"));
    QTest::qWait(quietMs);
    QCOMPARE(watch.finding(), RecordWatch::Finding::Unchanged);
    other.changeCity(QStringLiteral("NITEROI")); // its own command reconnects without a word
    TRY_COMPARE_WITH_TIMEOUT(watch.finding(), RecordWatch::Finding::Changed, noticeTimeoutMs);
    QVERIFY(watch.listening());
}

// Behind PgBouncer in transaction mode the watch cannot listen: it reads the shown row
// again every poll interval, and only while the desk's window is active.
void RecordWatchTest::pooledSessionPollsWhileActive()
{
    if (qEnvironmentVariableIsEmpty("CADASTRO_TEST_PGBOUNCER_PORT"))
        QSKIP("CADASTRO_TEST_PGBOUNCER_PORT is not set: no PgBouncer runs for this test");
    const QString table = QStringLiteral("CadastroWatch");
    {
        TADOConnection setUp(pooledSettings());
        setUp.setConnectionString(buildConnectionString(pooledSettings(), registerDatabase));
        execOn(setUp, QStringLiteral("DROP TABLE IF EXISTS ") + table);
        execOn(setUp, QStringLiteral("CREATE TABLE %1 (id integer PRIMARY KEY, codigo integer, cidadeSede "
                                     "varchar(100), aeroportoSede varchar(100), quantidadeDeAvioes integer)")
                          .arg(table));
        execOn(setUp, QStringLiteral("INSERT INTO %1 VALUES (1, 10, 'RIO', 'GALEAO', 50)").arg(table));
    }
    Desk shown(pooledSettings(), registerDatabase, table);
    Desk other(pooledSettings(), registerDatabase, table);
    RecordWatch watch(shown.settings, shown.connectionString);
    watch.setPollInterval(500ms);
    // Its first look, made on connecting, finds a row this desk holds with other values.
    std::optional<WatchedRow> stale = shown.query.shownRow();
    QVERIFY(stale);
    stale->values[2] = QStringLiteral("NOT STORED");
    watch.watch(stale);
    TRY_COMPARE_WITH_TIMEOUT(watch.finding(), RecordWatch::Finding::Changed, noticeTimeoutMs);
    watch.watch(shown.query.shownRow());
    QCOMPARE(watch.finding(), RecordWatch::Finding::Unchanged);

    other.changeCity(QStringLiteral("NITEROI"));
    QTest::qWait(quietMs);
    QCOMPARE(watch.finding(), RecordWatch::Finding::Unchanged);
    watch.setWindowActive(true);
    TRY_COMPARE_WITH_TIMEOUT(watch.finding(), RecordWatch::Finding::Changed, noticeTimeoutMs);
    QVERIFY(!watch.listening());
}

// Through ODBC (psqlODBC to the test server) the watch polls the shown row while the
// window is active: a change and then a delete by a desk that reaches the server directly.
void RecordWatchTest::odbcPollsWhileActive()
{
    if (!QFile::exists(psqlOdbc))
        QSKIP("psqlODBC is not installed (odbc-postgresql)");
    TestDatabase db;
    db.exec(QStringLiteral("INSERT INTO CadastroCompanhiaAerea2 VALUES (1, 10, 'RIO', 'GALEAO', 50)"));
    const QString table = QStringLiteral("CadastroCompanhiaAerea2");
    ConnectionSettings odbc = db.settings();
    odbc.backend = Backend::Odbc;
    odbc.odbcDriver = QStringLiteral("Cadastro psqlODBC");
    odbc.server = QStringLiteral("127.0.0.1");
    Desk shown(odbc, db.databaseName(), table);
    Desk other(db.settings(), db.databaseName(), table);
    RecordWatch watch(shown.settings, shown.connectionString);
    watch.setPollInterval(500ms);
    watch.setWindowActive(true);
    watch.watch(shown.query.shownRow());
    QTest::qWait(1500); // its first look at the row

    other.changeCity(QStringLiteral("NITEROI"));
    TRY_COMPARE_WITH_TIMEOUT(watch.finding(), RecordWatch::Finding::Changed, noticeTimeoutMs);
    QVERIFY(!watch.listening());
    shown.query.Refresh();
    watch.watch(shown.query.shownRow());
    QCOMPARE(watch.finding(), RecordWatch::Finding::Unchanged);
    other.query.Delete();
    TRY_COMPARE_WITH_TIMEOUT(watch.finding(), RecordWatch::Finding::Deleted, noticeTimeoutMs);
}

QTEST_MAIN(RecordWatchTest)
#include "tst_record_watch.moc"
