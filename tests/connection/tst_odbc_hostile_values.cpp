// Values that would add or change an entry of the ODBC connection string, given to the
// real drivers of Debian behind unixODBC: FreeTDS and psqlODBC log in to a fake server
// on the loopback address that records what they really sent, SQLite ODBC opens a file.
// Each value arrives exactly as set, or is refused before anything is sent.

#include "ADOConnection.h"
#include "ConnectionString.h"
#include "Exceptions.h"
#include "FakeLoginServer.h"
#include "TestDatabase.h"
#include "TryWait.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace
{

// Folder where the three driver libraries are expected; initTestCase skips the whole run if any of
// them is missing, and odbcinst.ini maps each driver name to a file here.
const QString odbcFolder = QStringLiteral("/usr/lib/x86_64-linux-gnu/odbc/");
// Database name for every login. The fake servers record it, and SQLite ODBC creates a file by
// this name in the current folder.
const QString database = QStringLiteral("bd_tavrelo_v2.0.0.9");

// unixODBC's trace on for this run (ctest's tst_odbc_hostile_values_trace).
bool tracing()
{
    // Only the exact value 1 turns tracing on; an unset variable or any other value reads as off.
    return qEnvironmentVariableIntValue("CADASTRO_TEST_ODBC_TRACE") == 1;
}

} // namespace

class TestOdbcHostileValues : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void valuesReachTheServerExactlyOrAreRefused_data();
    void valuesReachTheServerExactlyOrAreRefused();
    void sqliteOdbcOpensTheRegisterFileOrRefuses_data();
    void sqliteOdbcOpensTheRegisterFileOrRefuses();
    void valueRulesFollowTheDriverLibrary();
    void traceNeverHoldsThePassword_data();
    void traceNeverHoldsThePassword();

private:
    // Holds odbcinst.ini and the paths put in the environment for odbc.ini, freetds.conf and the
    // trace file; it must outlive every test, since those paths stay set for the whole process.
    QTemporaryDir m_folder;
};

// A private driver list, set before the first ODBC call of the process. FreeTDS speaks
// TDS 7.0, whose login comes at once and unencrypted, to the fake server.
void TestOdbcHostileValues::initTestCase()
{
    for (const char *driver : {"psqlodbcw.so", "libtdsodbc.so", "libsqlite3odbc.so"})
        if (!QFile::exists(odbcFolder + QLatin1String(driver)))
            QSKIP("needs FreeTDS, psqlODBC and SQLite ODBC (tdsodbc, odbc-postgresql, libsqliteodbc)");
    QFile ini(m_folder.filePath(QStringLiteral("odbcinst.ini")));
    QVERIFY(ini.open(QIODevice::WriteOnly | QIODevice::Text));
    // The [ODBC] section comes before the driver entries and is written only when tracing; its
    // TraceFile is the log that traceNeverHoldsThePassword reads.
    if (tracing())
        ini.write("[ODBC]\nTrace=Yes\nTraceFile=" +
                  QFile::encodeName(m_folder.filePath(QStringLiteral("sql.log"))) + "\n\n");
    // The three driver names that settings.odbcDriver refers to in the tests, each mapped to its
    // library file.
    ini.write(("[Cadastro FreeTDS]\nDriver=" + odbcFolder +
               "libtdsodbc.so\n\n[Cadastro psqlODBC]\nDriver=" + odbcFolder +
               "psqlodbcw.so\n\n[Cadastro SQLite ODBC]\nDriver=" + odbcFolder + "libsqlite3odbc.so\n")
                  .toUtf8());
    ini.close();
    qputenv("ODBCSYSINI", QFile::encodeName(m_folder.path()));
    qputenv("ODBCINSTINI", "odbcinst.ini");
    qputenv("ODBCINI", QFile::encodeName(m_folder.filePath(QStringLiteral("odbc.ini"))));
    // TDSVER fixes the protocol that the Tds70 fake server speaks. FREETDSCONF points at a file in
    // the temporary folder that nothing here writes.
    qputenv("TDSVER", "7.0");
    qputenv("FREETDSCONF", QFile::encodeName(m_folder.filePath(QStringLiteral("freetds.conf"))));
    // Clears libpq variables that psqlODBC could otherwise take a password, service, TLS mode or
    // auth rule from.
    for (const char *variable : {"PGPASSWORD", "PGPASSFILE", "PGSERVICE", "PGSSLMODE", "PGREQUIREAUTH"})
        qunsetenv(variable);
}

void TestOdbcHostileValues::valuesReachTheServerExactlyOrAreRefused_data()
{
    QTest::addColumn<QString>("driver");
    QTest::addColumn<QString>("setting"); // user or password
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("sent"); // false: refused, nothing sent

    // FreeTDS applies one rule to both user and password, while psqlODBC restricts only the user.
    // For example, "x};Port=2;y={" is refused as any FreeTDS value and as a psqlODBC user, but as
    // a psqlODBC password it must reach the fake server unchanged.
    struct Case {
        const char *name;
        QString value;
        bool freeTds;      // FreeTDS takes it (user and password alike)
        bool psqlOdbcUser; // psqlODBC takes it as the user (its password takes every value)
    };
    const Case cases[] = {
        {"a password that adds a port", QStringLiteral("x};Port=2;y={"), false, false},
        {"a user that adds a port", QStringLiteral("a};Port=2;X={"), false, false},
        {"the guide's example", QStringLiteral("my, secret;word\\2"), true, false},
        {"a closing brace inside", QStringLiteral("a}b"), true, true},
        {"a doubled closing brace", QStringLiteral("p}}w"), true, true},
        {"a closing brace at the end", QStringLiteral("ab}"), true, true},
        {"an opening brace at the start", QStringLiteral("{ab"), true, false},
        {"blanks at both ends", QStringLiteral(" x "), true, false},
        {"an equals sign", QStringLiteral("a=b"), true, true},
        {"plain", QStringLiteral("S3nha-Forte"), true, true},
    };
    for (const Case &c : cases) {
        // Only "the guide's example" contains a backslash, so it yields three rows (no FreeTDS
        // user row), and every other case yields four.
        for (const char *setting : {"user", "password"}) {
            // A FreeTDS user name with a backslash is a Windows domain login (DOMAIN\user).
            if (QLatin1String(setting) == QLatin1String("password") || !c.value.contains(QLatin1Char('\\')))
                QTest::addRow("FreeTDS, %s, %s", setting, c.name)
                    << "Cadastro FreeTDS" << setting << c.value << c.freeTds;
            const bool psqlOdbc = QLatin1String(setting) == QLatin1String("password") || c.psqlOdbcUser;
            QTest::addRow("psqlODBC, %s, %s", setting, c.name)
                << "Cadastro psqlODBC" << setting << c.value << psqlOdbc;
        }
    }
}

void TestOdbcHostileValues::valuesReachTheServerExactlyOrAreRefused()
{
    QFETCH(QString, driver);
    QFETCH(QString, setting);
    QFETCH(QString, value);
    QFETCH(bool, sent);

    const bool tds = driver.contains(QLatin1String("FreeTDS"));
    FakeLoginServer server(tds ? FakeLoginServer::Protocol::Tds70 : FakeLoginServer::Protocol::Postgres);
    QVERIFY(server.port() > 0);
    ConnectionSettings settings;
    settings.backend = Backend::Odbc;
    settings.odbcDriver = driver;
    settings.port = server.port();
    settings.commandTimeoutSeconds = 10;
    settings.user = QStringLiteral("cadastro");
    settings.password = QStringLiteral("Segredo-771");
    (setting == QLatin1String("user") ? settings.user : settings.password) = value;

    const QString outcome = openOutcome(settings, database);
    // openOutcome returns "<opened>" when the open succeeds, which no fake-server login may do.
    QVERIFY2(outcome != QLatin1String("<opened>"), "a fake server let the login in");
    // A refusal must name the driver and the setting, say that nothing was sent, and not quote the
    // value; the fake server must have seen no connection, so the check runs before the driver
    // connects.
    if (!sent) {
        QVERIFY2(outcome.startsWith(QStringLiteral("The ODBC driver '%1' cannot be given this ").arg(driver)),
                 qPrintable(outcome));
        QVERIFY(outcome.contains(QStringLiteral("(setting %1)").arg(setting)));
        QVERIFY(outcome.contains(QLatin1String("Nothing was sent to it")));
        QVERIFY(!outcome.contains(value));
        QVERIFY(!server.connected());
        return;
    }
    TRY_VERIFY(server.connected());
    // For FreeTDS this waits until the fake server has recorded a password. For psqlODBC it passes
    // at once, and the comparisons below read what is already recorded.
    TRY_VERIFY(server.password().has_value() || !tds);
    // User, password and database must match exactly, which shows that no value was split into
    // extra entries or altered.
    QCOMPARE(server.user(), std::optional<QString>(settings.user));
    QCOMPARE(server.password(), std::optional<QString>(settings.password));
    QCOMPARE(server.database(), std::optional<QString>(database));
    QVERIFY(!outcome.contains(settings.password));
}

void TestOdbcHostileValues::sqliteOdbcOpensTheRegisterFileOrRefuses_data()
{
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("opens");

    // A ';' or a brace pair would start a new entry, and a leading '{' opens a braced value.
    // "a}b{c" opens because, with neither of those, SQLite ODBC reads the braces as plain
    // characters.
    QTest::newRow("an extension to load") << "x;LoadExt=/tmp/evil.so;y" << false;
    QTest::newRow("another database file") << "x};Database=other.db;y={" << false;
    QTest::newRow("an opening brace at the start") << "{ab" << false;
    QTest::newRow("braces inside") << "a}b{c" << true;
    QTest::newRow("plain") << "S3nha-Forte" << true;
}

// SQLite ODBC reads no braces at all: a value that would need them is refused, any
// other reaches it as written, and only the register's own file is opened.
void TestOdbcHostileValues::sqliteOdbcOpensTheRegisterFileOrRefuses()
{
    QFETCH(QString, password);
    QFETCH(bool, opens);

    QTemporaryDir folder;
    // Switching to an empty temporary folder lets entryList show exactly which files the driver
    // created; the process moves back out before the folder is removed at scope end.
    QVERIFY(QDir::setCurrent(folder.path()));
    ConnectionSettings settings;
    settings.backend = Backend::Odbc;
    settings.odbcDriver = QStringLiteral("Cadastro SQLite ODBC");
    settings.password = password;
    const QString outcome = openOutcome(settings, database);
    QDir::setCurrent(QDir::tempPath());
    const QStringList made = QDir(folder.path()).entryList(QDir::Files);
    if (opens) {
        QCOMPARE(outcome, QStringLiteral("<opened>"));
        // Exactly one file, named after the database, shows that neither an extra Database entry
        // nor a loaded extension took effect.
        QCOMPARE(made, QStringList{database});
    } else {
        QCOMPARE(outcome,
                 QStringLiteral("The ODBC driver 'Cadastro SQLite ODBC' cannot be given this password "
                                "(setting password) in its connection string: it would read a ';', a "
                                "'{' at the start or a blank at either end as something else than part "
                                "of the value. Nothing was sent to it; choose one without them."));
        // A refused password leaves the folder empty: the driver never opened anything.
        QVERIFY(made.isEmpty());
    }
}

void TestOdbcHostileValues::valueRulesFollowTheDriverLibrary()
{
    // The rule is chosen from the library's file name, whether given as a full path or as a bare
    // name with a version suffix; any other library, and an empty name, fall back to Standard.
    QCOMPARE(odbcValueRuleFor(odbcFolder + QStringLiteral("libtdsodbc.so")), OdbcValueRule::FreeTds);
    QCOMPARE(odbcValueRuleFor(QStringLiteral("libtdsodbc.so.0")), OdbcValueRule::FreeTds);
    QCOMPARE(odbcValueRuleFor(odbcFolder + QStringLiteral("psqlodbca.so")), OdbcValueRule::PsqlOdbc);
    QCOMPARE(odbcValueRuleFor(odbcFolder + QStringLiteral("libsqlite3odbc.so")), OdbcValueRule::SqliteOdbc);
    QCOMPARE(odbcValueRuleFor(QStringLiteral("/opt/microsoft/msodbcsql18/lib64/libmsodbcsql-18.so")),
             OdbcValueRule::Standard);
    QCOMPARE(odbcValueRuleFor(QString()), OdbcValueRule::Standard);

    // The register's string for the driver: the password only as PWD, which unixODBC's
    // trace masks; the other entries as they were.
    ConnectionSettings settings;
    // The settings are default-constructed, so the expected text shows the entries
    // buildConnectionString gives for defaults, with the password only under PWD.
    const QString text = odbcDriverConnectionString(buildConnectionString(settings, database), settings,
                                                    OdbcValueRule::Standard);
    QCOMPARE(text, QStringLiteral("Driver={SQL Server Native Client 11.0};Server=127.0.0.1;"
                                  "Database=bd_tavrelo_v2.0.0.9;User_Name=sa;UID=sa;PWD=vopu;"));
}

void TestOdbcHostileValues::traceNeverHoldsThePassword_data()
{
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("sent");

    QTest::newRow("plain") << "Segredo-771" << true;
    QTest::newRow("braces and blanks") << " {Segredo}}-771 " << true;
    // Because the trace hides PWD's value only up to its first ';', a password containing one is
    // refused rather than sent.
    QTest::newRow("a semicolon, refused") << "Segredo;771" << false;
}

// With unixODBC's trace on, which hides PWD's value up to its first ";" only.
void TestOdbcHostileValues::traceNeverHoldsThePassword()
{
    QFETCH(QString, password);
    QFETCH(bool, sent);

    if (!tracing())
        QSKIP("run with CADASTRO_TEST_ODBC_TRACE=1 (unixODBC reads its trace setting once a process)");
    const QString tracePath = m_folder.filePath(QStringLiteral("sql.log"));
    // Removes the previous row's trace so that the checks read only this row's log.
    QFile::remove(tracePath);
    FakeLoginServer server(FakeLoginServer::Protocol::Postgres);
    ConnectionSettings settings;
    settings.backend = Backend::Odbc;
    settings.odbcDriver = QStringLiteral("Cadastro psqlODBC");
    settings.port = server.port();
    settings.password = password;
    const QString outcome = openOutcome(settings, database);
    QVERIFY(!outcome.contains(password));
    if (!sent) {
        QVERIFY2(outcome.startsWith(QStringLiteral("unixODBC's trace is on")), qPrintable(outcome));
        QVERIFY(!server.connected());
        QFile trace(tracePath);
        // A refused row may leave no trace file at all; if one exists, it must not contain the
        // password's text.
        QVERIFY(!trace.open(QIODevice::ReadOnly) || !trace.readAll().contains("Segredo"));
        return;
    }
    TRY_COMPARE(server.password(), std::optional<QString>(password));
    QFile trace(tracePath);
    QVERIFY(trace.open(QIODevice::ReadOnly));
    const QByteArray text = trace.readAll();
    // "PWD=" proves that a connect call was traced. The absence of "Segredo" shows that the whole
    // value was masked, and the absence of "Password=" shows that no unmasked second entry carried
    // it.
    QVERIFY2(text.contains("PWD="), "no login was traced");
    QVERIFY(!text.contains("Segredo"));
    QVERIFY(!text.contains("Password="));
}

QTEST_GUILESS_MAIN(TestOdbcHostileValues)
#include "tst_odbc_hostile_values.moc"
