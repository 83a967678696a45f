// Connection settings and the connection string: where each value comes from (the
// environment, the user's file, the system-wide file, the default), what a bad value or a
// mistake in a file says, the exact text handed to ODBC, and when a failed connection
// tells the user about the settings. Also the SQLite file made on first use.

#include "ADOConnection.h"
#include "ConnectionHint.h"
#include "ConnectionString.h"
#include "Exceptions.h"
#include "Settings.h"
#include "TestDatabase.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTest>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

// Tests, with Qt Test, how connection settings are gathered from the environment, the user's file,
// the system-wide file and the built-in defaults, how they become the ODBC connection text, and
// how a failed open is reported. init gives every test and data row a new temporary home, clears
// the thirteen CADASTRO_ variables and libpq's own variables, and points the XDG config, data and
// system-config folders into that home, so ConnectionSettings::load sees only what the test
// writes. A test then writes a settings file or sets variables, calls load or openOutcome, and
// compares the problem text, the fields or the opened register. cleanup restores HOME and the
// working folder and deletes the home. Tests that need a live PostgreSQL server skip unless
// CADASTRO_TEST_PG_PORT names its port; the SQLite tests make real files in the temporary data
// folder.
const char *const settingVariables[] = {
    "CADASTRO_BACKEND",         "CADASTRO_SERVER",          "CADASTRO_PORT",        "CADASTRO_USER",
    "CADASTRO_PASSWORD",        "CADASTRO_ODBC_DRIVER",     "CADASTRO_SQLITE_FILE", "CADASTRO_SSLMODE",
    "CADASTRO_SSLROOTCERT",     "CADASTRO_COMMAND_TIMEOUT", "CADASTRO_SERVICE",     "CADASTRO_REQUIRE_AUTH",
    "CADASTRO_RESULT_MEMORY_MB"};

// The exact text that buildConnectionString is expected to give for the default settings and this
// database name. The blank after "User_Name=sa;" belongs to the expected text, and
// connectionStringValuesCannotAddEntries checks for "; Password=" because of it.
const QString registerString = QStringLiteral("Driver={SQL Server Native Client 11.0};Server=127.0.0.1;"
                                              "Database=bd_tavrelo_v2.0.0.9;User_Name=sa; Password=vopu;");

// Every key of a settings file, in the order the messages list them.
const QString allKeys =
    QStringLiteral("backend, server, port, user, password, odbc_driver, sqlite_file, "
                   "command_timeout, sslmode, sslrootcert, service, require_auth and result_memory_mb");

// QVERIFY and QCOMPARE in a void helper return from the helper only. A failure marks the test as
// failed, but the calling test goes on to its next line.
void writeFile(const QString &path, const QByteArray &content)
{
    // mkpath makes every missing parent, such as config/cadastro, and also succeeds when the
    // folder is already there. This lets callers write nested paths without preparing them first.
    QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
    QFile file(path);
    // Truncate matters because some tests write the same path more than once. For example,
    // valuesAreTakenAsWritten writes it three times, and only the last content may be read.
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // Comparing the byte count catches a short write. Empty content writes 0 bytes and passes,
    // which registerOdbcDrivers and firstStartSaysWhichFileToCreate depend on.
    QCOMPARE(file.write(content), content.size());
}

// A settings file as the guides have it written: readable by its owner only.
void writeOwnerOnlyFile(const QString &path, const QByteArray &content)
{
    // The helper writes with the process umask first and narrows the mode afterwards, so the file
    // briefly has the default mode.
    writeFile(path, content);
    // Mode 0600 is used because load refuses a file that holds a non-empty password and that the
    // group or others can read. Tests that want a readable file loosen the mode themselves
    // afterwards.
    QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner));
}

// The port of the PostgreSQL test server (scripts/pg-test-server.sh), or 0 without one.
int testServerPort()
{
    // qEnvironmentVariableIntValue returns 0 both when the variable is unset and when it is not a
    // number. Every caller treats 0 as "no server" and skips.
    return qEnvironmentVariableIntValue("CADASTRO_TEST_PG_PORT");
}

} // namespace

// A QObject with private slots, so that moc makes each slot known to Qt Test. Qt Test runs the
// slots in the order they are declared. Each _data slot fills the rows for the test of the same
// name. init and cleanup wrap every test function and every row of its data, and each row gets its
// own temporary home. The two private helpers write files only inside m_home, so they are valid
// only between init and cleanup.
class TestConnectionSettings : public QObject
{
    Q_OBJECT

private slots:
    // Runs before each test function and before each data row, so no environment variable or file
    // from one row reaches the next.
    void init();
    // Runs after each test function or data row, even when that test failed.
    void cleanup();

    // Connection text: exact entries, the port, and values that hold characters with a meaning in
    // the text.
    void connectionStringIsTheRegisterText_data();
    void connectionStringIsTheRegisterText();
    void connectionStringValuesCannotAddEntries_data();
    void connectionStringValuesCannotAddEntries();

    // load with one source at a time, priority between sources, rejected values, and files that
    // cannot be used.
    void defaultsWhenNothingIsSet();
    void settingsFileGivesEveryValue();
    void environmentWinsOverSettingsFile();
    void badValuesNameTheSettingAndWhereItCameFrom_data();
    void badValuesNameTheSettingAndWhereItCameFrom();
    void serverListsForPostgres_data();
    void serverListsForPostgres();
    void unreadableSettingsFileIsAProblem();
    void openingWithABadSettingFailsWithItsMessage();
    void exposedPasswordFileIsRefused_data();
    void exposedPasswordFileIsRefused();
    void specialFileInPlaceOfTheSettingsFileIsAProblem_data();
    void specialFileInPlaceOfTheSettingsFileIsAProblem();
    void settingsFileOverOneMegabyteIsAProblem_data();
    void settingsFileOverOneMegabyteIsAProblem();

    // Where the system-wide file is searched for, and which source wins for each key.
    void systemFileComesFromTheFirstConfigFolderThatHasOne_data();
    void systemFileComesFromTheFirstConfigFolderThatHasOne();
    void systemFoldersDefaultToEtcXdg();
    void eachSettingComesFromTheFirstSourceThatGivesIt_data();
    void eachSettingComesFromTheFirstSourceThatGivesIt();
    void mistakesInASettingsFileNameTheFileTheLineAndTheKey_data();
    void mistakesInASettingsFileNameTheFileTheLineAndTheKey();
    void valuesAreTakenAsWritten_data();
    void valuesAreTakenAsWritten();
    void openingWithAMistakeInASettingsFileFailsWithIt();
    void pathsStartingWithTildeAreInTheHomeFolder_data();
    void pathsStartingWithTildeAreInTheHomeFolder();
    void sqliteFileBelowTildeIsMadeInTheHomeFolder();
    void installedSettingsFilesChooseSqlite();
    void examplesInTheInstalledSettingsFilesWork_data();
    void examplesInTheInstalledSettingsFilesWork();

    // When a failure to open adds advice about the settings file.
    void settingsHintOnlyForConfigurationProblems_data();
    void settingsHintOnlyForConfigurationProblems();
    void settingsHintForMessages_data();
    void settingsHintForMessages();
    void firstStartSaysWhichFileToCreate_data();
    void firstStartSaysWhichFileToCreate();
    void emptyPasswordLetsLibpqLookItUp_data();
    void emptyPasswordLetsLibpqLookItUp();
    void passwordFileLibpqSkipsIsNamedInTheBox_data();
    void passwordFileLibpqSkipsIsNamedInTheBox();
    void libpqFillsWhatTheSettingsLeaveOut_data();
    void libpqFillsWhatTheSettingsLeaveOut();

    // The SQLite register: where its file lives, how a new one is made, and which names are
    // refused.
    void sqliteFileLivesInTheDataFolder();
    void newSqliteFileGetsTheRegisterTable();
    void existingSqliteFileIsKept();
    void sqliteDatabaseNameCannotLeaveTheDataFolder();
    void sqliteFileInAMissingFolderIsAnError();
    void emptySqliteFileBecomesANewRegister();
    void sqliteFileIsNeverReadAsAUri();

private:
    // Writes the user's file at the path ConnectionSettings::settingsFilePath reports, after
    // checking that this path lies inside the test's home.
    void writeSettingsFile(const QByteArray &content) const;
    // The system-wide file, in the one folder that XDG_CONFIG_DIRS names (init() names a
    // folder that has none).
    QString writeSystemSettingsFile(const QByteArray &content) const;
    // unixODBC's driver list, in a folder of the test's own.
    void registerOdbcDrivers(const QByteArray &odbcinst) const;

    // Holds every file a test writes. init replaces it, and resetting it in cleanup deletes the
    // folder with everything inside.
    std::unique_ptr<QTemporaryDir> m_home;
    // HOME as it was when init ran. Several tests point HOME into m_home, and cleanup puts the
    // saved value back.
    QByteArray m_realHome;
};

void TestConnectionSettings::init()
{
    // Each test gets an empty folder; the one from the previous test was removed in cleanup.
    m_home = std::make_unique<QTemporaryDir>();
    // A temporary folder that could not be made makes isValid false, and the test stops here
    // before touching any path.
    QVERIFY(m_home->isValid());
    // Saved before any test changes HOME. Saving it in init rather than in the constructor means a
    // value changed by a test that failed midway is still restored.
    m_realHome = qgetenv("HOME");
    // Removes the thirteen CADASTRO_ variables, so a value from the shell running the tests or
    // from an earlier row cannot pass for a default or for a file's value.
    for (const char *variable : settingVariables)
        qunsetenv(variable);
    // libpq reads these variables itself for anything the connection text leaves out. Unsetting
    // them keeps the tests that expect a failed login from being rescued, for example by a
    // PGPASSWORD from the shell.
    for (const char *variable : {"PGPASSWORD", "PGPASSFILE", "PGSSLMODE", "PGSSLROOTCERT", "PGHOST", "PGPORT",
                                 "PGUSER", "PGSERVICE", "PGSERVICEFILE", "PGAPPNAME"})
        qunsetenv(variable);
    // settingsFilePath is resolved under XDG_CONFIG_HOME, which gives
    // <home>/config/cadastro/cadastro.ini, the path that writeSettingsFile checks.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_home->filePath(QStringLiteral("config"))));
    // sqliteFileFor builds paths under XDG_DATA_HOME, so a register file is made at
    // <home>/data/cadastro/<database>.sqlite.
    qputenv("XDG_DATA_HOME", QFile::encodeName(m_home->filePath(QStringLiteral("data"))));
    // No system-wide settings file of the machine's can steer these tests.
    qputenv("XDG_CONFIG_DIRS", QFile::encodeName(m_home->filePath(QStringLiteral("xdg"))));
}

void TestConnectionSettings::cleanup()
{
    // Restores HOME even for tests that never changed it. The saved value was taken in init, so
    // this is harmless for those tests.
    qputenv("HOME", m_realHome);
    // Several tests change the working folder into m_home. Moving to the temp folder first keeps
    // the process from sitting in a folder that the next line deletes.
    QDir::setCurrent(QDir::tempPath());
    // QTemporaryDir removes its folder and contents when it is destroyed, so no file from this
    // test survives into the next.
    m_home.reset();
}

QString TestConnectionSettings::writeSystemSettingsFile(const QByteArray &content) const
{
    // The xdg folder that init put in XDG_CONFIG_DIRS. It holds no file until this call writes
    // one, so tests without a system file see none.
    const QString path = m_home->filePath(QStringLiteral("xdg/cadastro/cadastro.ini"));
    // Written owner-only like the user's file. exposedPasswordFileIsRefused opens it up afterwards
    // to show that a readable system file holding a password is refused too.
    writeOwnerOnlyFile(path, content);
    return path;
}

void TestConnectionSettings::registerOdbcDrivers(const QByteArray &odbcinst) const
{
    // The driver list lives in a folder of the test's own, so no driver installed on the machine
    // can make a row pass or fail.
    const QString folder = m_home->filePath(QStringLiteral("odbc"));
    writeFile(folder + QStringLiteral("/odbcinst.ini"), odbcinst);
    // An empty data-source file, so that no data source from the machine's configuration is found.
    writeFile(folder + QStringLiteral("/odbc.ini"), QByteArray());
    // unixODBC takes its system configuration folder from ODBCSYSINI, so the driver lookup reads
    // only the list written above.
    qputenv("ODBCSYSINI", QFile::encodeName(folder));
    // Given as a bare file name, taken inside the ODBCSYSINI folder.
    qputenv("ODBCINSTINI", "odbcinst.ini");
    // The user's data-source file, set to the empty file written above.
    qputenv("ODBCINI", QFile::encodeName(folder + QStringLiteral("/odbc.ini")));
}

void TestConnectionSettings::writeSettingsFile(const QByteArray &content) const
{
    // Asked of the code under test rather than built here, so a change in how the path is resolved
    // shows up as a failed comparison.
    const QString path = ConnectionSettings::settingsFilePath();
    // If the path falls outside the test's home, this comparison fails and returns before a file
    // is written anywhere else.
    QCOMPARE(path, m_home->filePath(QStringLiteral("config/cadastro/cadastro.ini")));
    // Owner-only by default; see writeOwnerOnlyFile.
    writeOwnerOnlyFile(path, content);
}

void TestConnectionSettings::connectionStringIsTheRegisterText_data()
{
    QTest::addColumn<QString>("backend");
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<QString>("password");

    // For postgres the password stays out of the text, so the expected text is the register text
    // with the password emptied, ending in "Password=;".
    const QString withoutPassword = QString(registerString).replace(QStringLiteral("vopu"), QString());
    // A port of 0 in a row means "leave settings.port unset", so the text has no Port entry.
    QTest::newRow("defaults") << "odbc" << 0 << registerString << "vopu";
    // For odbc a set port is added at the end as "Port=1433;", after the password entry.
    QTest::newRow("odbc with a port")
        << "odbc" << 1433 << registerString + QStringLiteral("Port=1433;") << "vopu";
    // For postgres neither the port (5433) nor the password reaches the text. The test expects the
    // text without a Port entry and with an empty password.
    QTest::newRow("postgres keeps its port and password apart")
        << "postgres" << 5433 << withoutPassword << "";
}

void TestConnectionSettings::connectionStringIsTheRegisterText()
{
    QFETCH(QString, backend);
    QFETCH(int, port);
    QFETCH(QString, expected);
    QFETCH(QString, password);

    ConnectionSettings settings;
    // Only odbc and postgres are tried; any other string in the backend column would count as
    // postgres.
    settings.backend = backend == QLatin1String("odbc") ? Backend::Odbc : Backend::Postgres;
    // An optional port, assigned only when the row gives one.
    if (port)
        settings.port = port;
    // The database name is passed separately from the settings and becomes the Database entry.
    const QString text = buildConnectionString(settings, QStringLiteral("bd_tavrelo_v2.0.0.9"));
    QCOMPARE(text, expected);
    // connectionStringEntry reads one entry back out of the text. This checks that the name, dots
    // included, comes through as one whole value.
    QCOMPARE(connectionStringEntry(text, QStringLiteral("Database")), QStringLiteral("bd_tavrelo_v2.0.0.9"));
    // The key is looked up as "password" in lower case while the text writes "Password", so the
    // lookup is expected to ignore case. For postgres it returns the empty value.
    QCOMPARE(connectionStringEntry(text, QStringLiteral("password")), password);
    // The driver is written in braces. The entry is expected to come back without them.
    QCOMPARE(connectionStringEntry(text, QStringLiteral("Driver")),
             QStringLiteral("SQL Server Native Client 11.0"));
}

void TestConnectionSettings::connectionStringValuesCannotAddEntries_data()
{
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("written");

    // A bare semicolon would end the password and start a second entry, Database=other. In braces
    // the whole string stays one value.
    QTest::newRow("semicolon") << "x;Database=other"
                               << "{x;Database=other}";
    // A closing brace inside a braced value is doubled: a}b;c is written {a}}b;c}, and reading it
    // back halves it again.
    QTest::newRow("closing brace") << "a}b;c"
                                   << "{a}}b;c}";
    // A value starting with an opening brace is braced too. Inside the braces the opening brace
    // stays single: {abc becomes {{abc}.
    QTest::newRow("opening brace") << "{abc"
                                   << "{{abc}";
    // Blanks at either end would be lost to trimming when the text is read, so a value with them
    // is braced to keep them.
    QTest::newRow("outer blanks") << " pw "
                                  << "{ pw }";
    // A value with none of these characters is written bare.
    QTest::newRow("plain") << "S3nha-Forte"
                           << "S3nha-Forte";
}

void TestConnectionSettings::connectionStringValuesCannotAddEntries()
{
    QFETCH(QString, password);
    QFETCH(QString, written);

    ConnectionSettings settings;
    // Only the password differs from the defaults, so every other entry is the register text's.
    settings.password = password;
    const QString text = buildConnectionString(settings, QStringLiteral("bd_tavrelo_v2.0.0.9"));
    // The braced or bare form must be the last entry, right after "; Password=". On failure the
    // whole text is printed.
    QVERIFY2(text.endsWith(QStringLiteral("; Password=") + written + QLatin1Char(';')), qPrintable(text));
    // Reading the text back must give the original password, so the quoting is expected to be
    // undone exactly.
    QCOMPARE(connectionStringEntry(text, QStringLiteral("Password")), password);
    // The Database entry still holds the real name, which shows that no password, not even one
    // holding ";Database=", can replace or add an entry.
    QCOMPARE(connectionStringEntry(text, QStringLiteral("Database")), QStringLiteral("bd_tavrelo_v2.0.0.9"));
}

void TestConnectionSettings::defaultsWhenNothingIsSet()
{
    // Nothing is set and no file exists in the test's home, so every field comes from the built-in
    // defaults.
    const ConnectionSettings settings = ConnectionSettings::load();
    // problem is an optional message, and an empty one means load found nothing wrong.
    QVERIFY(!settings.problem);
    QCOMPARE(settings.backend, Backend::Odbc);
    QCOMPARE(settings.server, QStringLiteral("127.0.0.1"));
    // No port is set by default, so the engine's own port is used.
    QVERIFY(!settings.port);
    QCOMPARE(settings.user, QStringLiteral("sa"));
    QCOMPARE(settings.password, QStringLiteral("vopu"));
    QCOMPARE(settings.odbcDriver, QStringLiteral("SQL Server Native Client 11.0"));
    // An empty sqliteFile makes sqliteFileFor build the path from the database name (see
    // sqliteFileLivesInTheDataFolder).
    QVERIFY(settings.sqliteFile.isEmpty());
    QVERIFY(settings.sslMode.isEmpty()); // libpq's own default
    QVERIFY(settings.sslRootCert.isEmpty());
    // Thirty seconds is the default command time-out.
    QCOMPARE(settings.commandTimeoutSeconds, 30);
    // Defaults and this database name must give the register text exactly, character for
    // character.
    QCOMPARE(buildConnectionString(settings, QStringLiteral("bd_tavrelo_v2.0.0.9")), registerString);
}

void TestConnectionSettings::settingsFileGivesEveryValue()
{
    // One line per key. Values with a comma and space, a mixed-case sslmode and a path with an
    // apostrophe and a space test that values are kept as written and not split.
    writeSettingsFile("backend=postgres\n"
                      "server=db.example.com.br\n"
                      "port=5433\n"
                      "user=joao\n"
                      "password=a,b c\n"
                      "odbc_driver=FreeTDS\n"
                      "sqlite_file=/srv/cadastro/registro.sqlite\n"
                      "sslmode=Verify-Full\n"
                      "sslrootcert=/etc/cadastro/ca's root.crt\n"
                      "command_timeout=0\n");
    // Only the user's file is present, so every value must come from it.
    const ConnectionSettings settings = ConnectionSettings::load();
    QVERIFY(!settings.problem);
    QCOMPARE(settings.backend, Backend::Postgres);
    QCOMPARE(settings.server, QStringLiteral("db.example.com.br"));
    QCOMPARE(settings.port, std::optional<int>(5433));
    QCOMPARE(settings.user, QStringLiteral("joao"));
    // "a,b c" stays one string: a comma does not make a list.
    QCOMPARE(settings.password, QStringLiteral("a,b c"));
    QCOMPARE(settings.odbcDriver, QStringLiteral("FreeTDS"));
    QCOMPARE(settings.sqliteFile, QStringLiteral("/srv/cadastro/registro.sqlite"));
    // sslmode is compared case-insensitively and stored in lower case: Verify-Full becomes
    // verify-full.
    QCOMPARE(settings.sslMode, QStringLiteral("verify-full"));
    QCOMPARE(settings.sslRootCert, QStringLiteral("/etc/cadastro/ca's root.crt"));
    // 0 is in range; the time-out messages elsewhere describe it as "wait forever".
    QCOMPARE(settings.commandTimeoutSeconds, 0);
}

void TestConnectionSettings::environmentWinsOverSettingsFile()
{
    // The file gives backend, server, port and user. Each variable set below must win over the
    // file for its own key only.
    writeSettingsFile("backend=postgres\nserver=from-file\nport=5433\nuser=file-user\n");
    qputenv("CADASTRO_BACKEND", "sqlite");
    qputenv("CADASTRO_SERVER", "from-environment");
    // Setting the variable, even to an empty value, still counts as giving it. The empty port wins
    // over the file's 5433 and leaves the port unset.
    qputenv("CADASTRO_PORT", ""); // empty: the engine's own port, not the file's
    // Blanks around a number are trimmed: " 5 " is read as 5.
    qputenv("CADASTRO_COMMAND_TIMEOUT", " 5 ");
    const ConnectionSettings settings = ConnectionSettings::load();
    QVERIFY(!settings.problem);
    QCOMPARE(settings.backend, Backend::Sqlite);
    QCOMPARE(settings.server, QStringLiteral("from-environment"));
    QVERIFY(!settings.port);
    // No CADASTRO_USER is set, so the user still comes from the file.
    QCOMPARE(settings.user, QStringLiteral("file-user"));
    // Neither the environment nor the file gives a password, so the built-in one stays.
    QCOMPARE(settings.password, QStringLiteral("vopu"));
    QCOMPARE(settings.commandTimeoutSeconds, 5);
}

void TestConnectionSettings::badValuesNameTheSettingAndWhereItCameFrom_data()
{
    QTest::addColumn<bool>("inFile");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    // %1 stands for the settings file's path, substituted in the test body.
    QTest::addColumn<QString>("expected"); // %1: the settings file's path

    // The message tail for a backend value that is not one of the three names.
    const QString backends = QStringLiteral("expected odbc, sqlite or postgres.");
    // The message tail for a port outside 1..65535 or one that is not a number.
    const QString ports = QStringLiteral("expected a port number from 1 to 65535.");
    // A value from the environment is named by its variable, CADASTRO_BACKEND, with the source
    // given as "environment".
    QTest::newRow("backend, environment")
        << false << "backend"
        << "foo"
        << "Setting CADASTRO_BACKEND (environment) has the value 'foo'; " + backends;
    // A value from the file is named by its key and the file's full path instead of by the
    // variable.
    QTest::newRow("backend, file") << true << "backend"
                                   << "mysql"
                                   << "Setting backend (settings file %1) has the value 'mysql'; " + backends;
    // 0 is below the range; it does not mean "unset".
    QTest::newRow("port zero") << false << "port"
                               << "0"
                               << "Setting CADASTRO_PORT (environment) has the value '0'; " + ports;
    // 65536 is one past the largest port number.
    QTest::newRow("port too big") << false << "port"
                                  << "65536"
                                  << "Setting CADASTRO_PORT (environment) has the value '65536'; " + ports;
    // A minus sign is refused as well, and the value is quoted as given.
    QTest::newRow("port negative") << false << "port"
                                   << "-5432"
                                   << "Setting CADASTRO_PORT (environment) has the value '-5432'; " + ports;
    // The message tail for any sslmode outside libpq's six values.
    const QString sslModes = QStringLiteral("expected one of libpq's sslmode values: disable, allow, prefer, "
                                            "require, verify-ca or verify-full.");
    // A prefix of a real mode, such as "verify", is not accepted.
    QTest::newRow("sslmode unknown") << false << "sslmode"
                                     << "verify"
                                     << "Setting CADASTRO_SSLMODE (environment) has the value 'verify'; " +
                                            sslModes;
    QTest::newRow("sslmode, file") << true << "sslmode"
                                   << "on"
                                   << "Setting sslmode (settings file %1) has the value 'on'; " + sslModes;
    // Trailing letters make the whole value refused, not just the digits before them.
    QTest::newRow("port not a number, file")
        << true << "port"
        << "54x"
        << "Setting port (settings file %1) has the value '54x'; " + ports;
    // The message tail for time-outs: whole seconds from 0 to 86400.
    const QString seconds =
        QStringLiteral("expected a whole number of seconds from 0 (wait forever) to 86400.");
    // A negative time-out is refused.
    QTest::newRow("command time-out negative")
        << false << "command_timeout"
        << "-1"
        << "Setting CADASTRO_COMMAND_TIMEOUT (environment) has the value '-1'; " + seconds;
    // A unit after the number is refused.
    QTest::newRow("command time-out with a unit, file")
        << true << "command_timeout"
        << "30s"
        << "Setting command_timeout (settings file %1) has the value '30s'; " + seconds;
    // The message tail for SQLite names that would not keep the register in a file.
    const QString sqliteFile =
        QStringLiteral("expected the name of a file (not :memory: or a file: URI, which "
                       "would not keep the register in that file).");
    // :memory: would give SQLite a database that lives only in memory.
    QTest::newRow("sqlite_file in memory")
        << false << "sqlite_file"
        << ":memory:"
        << "Setting CADASTRO_SQLITE_FILE (environment) has the value ':memory:'; " + sqliteFile;
    // A file: URI with options is refused as a setting.
    QTest::newRow("sqlite_file as a URI, file")
        << true << "sqlite_file"
        << "file:/srv/registro.sqlite?nolock=1"
        << "Setting sqlite_file (settings file %1) has the value 'file:/srv/registro.sqlite?nolock=1'; " +
               sqliteFile;
    // A blank after the comma makes the whole require_auth list refused. The message quotes it as
    // written.
    QTest::newRow("require_auth with a blank, file")
        << true << "require_auth"
        << "!password, md5"
        << "Setting require_auth (settings file %1) has the value '!password, md5'; expected any, or libpq's "
           "require_auth: login methods separated by commas, such as !password or scram-sha-256.";
    // A fractional number of seconds is refused; only whole seconds are taken.
    QTest::newRow("command time-out fractional")
        << false << "command_timeout"
        << "2.5"
        << "Setting CADASTRO_COMMAND_TIMEOUT (environment) has the value '2.5'; " + seconds;
}

void TestConnectionSettings::badValuesNameTheSettingAndWhereItCameFrom()
{
    QFETCH(bool, inFile);
    QFETCH(QString, key);
    QFETCH(QString, value);
    QFETCH(QString, expected);

    // The password is set in every row, so the check below shows that no message quotes it,
    // whatever key is wrong.
    qputenv("CADASTRO_PASSWORD", "Segredo-771");
    // A file row writes just the one line. An environment row builds the variable name from the
    // key, for example sqlite_file becomes CADASTRO_SQLITE_FILE.
    if (inFile)
        writeSettingsFile((key + QLatin1Char('=') + value + QLatin1Char('\n')).toUtf8());
    else
        qputenv(("CADASTRO_" + key.toUpper()).toLatin1().constData(), value.toUtf8());

    // Only one source gives a wrong value, and that one value must produce the problem.
    const ConnectionSettings settings = ConnectionSettings::load();
    QVERIFY(settings.problem);
    // The file's path is put in for %1, so file rows must name the real path.
    QCOMPARE(*settings.problem,
             QString(expected).replace(QStringLiteral("%1"), ConnectionSettings::settingsFilePath()));
    // The problem text must not contain the password set above.
    QVERIFY(!settings.problem->contains(QStringLiteral("Segredo-771")));
}

void TestConnectionSettings::serverListsForPostgres_data()
{
    QTest::addColumn<QString>("backend");
    QTest::addColumn<bool>("inFile");
    QTest::addColumn<QString>("server");
    QTest::addColumn<QString>("port");
    // An empty problem means none; %1 is replaced by the settings file's path.
    QTest::addColumn<QString>("problem"); // empty: none; %1: the settings file's path
    // A single port for all servers, or none.
    QTest::addColumn<std::optional<int>>("onePort");
    // A port for each server, in order, or an empty list.
    QTest::addColumn<QList<int>>("ports");

    // An empty optional, used for rows where no single port is expected.
    const std::optional<int> none;
    const QString listExpected =
        QStringLiteral("expected a port number from 1 to 65535, or one for each server separated by commas.");
    // One port for each server fills ports and leaves the single port empty.
    QTest::newRow("two servers, one port each") << "postgres" << false << "db1,db2"
                                                << "5432,5433" << QString() << none << QList<int>{5432, 5433};
    // One port and two servers: that port is for both, and the list stays empty. The blank after
    // the comma in "db1, db2" is allowed.
    QTest::newRow("two servers, one port for all, file")
        << "postgres" << true << "db1, db2"
        << "5433" << QString() << std::optional<int>(5433) << QList<int>{};
    // No port at all leaves both the single port and the list empty, so libpq uses its default for
    // each server.
    QTest::newRow("two servers, engine's port")
        << "postgres" << false << "db1,db2" << QString() << QString() << none << QList<int>{};
    // The counts are compared: 3 ports for 2 servers is refused, and the message names both
    // counts.
    QTest::newRow("three ports for two servers")
        << "postgres" << false << "db1,db2"
        << "5432,5433,5434"
        << "Setting CADASTRO_PORT (environment) lists 3 ports, but the server setting names 2 servers; give "
           "one port for each server, in the same order, or one port for all."
        << none << QList<int>{};
    // In the file form the key names the setting, and one server is written in the singular
    // ("names 1 server").
    QTest::newRow("two ports for the one server, file")
        << "postgres" << true << "db1"
        << "5432,5433"
        << "Setting port (settings file %1) lists 2 ports, but the server setting names 1 server; give one "
           "port for each server, in the same order, or one port for all."
        << none << QList<int>{};
    // One bad entry makes the whole list refused, and the message quotes the full value.
    QTest::newRow("a bad port in the list")
        << "postgres" << false << "db1,db2"
        << "5432,x"
        << "Setting CADASTRO_PORT (environment) has the value '5432,x'; " + listExpected << none
        << QList<int>{};
    // A trailing comma makes an empty port entry and is refused.
    QTest::newRow("an empty port in the list")
        << "postgres" << false << "db1,db2"
        << "5432,"
        << "Setting CADASTRO_PORT (environment) has the value '5432,'; " + listExpected << none
        << QList<int>{};
    // Two commas in a row make an empty server name, which is refused even though the port is
    // valid.
    QTest::newRow("an empty server in the list")
        << "postgres" << false << "db1,,db2"
        << "5432"
        << "Setting CADASTRO_SERVER (environment) has the value 'db1,,db2'; expected server names separated "
           "by commas, none of them empty."
        << none << QList<int>{};
    // Under odbc a comma list is not a port. The message uses the single-port wording without the
    // list clause.
    QTest::newRow("a port list for odbc")
        << "odbc" << false << "db1"
        << "1433,1434"
        << "Setting CADASTRO_PORT (environment) has the value '1433,1434'; expected a port number from 1 to "
           "65535."
        << none << QList<int>{};
}

// libpq's multi-host form: servers separated by commas, with a port for each or one for
// all; anything else is refused with the setting's name and where it came from.
void TestConnectionSettings::serverListsForPostgres()
{
    QFETCH(QString, backend);
    QFETCH(bool, inFile);
    QFETCH(QString, server);
    QFETCH(QString, port);
    QFETCH(QString, problem);
    QFETCH(std::optional<int>, onePort);
    QFETCH(QList<int>, ports);

    // The backend comes from the environment in every row; only server and port move into the file
    // for file rows.
    qputenv("CADASTRO_BACKEND", backend.toUtf8());
    if (inFile) {
        // Both keys are written to one file, so a problem with them names that file.
        writeSettingsFile("server=" + server.toUtf8() + "\nport=" + port.toUtf8() + "\n");
    } else {
        qputenv("CADASTRO_SERVER", server.toUtf8());
        qputenv("CADASTRO_PORT", port.toUtf8());
    }
    const ConnectionSettings settings = ConnectionSettings::load();
    // value_or turns "no problem" into an empty string, which matches the empty expected text.
    QCOMPARE(settings.problem.value_or(QString()),
             QString(problem).replace(QStringLiteral("%1"), ConnectionSettings::settingsFilePath()));
    // After a problem the port fields are not checked.
    if (!problem.isEmpty())
        return;
    // The single port must be set only when one port serves all servers.
    QCOMPARE(settings.port, onePort);
    // ports holds one entry per server, or none.
    QCOMPARE(settings.ports, ports);
}

// A settings file that cannot be read (here a folder in its place, which even root
// cannot read as a file) is a problem, never an empty file.
void TestConnectionSettings::unreadableSettingsFileIsAProblem()
{
    // mkpath makes a folder at the exact file path, so the loader finds something there that
    // cannot be read as a file.
    QVERIFY(QDir().mkpath(ConnectionSettings::settingsFilePath()));
    const ConnectionSettings settings = ConnectionSettings::load();
    // The message must be exactly the "cannot be read" text with the path, not the silent defaults
    // an empty file would give.
    QCOMPARE(
        settings.problem.value_or(QString()),
        QStringLiteral("The settings file %1 cannot be read.").arg(ConnectionSettings::settingsFilePath()));
}

void TestConnectionSettings::specialFileInPlaceOfTheSettingsFileIsAProblem_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("named");

    // The name the message uses for a FIFO.
    QTest::newRow("FIFO") << "fifo"
                          << "a named pipe (FIFO)";
    // A link to a character device. The loader must follow the link and recognize what it points
    // to.
    QTest::newRow("device, through a link") << "device"
                                            << "a device";
}

// A FIFO in place of the file would block the start forever (nothing ever writes to it),
// a device may do anything when opened: neither is opened, and the box says what is there.
void TestConnectionSettings::specialFileInPlaceOfTheSettingsFileIsAProblem()
{
    QFETCH(QString, kind);
    QFETCH(QString, named);

    // The FIFO or the link takes the user file's own name.
    const QString path = ConnectionSettings::settingsFilePath();
    // mkfifo and QFile::link both need the folder to exist first.
    QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
    // mkfifo returns 0 on success. Mode 0600 matches the permissions the settings files get.
    if (kind == QLatin1String("fifo"))
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    else
        QVERIFY(QFile::link(QStringLiteral("/dev/zero"), path));
    // If the loader opened the FIFO to read it, this call would block, because nothing writes to
    // the pipe.
    const ConnectionSettings settings = ConnectionSettings::load();
    // %1 is the path and %2 the kind, for example "a named pipe (FIFO)".
    QCOMPARE(settings.problem.value_or(QString()),
             QStringLiteral("The settings file %1 is %2, not a file; put a text file of key = value lines in "
                            "its place.")
                 .arg(path, named));
    // isSettingsProblem must recognize this message as one about the settings.
    QVERIFY(isSettingsProblem(*settings.problem));
}

void TestConnectionSettings::settingsFileOverOneMegabyteIsAProblem_data()
{
    QTest::addColumn<qsizetype>("size");
    QTest::addColumn<bool>("refused");
    // 1 << 20 is 1048576 bytes, the largest size that is still read.
    QTest::newRow("1 MB exactly") << qsizetype(1 << 20) << false;
    // 1048577 bytes, one byte over the limit, is refused.
    QTest::newRow("one byte over") << qsizetype((1 << 20) + 1) << true;
    // 512 << 20 is 536870912 bytes. Only 4 MB is written, and the rest is a hole, so the limit
    // must be checked from the size and not by reading.
    QTest::newRow("512 MB, a sparse file") << qsizetype(512) * (1 << 20) << true;
}

// A settings file holds a few lines: one over 1 MB is refused, naming the file, before it
// is read whole. The file is comment lines, with the one setting at its end.
void TestConnectionSettings::settingsFileOverOneMegabyteIsAProblem()
{
    QFETCH(qsizetype, size);
    QFETCH(bool, refused);

    const QString path = ConnectionSettings::settingsFilePath();
    // 15 bytes, the one line whose value shows the file was read to its end.
    const QByteArray setting("backend=sqlite\n");
    // Capped at 4 << 20 = 4194304 bytes, so the 512 MB row writes 4 MB and stretches the file with
    // resize.
    const qsizetype written = std::min<qsizetype>(size, 4 << 20);
    // Filler of '#' bytes, so that filler plus setting equals the written size. For 1 MB: 1048576
    // − 15 = 1048561 bytes.
    QByteArray content(written - setting.size(), '#');
    // A newline at every 80th byte (indexes 79, 159, …) splits the filler into comment lines of 79
    // '#', so no line is unreasonably long.
    for (qsizetype at = 79; at < content.size(); at += 80)
        content[at] = '\n';
    // The last filler byte is a newline, so the setting starts a line of its own whatever the
    // filler length.
    content[content.size() - 1] = '\n';
    // The file now has exactly `written` bytes, ending with the setting.
    writeOwnerOnlyFile(path, content + setting);
    // Only the sparse row gets here: resize adds zero bytes that take no disk space, taking the
    // file to its full size.
    if (size > written) { // the rest a hole, read as zero bytes: never read at all
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.resize(size));
    }
    const ConnectionSettings settings = ConnectionSettings::load();
    // A file that is not refused must be read to its last line, which gives backend sqlite.
    if (!refused) {
        QVERIFY2(!settings.problem, qPrintable(settings.problem.value_or(QString())));
        QCOMPARE(settings.backend, Backend::Sqlite);
        return;
    }
    // A refused file is reported with its path and "it was not read".
    QCOMPARE(
        settings.problem.value_or(QString()),
        QStringLiteral("The settings file %1 is larger than 1 MB, where a settings file holds a few lines "
                       "of key = value; it was not read.")
            .arg(path));
    // isSettingsProblem must also recognize the size message.
    QVERIFY(isSettingsProblem(*settings.problem));
}

void TestConnectionSettings::exposedPasswordFileIsRefused_data()
{
    QTest::addColumn<bool>("inSystemFile");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("permissions");
    QTest::addColumn<bool>("refused");
    // 0600 as flags: the owner reads and writes.
    const int ownerOnly = int(QFile::ReadOwner | QFile::WriteOwner);
    // 0644: group and others may read as well.
    const int everyone = ownerOnly | int(QFile::ReadGroup | QFile::ReadOther);
    const QByteArray password("password=Segredo-771\n");
    // A password in a user file that others can read is refused.
    QTest::newRow("password, readable by others") << false << password << everyone << true;
    // Read access for the group alone (0640) is already enough to refuse the file.
    QTest::newRow("password, readable by the group")
        << false << password << (ownerOnly | int(QFile::ReadGroup)) << true;
    // The system-wide file gets the same check as the user's.
    QTest::newRow("password, system-wide file readable by all") << true << password << everyone << true;
    // The same password, readable by its owner only, is accepted.
    QTest::newRow("password, owner only") << false << password << ownerOnly << false;
    // An empty password is no secret, so a file readable by all that holds only "password=" is
    // accepted.
    QTest::newRow("empty password, readable by others")
        << true << QByteArray("password=\n") << everyone << false;
    // A file without a password key may be readable by all.
    QTest::newRow("no password, readable by others")
        << false << QByteArray("backend=sqlite\n") << everyone << false;
}

// As libpq refuses a password file that others can read: the box names the file and the
// fix, and never the password; nothing of the file is used.
void TestConnectionSettings::exposedPasswordFileIsRefused()
{
    QFETCH(bool, inSystemFile);
    QFETCH(QByteArray, content);
    QFETCH(int, permissions);
    QFETCH(bool, refused);
    // The comma operator writes the user's file and then yields its path, so both branches give
    // the path whose mode is changed below.
    const QString path = inSystemFile ? writeSystemSettingsFile(content)
                                      : (writeSettingsFile(content), ConnectionSettings::settingsFilePath());
    // The helpers wrote the file as 0600. This sets the mode the row asks for, before load runs.
    QVERIFY(QFile::setPermissions(path, QFile::Permissions(permissions)));
    const ConnectionSettings settings = ConnectionSettings::load();
    // Accepted rows must have no problem at all.
    if (!refused) {
        QCOMPARE(settings.problem.value_or(QString()), QString());
        return;
    }
    // The message names the file twice, once on its own and once in the chmod command, and never
    // the password.
    QCOMPARE(settings.problem.value_or(QString()),
             QStringLiteral("The settings file %1 holds a password, and users other than its owner can read "
                            "it. Make it readable by its owner only (chmod 600 %1), or take the password out "
                            "of it.")
                 .arg(path));
    QVERIFY(isSettingsProblem(*settings.problem));
    // A refused file gives nothing: the password stays the built-in default and is not the file's.
    QCOMPARE(settings.password, ConnectionSettings().password);
    // Opening with these settings must report the same problem first, so the user sees the
    // settings problem and no login failure.
    QVERIFY(openOutcome(settings, QStringLiteral("bd_tavrelo_v2.0.0.9")).startsWith(*settings.problem));
}

void TestConnectionSettings::openingWithABadSettingFailsWithItsMessage()
{
    // A backend name outside odbc, sqlite and postgres, set before the connection is made.
    qputenv("CADASTRO_BACKEND", "oracle");
    qputenv("CADASTRO_PASSWORD", "Segredo-771");
    // Built with no arguments; connection.settings() on the next line supplies the settings that
    // the connection string is built from.
    TADOConnection connection;
    connection.setConnectionString(buildConnectionString(connection.settings(), "bd_tavrelo_v2.0.0.9"));
    // Two attempts: the problem must be reported again on the second Open, not only the first
    // time.
    for (int attempt = 0; attempt < 2; ++attempt) { // each later attempt reports it again
        try {
            connection.Open();
            // Reached only if Open did not throw.
            QFAIL("opened with an unusable backend setting");
        } catch (const EDatabaseError &error) {
            // The problem, then the settings advice (a configuration problem).
            QVERIFY2(error.Message().startsWith(
                         QStringLiteral("Setting CADASTRO_BACKEND (environment) has the value "
                                        "'oracle'; expected odbc, sqlite or postgres.\n\n")),
                     qPrintable(error.Message()));
            // The password set above must not appear anywhere in the message.
            QVERIFY(!error.Message().contains(QStringLiteral("Segredo-771")));
        }
        // The connection stays closed after each failed attempt.
        QVERIFY(!connection.Connected());
    }
}

void TestConnectionSettings::systemFileComesFromTheFirstConfigFolderThatHasOne_data()
{
    // Entries are folder names below the test's home, joined by ':'. An empty entry stays empty,
    // and a name starting with '@' is kept relative.
    QTest::addColumn<QString>("configDirs");          // folders below the test's home, ":" between
    // Each named folder gets its own cadastro/cadastro.ini.
    QTest::addColumn<QStringList>("foldersWithFile"); // each holds cadastro/cadastro.ini
    // Empty means no system file is expected, so the user is the default.
    QTest::addColumn<QString>("chosen");              // the folder whose file is read; empty: none

    // Both folders have a file: only the first one's is read.
    QTest::newRow("both have one: the first") << "first:second" << QStringList{"first", "second"} << "first";
    // The first folder has no file, so the search goes on to the second.
    QTest::newRow("only the second has one") << "first:second" << QStringList{"second"} << "second";
    // With no file anywhere the user is the built-in default and systemSettingsFilePath is empty.
    QTest::newRow("neither has one") << "first:second" << QStringList{} << "";
    // ":first::second:" gives empty entries at both ends and in the middle; they are skipped and
    // the search still finds "second".
    QTest::newRow("empty entries are skipped") << ":first::second:" << QStringList{"second"} << "second";
    // "relative" has a file that the working folder makes reachable, but a relative entry must be
    // skipped, so "second" wins.
    QTest::newRow("a relative folder is skipped")
        << "@relative:second" << QStringList{"relative", "second"} << "second";
}

// As the XDG base directory rules have it: the folders of XDG_CONFIG_DIRS in order,
// the first that has the file wins, and only absolute folders count.
void TestConnectionSettings::systemFileComesFromTheFirstConfigFolderThatHasOne()
{
    QFETCH(QString, configDirs);
    QFETCH(QStringList, foldersWithFile);
    QFETCH(QString, chosen);

    // Each file gives a different user, from-<folder>, so the user read shows which file was
    // chosen.
    for (const QString &folder : foldersWithFile)
        writeFile(m_home->filePath(folder + QStringLiteral("/cadastro/cadastro.ini")),
                  "user=from-" + folder.toUtf8() + "\n");
    // Builds the real XDG_CONFIG_DIRS. For example ":first::second:" becomes "", <home>/first, "",
    // <home>/second, "". mid(1) of an empty entry is still empty.
    QStringList entries;
    for (const QString &entry : configDirs.split(QLatin1Char(':')))
        entries << (entry.isEmpty() || entry.startsWith(QLatin1Char('@')) ? entry.mid(1)
                                                                          : m_home->filePath(entry));
    // Makes the relative entry resolve to a file that exists, so skipping it must come from the
    // rule and not from the file being absent.
    QVERIFY(QDir::setCurrent(m_home->path())); // where a relative folder would be found
    // Replaces the single folder that init set.
    qputenv("XDG_CONFIG_DIRS", QFile::encodeName(entries.join(QLatin1Char(':'))));

    const ConnectionSettings settings = ConnectionSettings::load();
    QVERIFY(!settings.problem);
    // The user name shows which file was read, or the default when there is none.
    QCOMPARE(settings.user, chosen.isEmpty() ? QStringLiteral("sa") : QStringLiteral("from-") + chosen);
    // systemSettingsFilePath must name the same file that gave the user, or be empty.
    QCOMPARE(ConnectionSettings::systemSettingsFilePath(),
             chosen.isEmpty() ? QString()
                              : m_home->filePath(chosen + QStringLiteral("/cadastro/cadastro.ini")));
}

void TestConnectionSettings::systemFoldersDefaultToEtcXdg()
{
    // A null array unsets the variable, and an empty one sets it to "". By the XDG rules both mean
    // the default /etc/xdg.
    for (const QByteArray &value : {QByteArray(), QByteArray("")}) {
        if (value.isNull())
            qunsetenv("XDG_CONFIG_DIRS");
        else
            qputenv("XDG_CONFIG_DIRS", value);
        // Only the folder list is compared exactly; it does not depend on the machine.
        QCOMPARE(ConnectionSettings::systemSettingsFolders(), QStringList{QStringLiteral("/etc/xdg")});
        const QString etcFile = QStringLiteral("/etc/xdg/cadastro/cadastro.ini");
        // Whether a file is found depends on the machine's /etc/xdg, so the expectation follows
        // whatever is there.
        QCOMPARE(ConnectionSettings::systemSettingsFilePath(),
                 QFileInfo::exists(etcFile) ? etcFile : QString());
    }
}

void TestConnectionSettings::eachSettingComesFromTheFirstSourceThatGivesIt_data()
{
    using Given = std::optional<QString>;
    QTest::addColumn<QString>("key");
    QTest::addColumn<Given>("environment");
    QTest::addColumn<Given>("userFile");
    QTest::addColumn<Given>("systemFile");
    QTest::addColumn<QString>("expected");

    const Given none;
    // No source gives the key, so the built-in "sa" is used.
    QTest::newRow("default") << "user" << none << none << none << "sa";
    // The system file fills a key that neither the environment nor the user's file gives.
    QTest::newRow("system file over the default") << "user" << none << none << Given("system") << "system";
    // The user's file wins over the system file for the same key.
    QTest::newRow("user file over the system file")
        << "user" << none << Given("mine") << Given("system") << "mine";
    // The environment wins over both files.
    QTest::newRow("environment over both files")
        << "user" << Given("env") << Given("mine") << Given("system") << "env";
    QTest::newRow("environment over the system file")
        << "user" << Given("env") << none << Given("system") << "env";
    // An empty user in the user's file stops the search: the result is the default, and the system
    // file's value is not used.
    QTest::newRow("empty in the user file: the default, not the system file's")
        << "user" << none << Given("") << Given("system") << "sa";
    // The backend follows the same order as the other keys.
    QTest::newRow("backend from the system file") << "backend" << none << none << Given("sqlite") << "sqlite";
    QTest::newRow("backend from the user file over the system file")
        << "backend" << none << Given("postgres") << Given("sqlite") << "postgres";
    // With no source the built-in password is used.
    QTest::newRow("password: the built-in one") << "password" << none << none << none << "vopu";
    // Unlike user, an empty password stays empty. It wins over the system file and replaces the
    // built-in one.
    QTest::newRow("password: empty in the user file over the system file's")
        << "password" << none << Given("") << Given("shared") << "";
    // An empty CADASTRO_PASSWORD gives an empty password, not the built-in one.
    QTest::newRow("password: empty in the environment") << "password" << Given("") << none << none << "";
}

void TestConnectionSettings::eachSettingComesFromTheFirstSourceThatGivesIt()
{
    QFETCH(QString, key);
    QFETCH(std::optional<QString>, environment);
    QFETCH(std::optional<QString>, userFile);
    QFETCH(std::optional<QString>, systemFile);
    QFETCH(QString, expected);

    // The variable name is built from the key in capitals, for example CADASTRO_USER.
    if (environment)
        qputenv(("CADASTRO_" + key.toUpper()).toLatin1().constData(), environment->toUtf8());
    // Each file gets the single line key=value, with the value written exactly as the row gives
    // it, empty included.
    if (userFile)
        writeSettingsFile((key + QLatin1Char('=') + *userFile + QLatin1Char('\n')).toUtf8());
    if (systemFile)
        writeSystemSettingsFile((key + QLatin1Char('=') + *systemFile + QLatin1Char('\n')).toUtf8());

    const ConnectionSettings settings = ConnectionSettings::load();
    QVERIFY(!settings.problem);
    // Indexed by the integer value of Backend, so this list's order must match the enum's order.
    const QStringList backends{"odbc", "sqlite", "postgres"};
    // Picks the field that belongs to the row's key.
    const QString actual = key == QLatin1String("user") ? settings.user
                           : key == QLatin1String("password")
                               ? settings.password
                               : backends.at(static_cast<int>(settings.backend));
    QCOMPARE(actual, expected);
}

void TestConnectionSettings::mistakesInASettingsFileNameTheFileTheLineAndTheKey_data()
{
    QTest::addColumn<bool>("inSystemFile");
    QTest::addColumn<QByteArray>("content");
    // @path is replaced by the path of the file holding the mistake; an empty text means the file
    // has no mistake.
    QTest::addColumn<QString>("expected"); // @path: the file's path; empty: no mistake

    // The keys are listed in full, from allKeys.
    const QString unknown =
        QStringLiteral("Line %1 of the settings file @path has the unknown key '%2'; the keys "
                       "are ") +
        allKeys + QLatin1Char('.');
    // %2 quotes the header line as written.
    const QString section =
        QStringLiteral("Line %1 of the settings file @path is a section header, %2; a "
                       "settings file has no sections: write its key=value lines without one.");
    // Quotes only the line number and never the line, which may hold a secret.
    const QString notKeyValue = QStringLiteral("Line %1 of the settings file @path is not a key=value line.");

    // The shared start of the remaining messages, with the line number filled in.
    const QString place = QStringLiteral("Line %1 of the settings file @path ");
    QTest::newRow("misspelt key") << false << QByteArray("bakend=sqlite\n") << unknown.arg("1", "bakend");
    // The numbering counts every line: "; the register" (1), an empty line (2), "  # the office's"
    // (3), a tab (4), "bakend=x" (5). Both comment marks and indented comments are skipped.
    QTest::newRow("after comments of both kinds and blank lines")
        << false << QByteArray("; the register\n\n  # the office's\n\t\nbakend=x\n")
        << unknown.arg("5", "bakend");
    // CRLF endings count one line each: "server=db" (1), an empty line (2), "Backend=sqlite" (3).
    // Keys are case-sensitive, so "Backend" is unknown.
    QTest::newRow("key in capitals, CRLF lines")
        << false << QByteArray("server=db\r\n\r\nBackend=sqlite\r\n") << unknown.arg("3", "Backend");
    // A [section] line is refused even when valid keys follow it.
    QTest::newRow("section header") << false << QByteArray("[cadastro]\nbackend=sqlite\n")
                                    << section.arg("1", "[cadastro]");
    QTest::newRow("Qt's own General section")
        << false << QByteArray("backend=sqlite\n[General]\n") << section.arg("2", "[General]");
    // A line starting with '[' counts as a header even without its closing bracket.
    QTest::newRow("unclosed section header")
        << false << QByteArray("[General\nbackend=sqlite\n") << section.arg("1", "[General");
    QTest::newRow("a backslash does not join lines")
        << false << QByteArray("server=a\\\nb\nbakend=x\n") << notKeyValue.arg("2");
    QTest::newRow("a quote does not join lines")
        << false << QByteArray("password=\"a\nb\"\n") << notKeyValue.arg("2");
    // A line without a key, here a bare password, is reported by its number only.
    QTest::newRow("a password without its key is not shown")
        << false << QByteArray("backend=postgres\nSegredo-771\n") << notKeyValue.arg("2");
    // Mistakes in the system-wide file are reported with that file's path and its own line number.
    QTest::newRow("in the system-wide file")
        << true << QByteArray("backend=sqlite\nsqlitefile=/x.sqlite\n") << unknown.arg("2", "sqlitefile");
    QTest::newRow("a key given twice")
        << false << QByteArray("backend=sqlite\nuser=a\n backend = postgres\n")
        << place.arg(3) + "gives the key 'backend' again (line 1 gave it first); give each key once.";
    // The second "user" is refused even though it repeats the same value.
    QTest::newRow("the same value twice is no less a mistake")
        << true << QByteArray("user=a\nuser=a\n")
        << place.arg(2) + "gives the key 'user' again (line 1 gave it first); give each key once.";
    QTest::newRow("Windows-1252 bytes, not shown")
        << false << QByteArray("backend=postgres\npassword=Segredo-771\xe7\xe3o\n")
        << place.arg(2) + "holds bytes that are not UTF-8; save the file as UTF-8.";
    // A multi-byte sequence cut off by the end of the file, on a last line with no newline.
    QTest::newRow("a UTF-8 sequence cut short at the end")
        << false << QByteArray("user=Jo\xc3")
        << place.arg(1) + "holds bytes that are not UTF-8; save the file as UTF-8.";
    // Bytes that follow the UTF-8 pattern but encode a value UTF-8 does not allow are also
    // refused.
    QTest::newRow("an encoded surrogate")
        << false << QByteArray("user=\xed\xa0\x80\n")
        << place.arg(1) + "holds bytes that are not UTF-8; save the file as UTF-8.";
    QTest::newRow("a lone carriage return")
        << false << QByteArray("backend=sqlite\ruser=x\n")
        << place.arg(1) + "holds a control character; a settings file holds lines of text only.";
    // The length 9 keeps the NUL and the bytes after it. Without it the array would end at the
    // NUL.
    QTest::newRow("a NUL byte") << false << QByteArray("user=a\0b\n", 9)
                                << place.arg(1) + "holds a control character; a settings file holds lines of "
                                                  "text only.";
    // A value both starting and ending with a double quote is refused. The message says to drop
    // the quotes or use the environment variable.
    QTest::newRow("a value in double quotes, as this file once had them")
        << false << QByteArray("password=\"my, secret;word\\\\2\"\n")
        << place.arg(1) +
               "gives the value of 'password' in double quotes. A value is taken as it is written, "
               "to the end of the line, quotes and backslashes included: write it without the "
               "quotes (a value that does begin and end with a quote goes in the environment "
               "variable CADASTRO_PASSWORD).";
    // A valid file: a UTF-8 byte order mark, CRLF lines, a '#' comment holding a key, blanks
    // around "backend = sqlite", a tab-only line, and a last line with no newline.
    QTest::newRow("comments, blanks, a byte order mark and CRLF lines are no mistake")
        << false
        << QByteArray("\xef\xbb\xbf; the register\r\n  backend = sqlite \r\n#password=not this\r\n"
                      "password=a;b=c\\d\n\t\nuser=x\"y")
        << QString();
}

void TestConnectionSettings::mistakesInASettingsFileNameTheFileTheLineAndTheKey()
{
    QFETCH(bool, inSystemFile);
    QFETCH(QByteArray, content);
    QFETCH(QString, expected);

    QString path;
    if (inSystemFile) {
        // The user's file is valid, and a mistake in the system file must still be reported.
        writeSettingsFile("backend=odbc\n"); // a good user's file hides no mistake of the other
        // The system file's path is the one the message must name.
        path = writeSystemSettingsFile(content);
    } else {
        writeSettingsFile(content);
        path = ConnectionSettings::settingsFilePath();
    }
    const ConnectionSettings settings = ConnectionSettings::load();
    // The whole message is compared after @path is replaced.
    QCOMPARE(settings.problem.value_or(QString()), QString(expected).replace(QStringLiteral("@path"), path));
    if (settings.problem) {
        // No message quotes the password written in the Windows-1252 row or elsewhere.
        QVERIFY(!settings.problem->contains(QStringLiteral("Segredo-771")));
        // Every mistake in a file must count as a settings problem.
        QVERIFY(isSettingsProblem(*settings.problem));
    } else {
        // Only the last row gets here. Its values show that ';', '=', '\' and '"' inside a value
        // are kept.
        QCOMPARE(settings.backend, Backend::Sqlite);
        QCOMPARE(settings.password, QStringLiteral("a;b=c\\d"));
        QCOMPARE(settings.user, QStringLiteral("x\"y"));
    }
}

void TestConnectionSettings::openingWithAMistakeInASettingsFileFailsWithIt()
{
    // A misspelt key makes the file a mistake, even though "sqlite" would be a valid backend.
    writeSettingsFile("bakend=sqlite\n");
    const ConnectionSettings settings = ConnectionSettings::load();
    QVERIFY(settings.problem);
    // openOutcome gives the message that opening with these settings shows.
    const QString message = openOutcome(settings, QStringLiteral("bd_tavrelo_v2.0.0.9"));
    // That message starts with the same problem load found.
    QVERIFY2(message.startsWith(*settings.problem), qPrintable(message));
    // Opening stopped before any register was made; the data folder was not even created.
    QVERIFY(!QFileInfo::exists(m_home->filePath(QStringLiteral("data"))));
}

void TestConnectionSettings::valuesAreTakenAsWritten_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QString>("password");

    // A backslash is not an escape.
    QTest::newRow("backslashes stay") << QByteArray("password=my, secret;word\\2") << "my, secret;word\\2";
    // A doubled backslash is not reduced to one.
    QTest::newRow("a doubled backslash stays doubled") << QByteArray("password=a\\\\b") << "a\\\\b";
    // A ';' after a value is part of the value, not a comment.
    QTest::newRow("a semicolon does not start a comment") << QByteArray("password=a ; b") << "a ; b";
    // A '#' at the start of a value is part of the value, not a comment.
    QTest::newRow("nor does a hash") << QByteArray("password=#1 ;x") << "#1 ;x";
    // A value written like a typed-value marker stays the literal text.
    QTest::newRow("a type marker is text")
        << QByteArray("password=@Variant(\\0\\0\\0\\x7f)") << "@Variant(\\0\\0\\0\\x7f)";
    QTest::newRow("a byte array marker is text") << QByteArray("password=@ByteArray(x)") << "@ByteArray(x)";
    // Commas do not split a value into a list; blanks after them stay.
    QTest::newRow("commas make no list") << QByteArray("password=a,b, c") << "a,b, c";
    // Only the first '=' separates key from value; later ones belong to the value. Blanks around
    // that '=' are trimmed.
    QTest::newRow("the first = ends the key") << QByteArray("password = a=b==") << "a=b==";
    // Tabs and spaces are trimmed at both ends of key and value. The two inner spaces in "a  b"
    // stay.
    QTest::newRow("blanks at both ends go, inner ones stay")
        << QByteArray(" \tpassword\t=  a  b \t") << "a  b";
    // A quote at one end only is kept. Only a value quoted at both ends is refused (see the
    // earlier mistakes test).
    QTest::newRow("a quote at one end only stays") << QByteArray("password=\"abc") << "\"abc";
    // A single '"' counts as a quote at one end only and is kept.
    QTest::newRow("a lone quote stays") << QByteArray("password=\"") << "\"";
    // Percent signs and braces pass through; nothing in the value is substituted.
    QTest::newRow("percent signs and braces stay") << QByteArray("password=%1{x}};") << "%1{x}};";
    // Non-ASCII UTF-8 letters are decoded as UTF-8.
    QTest::newRow("UTF-8 letters") << QByteArray("password=Ação-ñ€") << QString::fromUtf8("Ação-ñ€");
    // A value made only of blanks trims to empty, giving an empty password.
    QTest::newRow("empty") << QByteArray("password=   ") << "";
}

// The one grammar: the value is what follows the first "=", to the end of the line.
void TestConnectionSettings::valuesAreTakenAsWritten()
{
    QFETCH(QByteArray, line);
    QFETCH(QString, password);

    // Each row is tried with LF, CRLF and no line ending, so the CR of CRLF must not end up in the
    // value, and a last line without a newline is still read.
    for (const QByteArray &ending : {QByteArray("\n"), QByteArray("\r\n"), QByteArray()}) {
        writeSettingsFile("# a comment\n" + line + ending);
        const ConnectionSettings settings = ConnectionSettings::load();
        // None of these values may count as a mistake.
        QCOMPARE(settings.problem.value_or(QString()), QString());
        QCOMPARE(settings.password, password);
    }
}

void TestConnectionSettings::pathsStartingWithTildeAreInTheHomeFolder_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("inFile");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("expected"); // %1: the home folder

    // A leading "~/" becomes the home folder: "~/cadastro/meu.sqlite" becomes
    // <HOME>/cadastro/meu.sqlite.
    QTest::newRow("sqlite_file, file") << "sqlite_file" << true << "~/cadastro/meu.sqlite"
                                       << "%1/cadastro/meu.sqlite";
    // The same expansion applies to values from the environment.
    QTest::newRow("sqlite_file, environment") << "sqlite_file" << false << "~/meu.sqlite"
                                              << "%1/meu.sqlite";
    // sslrootcert is expanded the same way.
    QTest::newRow("sslrootcert, file") << "sslrootcert" << true << "~/.postgresql/office-ca.crt"
                                       << "%1/.postgresql/office-ca.crt";
    // "~name/…" is not expanded; only a bare "~" followed by '/' is.
    QTest::newRow("another user's home stays as written") << "sqlite_file" << true << "~maria/meu.sqlite"
                                                          << "~maria/meu.sqlite";
    // A tilde that is not at the start stays as it is.
    QTest::newRow("a tilde inside a path stays") << "sslrootcert" << true << "/etc/~/ca.crt"
                                                 << "/etc/~/ca.crt";
    // The semicolon stays in the expanded path.
    QTest::newRow("a semicolon reaches libpq as written") << "sslrootcert" << false << "~/ca;x.crt"
                                                          << "%1/ca;x.crt";
}

void TestConnectionSettings::pathsStartingWithTildeAreInTheHomeFolder()
{
    QFETCH(QString, key);
    QFETCH(bool, inFile);
    QFETCH(QString, value);
    QFETCH(QString, expected);

    // HOME points into m_home; the folder need not exist for the text to be expanded.
    qputenv("HOME", QFile::encodeName(m_home->filePath(QStringLiteral("home"))));
    if (inFile)
        writeSettingsFile((key + QLatin1Char('=') + value + QLatin1Char('\n')).toUtf8());
    else
        qputenv(("CADASTRO_" + key.toUpper()).toLatin1().constData(), value.toUtf8());
    const ConnectionSettings settings = ConnectionSettings::load();
    QVERIFY(!settings.problem);
    // Picks the field that belongs to the row's key.
    const QString actual = key == QLatin1String("sqlite_file") ? settings.sqliteFile : settings.sslRootCert;
    // %1 in the expected path becomes the HOME that was set above.
    QCOMPARE(actual,
             QString(expected).replace(QStringLiteral("%1"), m_home->filePath(QStringLiteral("home"))));
}

// The register file is made in the home folder, and no folder named "~" appears where the
// program was started.
void TestConnectionSettings::sqliteFileBelowTildeIsMadeInTheHomeFolder()
{
    // HOME for this test. The "~" in the setting must reach this folder.
    const QString home = m_home->filePath(QStringLiteral("home"));
    // A separate working folder, where a folder literally named "~" would show up if the tilde
    // were not expanded.
    const QString started = m_home->filePath(QStringLiteral("started-here"));
    // The cadastro folder must exist, because a missing folder is refused (see
    // sqliteFileInAMissingFolderIsAnError).
    QVERIFY(QDir().mkpath(home + QStringLiteral("/cadastro")) && QDir().mkpath(started));
    QVERIFY(QDir::setCurrent(started));
    qputenv("HOME", QFile::encodeName(home));
    writeSettingsFile("backend=sqlite\nsqlite_file=~/cadastro/meu.sqlite\n");

    const ConnectionSettings settings = ConnectionSettings::load();
    // "<opened>" is openOutcome's text when the open succeeds.
    QCOMPARE(openOutcome(settings, QStringLiteral("bd_tavrelo_v2.0.0.9")), QStringLiteral("<opened>"));
    QVERIFY(QFileInfo::exists(home + QStringLiteral("/cadastro/meu.sqlite")));
    // No "~" folder was made in the working folder.
    QVERIFY(!QFileInfo::exists(started + QStringLiteral("/~")));
}

// The system-wide file the package installs chooses the embedded register, and the
// template, copied as it is to the user's file, changes nothing.
void TestConnectionSettings::installedSettingsFilesChooseSqlite()
{
    // The packaged system-wide file, read from the source tree.
    QFile systemFile(QStringLiteral(CADASTRO_SOURCE_DIR "/packaging/system-settings.ini"));
    QFile templateFile(QStringLiteral(CADASTRO_SOURCE_DIR "/packaging/cadastro.ini.example"));
    // Both files must exist; the test cannot check anything without them.
    QVERIFY(systemFile.open(QIODevice::ReadOnly) && templateFile.open(QIODevice::ReadOnly));
    // Installed as the system-wide file, as the package would do.
    writeSystemSettingsFile(systemFile.readAll());
    // The template copied unchanged as the user's file.
    writeSettingsFile(templateFile.readAll());

    const ConnectionSettings settings = ConnectionSettings::load();
    // Neither file may hold a mistake.
    QCOMPARE(settings.problem.value_or(QString()), QString());
    QCOMPARE(settings.backend, Backend::Sqlite);
    // The server and password stay at their defaults, so neither file sets them.
    QCOMPARE(settings.server, ConnectionSettings().server);
    QCOMPARE(settings.password, ConnectionSettings().password);
    // The SQLite file name is left to be derived from the database name.
    QVERIFY(settings.sqliteFile.isEmpty());
}

void TestConnectionSettings::examplesInTheInstalledSettingsFilesWork_data()
{
    QTest::addColumn<QByteArray>("lines"); // one example's lines, uncommented
    QTest::addColumn<QString>("backend");

    // An example is the lines after a rule of dashes, up to the next rule, that hold a
    // ";backend=" line; uncommenting it, as the files say, removes the first ";" of
    // each of its lines.
    for (const QString &name :
         {QStringLiteral("system-settings.ini"), QStringLiteral("cadastro.ini.example")}) {
        // Each file is read from the packaging folder of the source tree.
        QFile file(QStringLiteral(CADASTRO_SOURCE_DIR "/packaging/") + name);
        // Text mode turns CRLF into LF, so the split below only needs "\n".
        QVERIFY(file.open(QIODevice::ReadOnly | QIODevice::Text));
        // Splits at each line that starts "; ----". The first block is the text before the first
        // rule, and it gives a row only if it holds a backend line.
        const QStringList blocks = QString::fromUtf8(file.readAll()).split(QStringLiteral("\n; ----"));
        for (qsizetype i = 0; i < blocks.size(); ++i) {
            QByteArray lines;
            QString backend;
            // The first piece after the split is the rest of the rule line itself, so it is
            // dropped.
            const QStringList blockLines = blocks.at(i).split(QLatin1Char('\n')).mid(1); // past the rule
            for (const QString &line : blockLines) {
                // Only the first ';' is removed. A line written ";; note" becomes "; note" and
                // stays a comment in the uncommented example.
                lines += (line.startsWith(u';') ? line.mid(1) : line).toUtf8() + '\n';
                // ";backend=" is 9 characters, so mid(9) gives the value, for example "postgres"
                // from ";backend=postgres".
                if (line.startsWith(QLatin1String(";backend=")))
                    backend = line.mid(9);
            }
            // Blocks without a backend line add no row; the row's name shows the file, block index
            // and backend.
            if (!backend.isEmpty())
                QTest::addRow("%s, example %d (%s)", qPrintable(name), int(i), qPrintable(backend))
                    << lines << backend;
        }
    }
}

// Each commented example, uncommented into the user's file, is read with no mistake.
void TestConnectionSettings::examplesInTheInstalledSettingsFilesWork()
{
    QFETCH(QByteArray, lines);
    QFETCH(QString, backend);

    // The uncommented example becomes the whole user's file.
    writeSettingsFile(lines);
    const ConnectionSettings settings = ConnectionSettings::load();
    // Any mistake in an example fails here with the loader's message.
    QCOMPARE(settings.problem.value_or(QString()), QString());
    const QStringList backends{"odbc", "sqlite", "postgres"};
    // The backend read must be the one the example named.
    QCOMPARE(backends.at(static_cast<int>(settings.backend)), backend);
    // A postgres example that gives a root certificate must also set sslmode to verify-full.
    if (settings.backend == Backend::Postgres && !settings.sslRootCert.isEmpty())
        QCOMPARE(settings.sslMode, QStringLiteral("verify-full"));
}

void TestConnectionSettings::settingsHintOnlyForConfigurationProblems_data()
{
    QTest::addColumn<QByteArray>("settingsFile");
    // A piece of the engine's failure message that the open result must contain.
    QTest::addColumn<QString>("expectedPart"); // of the driver's message
    // Whether the settings hint with "backend=sqlite" is expected.
    QTest::addColumn<bool>("hint");

    // A registered driver whose library path does not exist. unixODBC fails to load it, which is a
    // configuration problem, so the hint is given.
    QTest::newRow("ODBC driver's library missing")
        << QByteArray("backend=odbc\nodbc_driver=Cadastro Missing Library\n") << "Can't open lib" << true;
    // A driver that is not registered at all also gives "Can't open lib", and also gets the hint.
    QTest::newRow("ODBC driver not registered")
        << QByteArray("backend=odbc\nodbc_driver=No Such Driver 11.0\n")
        << "Can't open lib 'No Such Driver 11.0'" << true;
    // Port 1 is assumed to have nothing listening. A refused connection is a server problem, and
    // there is no hint.
    QTest::newRow("PostgreSQL: nothing listens on the port")
        << QByteArray("backend=postgres\nserver=127.0.0.1\nport=1\n") << "Connection refused" << false;
    // A refused login needs the live server; %port is filled in below.
    QTest::newRow("PostgreSQL: login refused")
        << QByteArray("backend=postgres\nserver=127.0.0.1\nport=%port\npassword=not the password\n")
        << "password authentication failed" << false;
}

// A desk whose server does not answer or refuses it waits for the server; it is never
// told to keep the register in a file of its own.
void TestConnectionSettings::settingsHintOnlyForConfigurationProblems()
{
    QFETCH(QByteArray, settingsFile);
    QFETCH(QString, expectedPart);
    QFETCH(bool, hint);

    // Only the login row needs the server, so the other rows run without one.
    if (settingsFile.contains("%port")) {
        if (!testServerPort())
            QSKIP("needs the PostgreSQL test server (scripts/pg-test-server.sh)");
        // Puts the live server's port in place of %port.
        settingsFile.replace("%port", QByteArray::number(testServerPort()));
    }
    // Registers the one driver with a missing library; the unregistered driver row relies on the
    // name being absent from this list.
    registerOdbcDrivers("[Cadastro Missing Library]\nDriver=/nonexistent/libcadastro-missing.so\n");
    writeSettingsFile(settingsFile);
    const ConnectionSettings settings = ConnectionSettings::load();
    // Every row's settings are valid; the failure must come from opening.
    QVERIFY(!settings.problem);
    // The connection adds the hint itself, or, in the form it takes its messages from the
    // engines, leaves it to the one call that every failure to open goes through.
    QString message = openOutcome(settings, QStringLiteral("postgres"));
    // The engine's own message is kept in what the user sees.
    QVERIFY2(message.contains(expectedPart), qPrintable(message));
    // The hint is added here only when openOutcome did not add it, so a hint already present is
    // not doubled.
    if (!message.contains(QLatin1String("backend=sqlite")))
        message = withSettingsHint(settings.backend, message);
    // With the hint, the message also contains "backend=sqlite" and the user's file path; without
    // it, it contains neither.
    QCOMPARE(message.contains(QLatin1String("backend=sqlite")), hint);
    // The hint names the user's settings file.
    QCOMPARE(message.contains(ConnectionSettings::settingsFilePath()), hint);
    // isConfigurationProblem must agree with whether the hint appears.
    QCOMPARE(isConfigurationProblem(settings.backend, message), hint);
}

void TestConnectionSettings::settingsHintForMessages_data()
{
    QTest::addColumn<QString>("backend");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("hint");

    // The PostgreSQL client library cannot be loaded: a configuration problem, so the hint is
    // given.
    QTest::newRow("libpq missing") << "postgres"
                                   << "The PostgreSQL client library libpq.so.5 could not be loaded: "
                                      "libpq.so.5: cannot open shared object file: No such file or directory"
                                   << true;
    // A settings problem itself gets the hint.
    QTest::newRow("unusable setting") << "odbc"
                                      << "Setting CADASTRO_PORT (environment) has the value 'x'; expected a "
                                         "port number from 1 to 65535."
                                      << true;
    // A mistake in a file also gets the hint; the path here is only message text.
    QTest::newRow("mistake in a settings file")
        << "sqlite"
        << "Line 2 of the settings file /etc/xdg/cadastro/cadastro.ini has the unknown key 'bakend'; the "
           "keys "
           "are backend."
        << true;
    // unixODBC cannot load the driver's library, so the hint is given.
    QTest::newRow("unixODBC: driver's library missing")
        << "odbc"
        << "[unixODBC][Driver Manager]Can't open lib 'SQL Server Native Client 11.0' : file not found"
        << true;
    // unixODBC finds neither a data source nor a driver, so the hint is given.
    QTest::newRow("unixODBC: data source unknown")
        << "odbc"
        << "[unixODBC][Driver Manager]Data source name not found and no default driver specified" << true;
    // The server cannot be reached: the desk waits for the server and gets no hint.
    QTest::newRow("FreeTDS: server unreachable")
        << "odbc"
        << "[FreeTDS][SQL Server]Unable to connect: Adaptive Server is unavailable or does not exist"
        << false;
    // A login time-out gets no hint.
    QTest::newRow("FreeTDS: login time-out") << "odbc"
                                             << "[FreeTDS][SQL Server]Login timeout expired" << false;
    // A refused login gets no hint.
    QTest::newRow("FreeTDS: login refused") << "odbc"
                                            << "[FreeTDS][SQL Server]Login failed for user 'sa'." << false;
    // A libpq time-out gets no hint.
    QTest::newRow("libpq: time-out")
        << "postgres"
        << "connection to server at \"10.0.0.5\", port 5432 failed: timeout expired" << false;
    // A dropped connection gets no hint.
    QTest::newRow("libpq: server went away") << "postgres"
                                             << "server closed the connection unexpectedly" << false;
    // A host name that cannot be resolved gets no hint.
    QTest::newRow("libpq: unknown host") << "postgres"
                                         << "could not translate host name \"db\" to address" << false;
    // libpq found no password anywhere. This is still no reason to suggest a file of its own.
    QTest::newRow("libpq: no password anywhere") << "postgres"
                                                 << "fe_sendauth: no password supplied" << false;
}

void TestConnectionSettings::settingsHintForMessages()
{
    QFETCH(QString, backend);
    QFETCH(QString, message);
    QFETCH(bool, hint);

    // A user's file exists, so the hint can name it.
    writeSettingsFile("user=sa\n");
    // Anything other than odbc or sqlite counts as postgres.
    const Backend engine = backend == QLatin1String("odbc")     ? Backend::Odbc
                           : backend == QLatin1String("sqlite") ? Backend::Sqlite
                                                                : Backend::Postgres;
    // withSettingsHint is given only the engine and the message, and it applies the same rules the
    // connection uses.
    const QString shown = withSettingsHint(engine, message);
    // Any hint comes after the message, which is kept in full.
    QVERIFY(shown.startsWith(message));
    // The message changes exactly when a hint is expected.
    QCOMPARE(shown != message, hint);
    // Every hint names the user's settings file.
    QCOMPARE(shown.contains(ConnectionSettings::settingsFilePath()), hint);
}

void TestConnectionSettings::firstStartSaysWhichFileToCreate_data()
{
    QTest::addColumn<bool>("userFile");
    QTest::addColumn<bool>("systemFile");

    // Only this row is a first start.
    QTest::newRow("no settings file at all") << false << false;
    QTest::newRow("only the user's file") << true << false;
    QTest::newRow("only the system-wide file") << false << true;
}

// The first start of a program built with the defaults (SQL Server through ODBC) on a desk
// with no ODBC driver: the box says which file to create and what to write in it.
void TestConnectionSettings::firstStartSaysWhichFileToCreate()
{
    QFETCH(bool, userFile);
    QFETCH(bool, systemFile);

    // An empty driver list, so the default ODBC driver name cannot be loaded.
    registerOdbcDrivers(QByteArray());
    // The files hold only "backend=odbc", so the settings are the same in every row and only
    // whether the files exist changes.
    if (userFile)
        writeSettingsFile("backend=odbc\n");
    QString systemPath;
    if (systemFile)
        systemPath = writeSystemSettingsFile("backend=odbc\n");
    const ConnectionSettings settings = ConnectionSettings::load();
    // The backend is odbc in every row, with or without files.
    QCOMPARE(settings.backend, Backend::Odbc);
    QString message = openOutcome(settings, QStringLiteral("bd_tavrelo_v2.0.0.9"));
    // The failure must be unixODBC's, for the default driver name.
    QVERIFY2(message.contains(QLatin1String("Can't open lib 'SQL Server Native Client 11.0'")),
             qPrintable(message));
    // Adds the hint if the connection did not, as in settingsHintOnlyForConfigurationProblems.
    if (!message.contains(QLatin1String("backend=sqlite")))
        message = withSettingsHint(settings.backend, message);

    const QString userPath = ConnectionSettings::settingsFilePath();
    // The user's file is named in every row, whether or not it exists.
    QVERIFY2(message.contains(userPath), qPrintable(message));
    // The path to the installed template is given in every row.
    QVERIFY2(message.contains(QLatin1String("/usr/share/doc/cadastro/cadastro.ini.example")),
             qPrintable(message));
    // Only with neither file does the message spell out the file and lines to create.
    const bool firstStart = !userFile && !systemFile;
    const QStringList lines = message.split(QLatin1Char('\n'));
    // The whole line must be "backend=sqlite", so that it can be copied into the file as it is.
    QCOMPARE(lines.contains(QStringLiteral("backend=sqlite")), firstStart); // a line to copy as it is
    QCOMPARE(lines.contains(QStringLiteral("backend=postgres")), firstStart);
    // On first start the path to create stands on a line by itself.
    QCOMPARE(lines.contains(userPath), firstStart); // the file to create, on a line of its own
    if (systemFile)
        QVERIFY2(message.contains(systemPath), qPrintable(message));
    // The built-in password never appears.
    QVERIFY(!message.contains(QLatin1String("vopu")));
}

void TestConnectionSettings::emptyPasswordLetsLibpqLookItUp_data()
{
    QTest::addColumn<QByteArray>("passwordLine");
    // An empty value means PGPASSFILE is not set.
    QTest::addColumn<QByteArray>("pgpass"); // PGPASSFILE's content; empty: no PGPASSFILE
    QTest::addColumn<bool>("opens");

    // libpq's password file format is host:port:database:user:password, and '*' matches any
    // database. This entry matches the login.
    QTest::newRow("empty password, found in the password file")
        << QByteArray("password=\n") << QByteArray("127.0.0.1:%port:*:sa:vopu\n") << true;
    // The only entry is for another user, so libpq finds no password.
    QTest::newRow("empty password, none in the password file")
        << QByteArray("password=\n") << QByteArray("127.0.0.1:%port:*:someone-else:vopu\n") << false;
    // With no password key at all, the open still succeeds through the password file.
    QTest::newRow("no password setting: libpq's, found in the password file")
        << QByteArray() << QByteArray("127.0.0.1:%port:*:sa:vopu\n") << true;
    // No password in the settings and no PGPASSFILE: the login has no password.
    QTest::newRow("no password setting and none in the password file")
        << QByteArray() << QByteArray() << false;
    // A password given in the settings is used, and the file's correct one does not override it.
    QTest::newRow("a password setting wins over the password file")
        << QByteArray("password=wrong\n") << QByteArray("127.0.0.1:%port:*:sa:vopu\n") << false;
}

// password= (empty) gives libpq no password, so that it looks in PGPASSFILE or ~/.pgpass.
void TestConnectionSettings::emptyPasswordLetsLibpqLookItUp()
{
    QFETCH(QByteArray, passwordLine);
    QFETCH(QByteArray, pgpass);
    QFETCH(bool, opens);

    if (!testServerPort())
        QSKIP("needs the PostgreSQL test server (scripts/pg-test-server.sh)");
    // The live server's port, used in the settings and in the password file.
    const QByteArray port = QByteArray::number(testServerPort());
    // HOME points to a folder where no .pgpass is written, so only PGPASSFILE can supply a
    // password.
    qputenv("HOME", QFile::encodeName(m_home->filePath(QStringLiteral("home")))); // no ~/.pgpass
    if (!pgpass.isEmpty()) {
        const QString passFile = m_home->filePath(QStringLiteral("pgpass"));
        // %port is replaced, so the entry matches the server actually used.
        writeFile(passFile, pgpass.replace("%port", port));
        // libpq skips a password file that others can read (see
        // passwordFileLibpqSkipsIsNamedInTheBox), so it is made owner-only.
        QVERIFY(QFile::setPermissions(passFile, QFile::ReadOwner | QFile::WriteOwner));
        qputenv("PGPASSFILE", QFile::encodeName(passFile));
    }
    // passwordLine is appended last; in the no-key rows it adds nothing.
    writeSettingsFile("backend=postgres\nserver=127.0.0.1\nport=" + port + "\nuser=sa\n" + passwordLine);
    const ConnectionSettings settings = ConnectionSettings::load();
    QVERIFY(!settings.problem);
    // Opens the database named "postgres" on the test server.
    const QString message = openOutcome(settings, QStringLiteral("postgres"));
    if (opens) {
        QCOMPARE(message, QStringLiteral("<opened>"));
        return;
    }
    // Either libpq had no password, or the wrong one was refused.
    QVERIFY2(message.contains(QLatin1String("no password supplied")) ||
                 message.contains(QLatin1String("password authentication failed")),
             qPrintable(message));
    // A login failure gets no hint.
    QVERIFY(!message.contains(QLatin1String("backend=sqlite")));
}

void TestConnectionSettings::passwordFileLibpqSkipsIsNamedInTheBox_data()
{
    // An octal mode for a file, or "folder" for a folder at the path.
    QTest::addColumn<QString>("kind"); // what PGPASSFILE names
    // libpq's warning, with %1 standing for the file's path; empty means the file is used and the
    // open succeeds.
    QTest::addColumn<QString>("warning");
    // Mode 0644: readable by all, so libpq skips the file.
    QTest::newRow("readable by others")
        << "0644"
        << "WARNING: password file \"%1\" has group or world access; permissions "
           "should be u=rw (0600) or less";
    // Mode 0640: the group alone is enough for libpq to skip it.
    QTest::newRow("readable by the group") << "0640"
                                           << "WARNING: password file \"%1\" has group or world access; "
                                              "permissions should be u=rw (0600) or less";
    // A folder in place of the file gets a different warning.
    QTest::newRow("a folder") << "folder"
                              << "WARNING: password file \"%1\" is not a plain file";
    // 0600: libpq uses the file and the login succeeds.
    QTest::newRow("owner only: libpq uses it") << "0600" << QString();
}

// libpq skips a password file others can read and says why on standard error only: the
// failed login's box carries libpq's warning above its own message.
void TestConnectionSettings::passwordFileLibpqSkipsIsNamedInTheBox()
{
    QFETCH(QString, kind);
    QFETCH(QString, warning);

    if (!testServerPort())
        QSKIP("needs the PostgreSQL test server (scripts/pg-test-server.sh)");
    const QByteArray port = QByteArray::number(testServerPort());
    // One path serves as a file or a folder, depending on the row.
    const QString passFile = m_home->filePath(QStringLiteral("pgpass"));
    if (kind == QLatin1String("folder")) {
        // A folder at the file's path.
        QVERIFY(QDir().mkpath(passFile));
    } else {
        writeFile(passFile, "127.0.0.1:" + port + ":*:sa:vopu\n");
        // The mode is parsed in base 8: "0644" is 420, i.e. rw-r--r--. chmod returns 0 on success.
        QCOMPARE(
            ::chmod(QFile::encodeName(passFile).constData(), static_cast<mode_t>(kind.toInt(nullptr, 8))), 0);
    }
    // Points libpq at this file or folder.
    qputenv("PGPASSFILE", QFile::encodeName(passFile));
    // "password=" gives libpq no password, so it looks in PGPASSFILE.
    writeSettingsFile("backend=postgres\nserver=127.0.0.1\nport=" + port + "\nuser=sa\npassword=\n");
    const ConnectionSettings settings = ConnectionSettings::load();
    QVERIFY(!settings.problem);
    // The result shows what happened to the login.
    const QString message = openOutcome(settings, QStringLiteral("postgres"));
    if (warning.isEmpty()) {
        QCOMPARE(message, QStringLiteral("<opened>"));
        return;
    }
    // libpq's warning is the first line of the message, with the real path filled in.
    QVERIFY2(message.startsWith(warning.arg(passFile) + QLatin1Char('\n')), qPrintable(message));
    // libpq's own failure follows it, since the skipped file gave no password.
    QVERIFY2(message.contains(QLatin1String("fe_sendauth: no password supplied")), qPrintable(message));
}

void TestConnectionSettings::libpqFillsWhatTheSettingsLeaveOut_data()
{
    QTest::addColumn<QByteArray>("settingsFile");
    // Each entry is NAME=value set before load. %port is the server's port and %home the test's
    // HOME.
    QTest::addColumn<QByteArrayList>("environment"); // NAME=value; "%port" is the server's port
    // On success, "user application_name" as the server reports them; a value in quotes is a piece
    // of the failure message.
    QTest::addColumn<QString>("outcome");            // "user application_name", or a part of the failure

    // A service file in the test's HOME, named through PGSERVICEFILE.
    const QByteArrayList serviceFile{"PGSERVICEFILE=%home/pg_service.conf"};
    // The settings name only the backend, so all four values come from libpq's variables. Without
    // PGAPPNAME the application name is "cadastro".
    QTest::newRow("PGHOST, PGPORT, PGUSER, PGPASSWORD")
        << QByteArray("backend=postgres\n")
        << QByteArrayList{"PGHOST=127.0.0.1", "PGPORT=%port", "PGUSER=sa", "PGPASSWORD=vopu"}
        << "sa cadastro";
    // The service key in the settings file selects the [cadastro] section.
    QTest::newRow("the service setting")
        << QByteArray("backend=postgres\nservice=cadastro\n") << serviceFile << "sa cadastro";
    // CADASTRO_SERVICE selects the same section.
    QTest::newRow("CADASTRO_SERVICE")
        << QByteArray("backend=postgres\n") << (serviceFile + QByteArrayList{"CADASTRO_SERVICE=cadastro"})
        << "sa cadastro";
    // PGSERVICE, read by libpq itself, also selects it.
    QTest::newRow("PGSERVICE") << QByteArray("backend=postgres\n")
                               << (serviceFile + QByteArrayList{"PGSERVICE=cadastro"}) << "sa cadastro";
    // A user in the settings wins over the service's user. That user does not exist, so the
    // failure quotes the name.
    QTest::newRow("a setting wins over the service")
        << QByteArray("backend=postgres\nservice=cadastro\nuser=nobody_here\n") << serviceFile
        << "\"nobody_here\"";
    // PGAPPNAME replaces the program's application name.
    QTest::newRow("PGAPPNAME wins over the program's name")
        << QByteArray("backend=postgres\nservice=cadastro\n")
        << (serviceFile + QByteArrayList{"PGAPPNAME=desk7"}) << "sa desk7";
    // With no user anywhere, libpq logs in as the effective user's login name, quoted in the
    // failure.
    QTest::newRow("no user anywhere: the login name")
        << QByteArray("backend=postgres\nserver=127.0.0.1\nport=%port\npassword=vopu\n") << QByteArrayList{}
        << "\"%login\"";
}

// For postgres, the server, port, user and password left out are libpq's to fill, as for
// every other client of the server: its environment, a service file, the login name.
void TestConnectionSettings::libpqFillsWhatTheSettingsLeaveOut()
{
    QFETCH(QByteArray, settingsFile);
    QFETCH(QByteArrayList, environment);
    QFETCH(QString, outcome);
    if (!testServerPort())
        QSKIP("needs the PostgreSQL test server (scripts/pg-test-server.sh)");
    // The live server's port, put in place of %port in the service file, the variables and the
    // settings.
    const QByteArray port = QByteArray::number(testServerPort());
    // Encoded once so that it can be put into byte-array assignments and the service file.
    const QByteArray home = QFile::encodeName(m_home->filePath(QStringLiteral("home")));
    // The folder must exist here because the service file is written into it.
    QVERIFY(QDir().mkpath(QString::fromUtf8(home)));
    // Points HOME at this folder, so no ~/.pgpass or ~/.pg_service.conf of the real user is read.
    qputenv("HOME", home); // no ~/.pgpass, no ~/.pg_service.conf
    // The service section supplies host, port, user and password; %port is filled in before the
    // file is written.
    writeFile(QString::fromUtf8(home) + QStringLiteral("/pg_service.conf"),
              QByteArray("[cadastro]\nhost=127.0.0.1\nport=%port\nuser=sa\npassword=vopu\n")
                  .replace("%port", port));
    // Taken by value, so that replace changes a copy and not the row's data.
    for (QByteArray assignment : environment) {
        assignment.replace("%port", port).replace("%home", home);
        // Split at the first '=', so a value holding '=' keeps it.
        const qsizetype equals = assignment.indexOf('=');
        // Sets the variable to the part after the '='.
        qputenv(assignment.left(equals).constData(), assignment.mid(equals + 1));
    }
    // %port is replaced in settings rows that name a port.
    writeSettingsFile(settingsFile.replace("%port", port));
    const ConnectionSettings settings = ConnectionSettings::load();
    // All rows load without a problem; only the login differs.
    QCOMPARE(settings.problem.value_or(QString()), QString());

    // Given the loaded settings directly.
    TADOConnection connection(settings);
    connection.setConnectionString(buildConnectionString(settings, QStringLiteral("postgres")));
    QString found;
    try {
        connection.Open();
        // Asks the server for the user and application name of this very session.
        const QList<QStringList> rows =
            rowsOn(connection,
                   QStringLiteral("SELECT current_user || ' ' || application_name AS v FROM pg_stat_activity "
                                  "WHERE pid = pg_backend_pid()"),
                   {QStringLiteral("v")});
        // value() gives an empty string if no row comes back.
        found = rows.value(0).value(0);
    } catch (const EDatabaseError &error) {
        // A failed open or query gives the message, which the quoted outcomes are matched against.
        found = error.Message();
    }
    // The effective user's login name. The null check leaves the name empty when the user has no
    // passwd entry.
    const passwd *login = getpwuid(geteuid()); // libpq's user when nothing names one
    outcome.replace(QStringLiteral("%login"), QString::fromLocal8Bit(login ? login->pw_name : ""));
    // A quoted outcome only has to appear in the failure; a success must match exactly.
    if (outcome.startsWith(u'"'))
        QVERIFY2(found.contains(outcome), qPrintable(found));
    else
        QCOMPARE(found, outcome);
}

void TestConnectionSettings::sqliteFileLivesInTheDataFolder()
{
    // Default settings with an empty sqliteFile, so the path is derived from the database name.
    ConnectionSettings settings;
    // <XDG_DATA_HOME>/cadastro/<database>.sqlite; the dots in the name are kept.
    QCOMPARE(settings.sqliteFileFor(QStringLiteral("bd_tavrelo_v2.0.0.9")),
             m_home->filePath(QStringLiteral("data/cadastro/bd_tavrelo_v2.0.0.9.sqlite")));
    // Without XDG_DATA_HOME the XDG default ~/.local/share is used.
    qunsetenv("XDG_DATA_HOME");
    QCOMPARE(settings.sqliteFileFor(QStringLiteral("bd")),
             QDir::homePath() + QStringLiteral("/.local/share/cadastro/bd.sqlite"));
    // An explicit file wins whatever the database name.
    settings.sqliteFile = m_home->filePath(QStringLiteral("chosen.sqlite"));
    QCOMPARE(settings.sqliteFileFor(QStringLiteral("bd")), settings.sqliteFile);
}

void TestConnectionSettings::newSqliteFileGetsTheRegisterTable()
{
    qputenv("CADASTRO_BACKEND", "sqlite");
    // Where the register for this database name is expected to be made.
    const QString path = m_home->filePath(QStringLiteral("data/cadastro/bd_tavrelo_v2.0.0.9.sqlite"));
    // The file must not exist before Open, so the table that Open finds must have come from
    // creating it.
    QVERIFY(!QFile::exists(path));
    // The data folder is made ahead of time with its own mode, to show that an existing folder
    // keeps its mode.
    QVERIFY(QDir(m_home->path()).mkdir(QStringLiteral("data")));
    // 0755 for the existing data folder.
    QVERIFY(QFile::setPermissions(m_home->filePath(QStringLiteral("data")),
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                                      QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther));
    // With umask 022 a new folder would get 0755; the cadastro folder is still expected to be
    // 0700.
    const mode_t umaskBefore = ::umask(022);
    {
        TADOConnection connection;
        // The database name in this text becomes the SQLite file name.
        connection.setConnectionString(registerString);
        connection.Open();
        QVERIFY(connection.Connected());
        QVERIFY(QFile::exists(path));

        // A new register starts with an empty table.
        QCOMPARE(rowsOn(connection, QStringLiteral("SELECT COUNT(*) AS n FROM CadastroCompanhiaAerea2"),
                        {QStringLiteral("n")}),
                 (QList<QStringList>{{QStringLiteral("0")}}));
        const QList<QStringList> columns = rowsOn(
            connection, QStringLiteral("SELECT name FROM pragma_table_info('CadastroCompanhiaAerea2')"),
            {QStringLiteral("name")});
        // The columns, in table order.
        QCOMPARE(columns,
                 (QList<QStringList>{
                     {"id"}, {"codigo"}, {"cidadeSede"}, {"aeroportoSede"}, {"quantidadeDeAvioes"}}));
        // Like the server's table: an id is required and unique.
        const QString insert = QStringLiteral("INSERT INTO CadastroCompanhiaAerea2 (%1) VALUES (1)");
        // Inserting only codigo leaves id NULL, which must be refused.
        QVERIFY_THROWS_EXCEPTION(EDatabaseError, execOn(connection, insert.arg(QStringLiteral("codigo"))));
        // The first row with id 1 is accepted.
        execOn(connection, insert.arg(QStringLiteral("id")));
        // A second id 1 is refused because id is unique.
        QVERIFY_THROWS_EXCEPTION(EDatabaseError, execOn(connection, insert.arg(QStringLiteral("id"))));
        // The register is opened in write-ahead-log journal mode.
        QCOMPARE(rowsOn(connection, QStringLiteral("PRAGMA journal_mode"), {QStringLiteral("journal_mode")}),
                 (QList<QStringList>{{QStringLiteral("wal")}}));
    }
    ::umask(umaskBefore);
    // The folder made for it is its owner's only, whatever the umask; one that was there stays.
    const auto modeOf = [](const QString &folder) {
        // Zero-filled, so a failed stat leaves nothing undefined.
        struct stat status = {};
        // Keeps only the permission bits, for example 040700 becomes 0700; a failed stat gives 0,
        // which matches no expected mode.
        return ::stat(QFile::encodeName(folder).constData(), &status) == 0 ? status.st_mode & 0777 : 0u;
    };
    // The folder made by Open is the owner's only.
    QCOMPARE(modeOf(m_home->filePath(QStringLiteral("data/cadastro"))), 0700u);
    // The folder that was already there keeps 0755.
    QCOMPARE(modeOf(m_home->filePath(QStringLiteral("data"))), 0755u);
}

void TestConnectionSettings::existingSqliteFileIsKept()
{
    // The same file is reused in both runs, because the same database name is used each time.
    qputenv("CADASTRO_BACKEND", "sqlite");
    // Each run opens a new connection. The second sees the first run's row, so the file was kept
    // and not made again.
    for (int run = 0; run < 2; ++run) {
        // Destroyed at the end of each run, so the second run reopens the file.
        TADOConnection connection;
        connection.setConnectionString(registerString);
        connection.Open();
        // Ids 1 and 2 differ, so the unique id does not refuse the second insert.
        execOn(connection,
               QStringLiteral("INSERT INTO CadastroCompanhiaAerea2 (id) VALUES (%1)").arg(run + 1));
        // Counts 1 and then 2.
        QCOMPARE(rowsOn(connection, QStringLiteral("SELECT COUNT(*) AS n FROM CadastroCompanhiaAerea2"),
                        {QStringLiteral("n")}),
                 (QList<QStringList>{{QString::number(run + 1)}}));
    }
}

void TestConnectionSettings::sqliteDatabaseNameCannotLeaveTheDataFolder()
{
    qputenv("CADASTRO_BACKEND", "sqlite");
    TADOConnection connection;
    // "../../outside" would resolve from <data>/cadastro to <home>/outside.sqlite.
    connection.setConnectionString(
        buildConnectionString(connection.settings(), QStringLiteral("../../outside")));
    // Open refuses the name.
    QVERIFY_THROWS_EXCEPTION(EDatabaseError, connection.Open());
    // Nothing was made at that spot.
    QVERIFY(!QFile::exists(m_home->filePath(QStringLiteral("outside.sqlite"))));
    // A refused name leaves the connection closed.
    QVERIFY(!connection.Connected());
}

// An unmounted share: the settings name a file whose folder is not there. Nothing is
// made, and the box names the folder.
void TestConnectionSettings::sqliteFileInAMissingFolderIsAnError()
{
    // Neither share nor share/cadastro is ever made.
    const QString folder = m_home->filePath(QStringLiteral("share/cadastro"));
    ConnectionSettings settings;
    settings.backend = Backend::Sqlite;
    // A file whose folder does not exist.
    settings.sqliteFile = folder + QStringLiteral("/registro.sqlite");
    // The message names the folder and the setting, and says no register was made.
    QCOMPARE(
        openOutcome(settings, QStringLiteral("bd_tavrelo_v2.0.0.9")),
        QStringLiteral("The folder %1 of the SQLite file (setting sqlite_file) does not exist. Create it, or "
                       "mount the share that holds it; no register was made.")
            .arg(folder));
    // Not even the parent folder was created.
    QVERIFY(!QFileInfo::exists(m_home->filePath(QStringLiteral("share"))));
}

// A file of 0 bytes (made by another tool, or left by a desk that stopped while making
// it) becomes a register like a file that did not exist.
void TestConnectionSettings::emptySqliteFileBecomesANewRegister()
{
    const QString path = m_home->filePath(QStringLiteral("empty.sqlite"));
    // Zero bytes, written before Open.
    writeFile(path, QByteArray());
    ConnectionSettings settings;
    settings.backend = Backend::Sqlite;
    settings.sqliteFile = path;
    // Constructed with these settings, so the explicit file is used.
    TADOConnection connection(settings);
    // The database name in the text does not matter, because sqliteFile is set.
    connection.setConnectionString(registerString);
    connection.Open();
    // The table was created in the empty file, so this insert succeeds.
    execOn(connection, QStringLiteral("INSERT INTO CadastroCompanhiaAerea2 (id, codigo) VALUES (7, 'G3')"));
    QCOMPARE(rowsOn(connection, QStringLiteral("SELECT codigo FROM CadastroCompanhiaAerea2"),
                    {QStringLiteral("codigo")}),
             (QList<QStringList>{{QStringLiteral("G3")}}));
    // New data may sit in the -wal file until it is checkpointed, so growth of either file shows
    // that the register was written.
    QVERIFY(QFileInfo(path).size() > 0 || QFileInfo(path + QStringLiteral("-wal")).size() > 0);
}

// Even where the setting's check is passed by (a value set in code), SQLite gets an
// absolute path: a "file:" name is a file of that name, never a URI with options.
void TestConnectionSettings::sqliteFileIsNeverReadAsAUri()
{
    // The working folder is the test's home, so relative names become files there.
    QVERIFY(QDir::setCurrent(m_home->path()));
    ConnectionSettings settings;
    settings.backend = Backend::Sqlite;
    // Both names would be refused by load's check; here they are set directly.
    for (const QString &name :
         {QStringLiteral("file:registro.sqlite?nolock=1"), QStringLiteral(":memory:")}) {
        // Set on the struct, so load's check never sees it.
        settings.sqliteFile = name;
        // Each name opens as an ordinary file.
        QCOMPARE(openOutcome(settings, QStringLiteral("bd_tavrelo_v2.0.0.9")), QStringLiteral("<opened>"));
        // A file with exactly that name exists, for example <home>/file:registro.sqlite?nolock=1.
        QVERIFY2(QFileInfo::exists(m_home->path() + QLatin1Char('/') + name), qPrintable(name));
    }
}

// Makes a main that creates a QCoreApplication and runs this class's slots, with no GUI.
QTEST_GUILESS_MAIN(TestConnectionSettings)
#include "tst_connection_settings.moc"
