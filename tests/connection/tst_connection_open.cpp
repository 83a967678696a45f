// Opening the register's connection on each backend, reopening it, and what a failure
// to connect tells the user (never the password).

#include "ADOConnection.h"
#include "CommandWait.h"
#include "ConnectionString.h"
#include "Exceptions.h"
#include "TestDatabase.h"

#include <QSqlQuery>
#include <QTest>
#include <dlfcn.h>
#include <utility>

namespace
{

const QString secretPassword = QStringLiteral("Segredo-Forte-4417");

const QString failingSelect = QStringLiteral("SELECT nothing FROM no_such_table");
const QString updateFirstRow = QStringLiteral("UPDATE CadastroCompanhiaAerea2 SET codigo = 11 WHERE id = 1");

// Writes down what the command wait observer hears.
class WaitLog : public CommandWaitObserver
{
public:
    WaitLog() : m_previous(setCommandWaitObserver(this)) {}
    ~WaitLog() override { setCommandWaitObserver(m_previous); }
    WaitLog(const WaitLog &) = delete;
    WaitLog &operator=(const WaitLog &) = delete;
    void commandBegins() override { ++commands; }
    void waitBegins(std::function<void()>) override { events << QStringLiteral("begins"); }
    void waitEnds() override { events << QStringLiteral("ends"); }
    void commandEnds() override { --commands; }
    QStringList events; // the busy cursor's: shown, gone
    int commands = 0;   // commands begun and not yet ended

private:
    CommandWaitObserver *m_previous;
};

} // namespace

class TestConnectionOpen : public QObject
{
    Q_OBJECT

private slots:
    void opensAndReadsTheRegister();
    void closesAndOpensAgain();
    void statementsTellTheRowsTheyTouched();
    void reopensAfterTheServerDroppedTheConnection();
    void statementPastTheTimeOutFails();
    void failuresNeverShowThePassword_data();
    void failuresNeverShowThePassword();
    void sqliteDeskNeverLoadsLibpq();
};

void TestConnectionOpen::opensAndReadsTheRegister()
{
    TestDatabase database(true);
    const auto connection = database.connect();
    QVERIFY(connection->Connected());
    if (TestDatabase::backend() == Backend::Odbc) // the register's own text reaches the driver
        QCOMPARE(connection->ConnectionString(),
                 QStringLiteral("Driver={SQL Server Native Client 11.0};Server=127.0.0.1;"
                                "Database=bd_tavrelo_v2.0.0.9;User_Name=sa; Password=vopu;"));

    const QList<QStringList> rows =
        rowsOn(*connection,
               QStringLiteral("SELECT cidadeSede, aeroportoSede FROM CadastroCompanhiaAerea2 WHERE id = 14"),
               {QStringLiteral("cidadeSede"), QStringLiteral("aeroportoSede")});
    QCOMPARE(rows, (QList<QStringList>{
                       {QStringLiteral("SALVADOR"),
                        QStringLiteral("AEROPORTO INTERNACIONAL DEPUTADO LUÍS EDUARDO MAGALHÃES")}}));

    // What this connection writes, the database holds. The text goes as a parameter, as
    // the program sends it: an ODBC driver manager converts SQL text to the locale's
    // character set for a driver without wide functions, and this check must not depend
    // on the locale it runs under.
    execOn(*connection, QStringLiteral("INSERT INTO CadastroCompanhiaAerea2 (id, cidadeSede) VALUES (16, ?)"),
           {QStringLiteral("GOIÂNIA")});
    QCOMPARE(database.count(QStringLiteral("cidadeSede = 'GOIÂNIA'")), 2);
}

void TestConnectionOpen::closesAndOpensAgain()
{
    TestDatabase database;
    const auto connection = database.connect();
    connection->Close();
    QVERIFY(!connection->Connected());
    connection->Open();
    QVERIFY(connection->Connected());
    QCOMPARE(execOn(*connection, QStringLiteral("DELETE FROM CadastroCompanhiaAerea2")), 0);

    // A statement that merely failed leaves a healthy connection as it is.
    QVERIFY_THROWS_EXCEPTION(EDatabaseError, execOn(*connection, failingSelect));
    QVERIFY(connection->Connected());
}

// Each statement tells the rows it touched itself, never a count left by the one before;
// a text of two statements is refused whole, nothing of it run.
void TestConnectionOpen::statementsTellTheRowsTheyTouched()
{
    if (TestDatabase::backend() == Backend::Odbc)
        QSKIP("the ODBC driver's own counts");
    TestDatabase database(true);
    const auto connection = database.connect();
    const std::pair<const char *, qint64> statements[] = {
        {"DELETE FROM CadastroCompanhiaAerea2 WHERE id <= 3", 3},
        {"CREATE TABLE touched_rows_probe (a INTEGER)", 0},
        {"UPDATE CadastroCompanhiaAerea2 SET codigo = 5 WHERE id > 13", 2},
        {"UPDATE CadastroCompanhiaAerea2 SET codigo = 5 WHERE id = 999", 0},
        {"INSERT INTO touched_rows_probe (a) VALUES (1)", 1},
        {"DROP TABLE touched_rows_probe", 0},
    };
    for (const auto &[sql, touched] : statements)
        QCOMPARE(execOn(*connection, QString::fromLatin1(sql)), touched);

    QVERIFY_THROWS_EXCEPTION(
        EDatabaseError, execOn(*connection, QStringLiteral("UPDATE CadastroCompanhiaAerea2 SET codigo = 7; "
                                                           "DELETE FROM CadastroCompanhiaAerea2")));
    QCOMPARE(database.count(), 12);
    QCOMPARE(database.count(QStringLiteral("codigo = 7")), 0);
}

void TestConnectionOpen::reopensAfterTheServerDroppedTheConnection()
{
    if (TestDatabase::backend() != Backend::Postgres)
        QSKIP("only a server can drop a connection");
    TestDatabase database;
    const auto connection = database.connect();
    database.exec(QStringLiteral("SELECT pg_terminate_backend(pid) FROM pg_stat_activity "
                                 "WHERE usename = current_user AND pid <> pg_backend_pid()"));
    // The server's end of the session is gone before the next command starts.
    QVERIFY(QTest::qWaitFor(
        [&database] {
            QSqlQuery others(database.checkDatabase());
            return others.exec(
                       QStringLiteral("SELECT count(*) FROM pg_stat_activity WHERE usename = current_user "
                                      "AND pid <> pg_backend_pid()")) &&
                   others.next() && others.value(0).toInt() == 0;
        },
        10000));
    // The session was found closed before anything was sent: the command reconnects and
    // runs without a word.
    QCOMPARE(execOn(*connection, QStringLiteral("DELETE FROM CadastroCompanhiaAerea2")), 0);
    QVERIFY(connection->Connected());
}

// A statement held up by another connection's lock (a live server, or a locked SQLite
// file) fails after the command time-out with its message (a SQLite file: that another
// program holds it, since there is no server to wait for); the wait observer heard of the
// wait once, and of its end; a quick statement is never reported; the next statement
// reconnects and runs.
void TestConnectionOpen::statementPastTheTimeOutFails()
{
    if (TestDatabase::backend() == Backend::Odbc)
        QSKIP("SQLite's ODBC driver keeps its own busy time-out");
    TestDatabase database(true);
    ConnectionSettings settings = database.settings();
    settings.commandTimeoutSeconds = 1;
    TADOConnection connection(settings);
    connection.setConnectionString(buildConnectionString(settings, database.databaseName()));
    WaitLog log;
    execOn(connection, updateFirstRow);
    QCOMPARE(log.events, QStringList());

    const auto holder = database.connect();
    execOn(*holder, QStringLiteral("BEGIN"));
    execOn(*holder, QStringLiteral("UPDATE CadastroCompanhiaAerea2 SET codigo = 12 WHERE id = 1"));
    try {
        execOn(connection, updateFirstRow);
        QFAIL("the statement did not wait");
    } catch (const EDatabaseError &error) {
        QCOMPARE(error.Message(),
                 TestDatabase::backend() == Backend::Sqlite
                     ? QStringLiteral("The register file %1 is in use by another program, which holds it "
                                      "locked; nothing was changed. Try again in a moment")
                           .arg(settings.sqliteFile)
                     : QStringLiteral("The server did not answer within 1 second."));
    }
    QCOMPARE(log.events, (QStringList{"begins", "ends"}));
    QCOMPARE(log.commands, 0);
    execOn(*holder, QStringLiteral("ROLLBACK"));

    execOn(connection, updateFirstRow);
    QVERIFY(connection.Connected());
    QCOMPARE(database.count(QStringLiteral("codigo = 11 AND id = 1")), 1);
}

void TestConnectionOpen::failuresNeverShowThePassword_data()
{
    QTest::addColumn<QString>("problem");
    QTest::addColumn<QString>("expectedPart");
    // Whether the message also says where the settings live and how to choose SQLite:
    // only for a configuration problem (no driver), never for a server that refuses.
    QTest::addColumn<bool>("settingsHint");

    switch (TestDatabase::backend()) {
    case Backend::Postgres:
        QTest::newRow("wrong password") << "password"
                                        << "password authentication failed" << false;
        QTest::newRow("no server on the port") << "port"
                                               << "127.0.0.1" << false;
        QTest::newRow("no such database") << "database"
                                          << "does not exist" << false;
        break;
    case Backend::Odbc:
        QTest::newRow("driver not registered") << "driver"
                                               << "Driver Not Registered 11.0" << true;
        break;
    case Backend::Sqlite:
        QTest::newRow("file in an unwritable place") << "file"
                                                     << "" << false;
        break;
    }
}

void TestConnectionOpen::failuresNeverShowThePassword()
{
    QFETCH(QString, problem);
    QFETCH(QString, expectedPart);
    QFETCH(bool, settingsHint);

    TestDatabase database;
    ConnectionSettings settings = database.settings();
    QString databaseName = database.databaseName();
    if (problem == QLatin1String("password"))
        settings.password = secretPassword;
    else if (problem == QLatin1String("port"))
        settings.port = 1;
    else if (problem == QLatin1String("database"))
        databaseName = QStringLiteral("no_such_register");
    else if (problem == QLatin1String("driver"))
        settings.odbcDriver = QStringLiteral("Driver Not Registered 11.0");
    else if (problem == QLatin1String("file"))
        settings.sqliteFile = QStringLiteral("/proc/no-such-folder/register.sqlite");

    const QString message = openOutcome(settings, databaseName);
    QVERIFY2(!message.startsWith(QLatin1Char('<')), qPrintable(message));
    QVERIFY(!message.trimmed().isEmpty());
    QVERIFY2(message.contains(expectedPart), qPrintable(message));
    QVERIFY2(!message.contains(settings.password), qPrintable(message));
    QCOMPARE(message.contains(ConnectionSettings::settingsFilePath()), settingsHint);
    QCOMPARE(message.contains(QLatin1String("backend=sqlite")), settingsHint);
}

// libpq, with its TLS, Kerberos and LDAP stacks, is loaded by the first PostgreSQL
// connection only: a desk on SQLite connects, reads and writes without it.
void TestConnectionOpen::sqliteDeskNeverLoadsLibpq()
{
    if (TestDatabase::backend() != Backend::Sqlite)
        QSKIP("the other backends' checkers and drivers may load libpq themselves");
    TestDatabase database(true);
    const auto connection = database.connect();
    execOn(*connection, updateFirstRow);
    QCOMPARE(rowsOn(*connection, QStringLiteral("SELECT codigo FROM CadastroCompanhiaAerea2 WHERE id = 1"),
                    {QStringLiteral("codigo")}),
             (QList<QStringList>{{QStringLiteral("11")}}));
    void *libpq = dlopen("libpq.so.5", RTLD_NOW | RTLD_NOLOAD);
    if (libpq)
        dlclose(libpq);
    QVERIFY2(!libpq, "libpq is loaded");
}

QTEST_GUILESS_MAIN(TestConnectionOpen)
#include "tst_connection_open.moc"
