// The register's ODBC connection string through other real drivers registered under its
// driver name: PostgreSQL's psqlODBC reaching the test server, and FreeTDS (the road to
// SQL Server on Linux) failing cleanly when no server listens.

#include "ADOConnection.h"
#include "ConnectionString.h"
#include "Exceptions.h"
#include "TestDatabase.h"

#include <QFile>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

namespace
{

// Both driver libraries must be in this folder, and the odbcinst.ini entries point into it.
const QString odbcFolder = QStringLiteral("/usr/lib/x86_64-linux-gnu/odbc/");
// The failure tests search the error messages for this password.
const QString secretPassword = QStringLiteral("Segredo-Forte-4417");

} // namespace

class TestConnectionOdbcDrivers : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void psqlOdbcReadsTheRegisterString();
    void failuresNeverShowThePassword_data();
    void failuresNeverShowThePassword();
    void eachOfTheDriversRecordsOnce();

private:
    ConnectionSettings odbcSettingsFor(const TestDatabase &database) const;

    // Holds the private odbcinst.ini for the whole run; QTemporaryDir removes the folder when the
    // test object is destroyed.
    QTemporaryDir m_odbcConfig;
};

// A private driver list, set before the first ODBC call of the process.
void TestConnectionOdbcDrivers::initTestCase()
{
    if (TestDatabase::backend() != Backend::Postgres)
        QSKIP("needs the PostgreSQL test server");
    for (const char *driver : {"psqlodbcw.so", "libtdsodbc.so"})
        if (!QFile::exists(odbcFolder + QLatin1String(driver)))
            QSKIP("psqlODBC or FreeTDS is not installed");
    QFile ini(m_odbcConfig.filePath(QStringLiteral("odbcinst.ini")));
    QVERIFY(ini.open(QIODevice::WriteOnly | QIODevice::Text));
    // psqlODBC is listed under the SQL Server driver name that the register's string names, so
    // that string reaches the PostgreSQL test server; FreeTDS keeps its own name.
    ini.write(("[SQL Server Native Client 11.0]\nDriver=" + odbcFolder +
               "psqlodbcw.so\n\n"
               "[FreeTDS]\nDriver=" +
               odbcFolder + "libtdsodbc.so\n")
                  .toUtf8());
    ini.close();
    // The driver manager is pointed at the private list and at an odbc.ini in the same folder,
    // which this test never writes, instead of the system's files.
    qputenv("ODBCSYSINI", QFile::encodeName(m_odbcConfig.path()));
    qputenv("ODBCINSTINI", "odbcinst.ini");
    qputenv("ODBCINI", QFile::encodeName(m_odbcConfig.filePath(QStringLiteral("odbc.ini"))));
}

ConnectionSettings TestConnectionOdbcDrivers::odbcSettingsFor(const TestDatabase &database) const
{
    // Fields not set here keep their defaults; each test sets odbcDriver, password or port itself.
    ConnectionSettings settings;
    settings.backend = Backend::Odbc;
    settings.port = database.settings().port; // the test server's port, as "Port=<n>;"
    settings.user = database.settings().user; // the login whose schema holds the test's table
    return settings;
}

void TestConnectionOdbcDrivers::psqlOdbcReadsTheRegisterString()
{
    TestDatabase database(true);
    const ConnectionSettings settings = odbcSettingsFor(database);
    TADOConnection connection(settings);
    const QString text = buildConnectionString(settings, database.databaseName());
    // The string must begin with the register's driver name and host, so the successful Open below
    // shows that psqlODBC, listed under that name, read it.
    QVERIFY(
        text.startsWith(QStringLiteral("Driver={SQL Server Native Client 11.0};Server=127.0.0.1;Database=")));
    connection.setConnectionString(text);
    connection.Open();
    QVERIFY(connection.Connected());

    // The city is passed as a parameter; the expected count says that three rows of the test table
    // hold it.
    const QList<QStringList> rows = rowsOn(
        connection, QStringLiteral("SELECT COUNT(*) AS n FROM CadastroCompanhiaAerea2 WHERE cidadeSede = ?"),
        {QStringLiteral("n")}, {QStringLiteral("SÃO PAULO")});
    QCOMPARE(rows, (QList<QStringList>{{QStringLiteral("3")}}));
}

void TestConnectionOdbcDrivers::failuresNeverShowThePassword_data()
{
    QTest::addColumn<QString>("driver");
    QTest::addColumn<bool>("serverListens");

    // psqlODBC reaches the live server and is refused over the password; FreeTDS is sent to port
    // 1, where no server listens.
    QTest::newRow("psqlODBC, wrong password") << "SQL Server Native Client 11.0" << true;
    QTest::newRow("FreeTDS, no server") << "FreeTDS" << false;
}

void TestConnectionOdbcDrivers::failuresNeverShowThePassword()
{
    QFETCH(QString, driver);
    QFETCH(bool, serverListens);

    TestDatabase database;
    ConnectionSettings settings = odbcSettingsFor(database);
    settings.odbcDriver = driver;
    settings.password = secretPassword;
    // With no listener, the attempt fails at connecting rather than at logging in.
    if (!serverListens)
        settings.port = 1;
    TADOConnection connection(settings);
    connection.setConnectionString(buildConnectionString(settings, database.databaseName()));
    try {
        connection.Open();
        QFAIL("opened although it should not");
    } catch (const EDatabaseError &error) {
        // Whatever the driver wrote, the message must say something and must not contain the
        // password.
        QVERIFY(!error.Message().trimmed().isEmpty());
        QVERIFY2(!error.Message().contains(secretPassword), qPrintable(error.Message()));
    }
    // A failed Open leaves the connection closed.
    QVERIFY(!connection.Connected());
}

// FreeTDS reports a server it cannot reach in two records, and the driver manager may hand
// the same record over twice: the message holds each of them, once.
void TestConnectionOdbcDrivers::eachOfTheDriversRecordsOnce()
{
    TestDatabase database;
    ConnectionSettings settings = odbcSettingsFor(database);
    settings.odbcDriver = QStringLiteral("FreeTDS");
    // The unreachable port makes FreeTDS report its two records.
    settings.port = 1;
    TADOConnection connection(settings);
    connection.setConnectionString(buildConnectionString(settings, database.databaseName()));
    // If Open does not throw, the message stays empty and both counts below fail.
    QString message;
    try {
        connection.Open();
    } catch (const EDatabaseError &error) {
        message = error.Message();
    }
    // Each record's text must appear exactly once: neither lost nor repeated when the driver
    // manager hands the same record over twice.
    QCOMPARE(message.count(QStringLiteral("Adaptive Server is unavailable or does not exist")), 1);
    QCOMPARE(message.count(QStringLiteral("Unable to connect to data source")), 1);
}

QTEST_GUILESS_MAIN(TestConnectionOdbcDrivers)
#include "tst_connection_odbc_drivers.moc"
