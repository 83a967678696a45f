// Connection settings and the connection string: where each value comes from, what a bad
// value says, and the exact text handed to ODBC. Also the SQLite file made on first use.

#include "ADOConnection.h"
#include "ConnectionString.h"
#include "Exceptions.h"
#include "Settings.h"
#include "TestDatabase.h"

#include <QDir>
#include <QFile>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTest>
#include <cstdio>
#include <memory>
#include <unistd.h>

namespace
{

const char *const settingVariables[] = {
    "CADASTRO_BACKEND",     "CADASTRO_SERVER",         "CADASTRO_PORT",        "CADASTRO_USER",
    "CADASTRO_PASSWORD",    "CADASTRO_ODBC_DRIVER",    "CADASTRO_SQLITE_FILE", "CADASTRO_SSLMODE",
    "CADASTRO_SSLROOTCERT", "CADASTRO_COMMAND_TIMEOUT"};

const QString registerString = QStringLiteral("Driver={SQL Server Native Client 11.0};Server=127.0.0.1;"
                                              "Database=bd_tavrelo_v2.0.0.9;User_Name=sa; Password=vopu;");

} // namespace

class TestConnectionSettings : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void connectionStringIsTheRegisterText_data();
    void connectionStringIsTheRegisterText();
    void connectionStringValuesCannotAddEntries_data();
    void connectionStringValuesCannotAddEntries();

    void defaultsWhenNothingIsSet();
    void settingsFileGivesEveryValue();
    void environmentWinsOverSettingsFile();
    void badValuesNameTheSettingAndWhereItCameFrom_data();
    void badValuesNameTheSettingAndWhereItCameFrom();
    void serverListsForPostgres_data();
    void serverListsForPostgres();
    void unreadableSettingsFileIsAProblem();
    void openingWithABadSettingFailsWithItsMessage();
    void exposedPasswordFileIsWarnedAbout_data();
    void exposedPasswordFileIsWarnedAbout();

    void sqliteFileLivesInTheDataFolder();
    void newSqliteFileGetsTheRegisterTable();
    void existingSqliteFileIsKept();
    void sqliteDatabaseNameCannotLeaveTheDataFolder();

private:
    void writeSettingsFile(const QByteArray &content) const;

    std::unique_ptr<QTemporaryDir> m_home;
};

void TestConnectionSettings::init()
{
    m_home = std::make_unique<QTemporaryDir>();
    QVERIFY(m_home->isValid());
    for (const char *variable : settingVariables)
        qunsetenv(variable);
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_home->filePath(QStringLiteral("config"))));
    qputenv("XDG_DATA_HOME", QFile::encodeName(m_home->filePath(QStringLiteral("data"))));
}

void TestConnectionSettings::cleanup()
{
    m_home.reset();
}

void TestConnectionSettings::writeSettingsFile(const QByteArray &content) const
{
    const QString path = ConnectionSettings::settingsFilePath();
    QCOMPARE(path, m_home->filePath(QStringLiteral("config/cadastro/cadastro.ini")));
    QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
}

void TestConnectionSettings::connectionStringIsTheRegisterText_data()
{
    QTest::addColumn<QString>("backend");
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("expected");

    QTest::newRow("defaults") << "odbc" << 0 << registerString;
    QTest::newRow("odbc with a port") << "odbc" << 1433 << registerString + QStringLiteral("Port=1433;");
    QTest::newRow("postgres keeps its port apart") << "postgres" << 5433 << registerString;
}

void TestConnectionSettings::connectionStringIsTheRegisterText()
{
    QFETCH(QString, backend);
    QFETCH(int, port);
    QFETCH(QString, expected);

    ConnectionSettings settings;
    settings.backend = backend == QLatin1String("odbc") ? Backend::Odbc : Backend::Postgres;
    if (port)
        settings.port = port;
    const QString text = buildConnectionString(settings, QStringLiteral("bd_tavrelo_v2.0.0.9"));
    QCOMPARE(text, expected);
    QCOMPARE(connectionStringEntry(text, QStringLiteral("Database")), QStringLiteral("bd_tavrelo_v2.0.0.9"));
    QCOMPARE(connectionStringEntry(text, QStringLiteral("password")), QStringLiteral("vopu"));
    QCOMPARE(connectionStringEntry(text, QStringLiteral("Driver")),
             QStringLiteral("SQL Server Native Client 11.0"));
}

void TestConnectionSettings::connectionStringValuesCannotAddEntries_data()
{
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("written");

    QTest::newRow("semicolon") << "x;Database=other"
                               << "{x;Database=other}";
    QTest::newRow("closing brace") << "a}b;c"
                                   << "{a}}b;c}";
    QTest::newRow("opening brace") << "{abc"
                                   << "{{abc}";
    QTest::newRow("outer blanks") << " pw "
                                  << "{ pw }";
    QTest::newRow("plain") << "S3nha-Forte"
                           << "S3nha-Forte";
}

void TestConnectionSettings::connectionStringValuesCannotAddEntries()
{
    QFETCH(QString, password);
    QFETCH(QString, written);

    ConnectionSettings settings;
    settings.password = password;
    const QString text = buildConnectionString(settings, QStringLiteral("bd_tavrelo_v2.0.0.9"));
    QVERIFY2(text.endsWith(QStringLiteral("; Password=") + written + QLatin1Char(';')), qPrintable(text));
    QCOMPARE(connectionStringEntry(text, QStringLiteral("Password")), password);
    QCOMPARE(connectionStringEntry(text, QStringLiteral("Database")), QStringLiteral("bd_tavrelo_v2.0.0.9"));
}

void TestConnectionSettings::defaultsWhenNothingIsSet()
{
    const ConnectionSettings settings = ConnectionSettings::load();
    QVERIFY(!settings.problem);
    QCOMPARE(settings.backend, Backend::Odbc);
    QCOMPARE(settings.server, QStringLiteral("127.0.0.1"));
    QVERIFY(!settings.port);
    QCOMPARE(settings.user, QStringLiteral("sa"));
    QCOMPARE(settings.password, QStringLiteral("vopu"));
    QCOMPARE(settings.odbcDriver, QStringLiteral("SQL Server Native Client 11.0"));
    QVERIFY(settings.sqliteFile.isEmpty());
    QVERIFY(settings.sslMode.isEmpty()); // libpq's own default
    QVERIFY(settings.sslRootCert.isEmpty());
    QCOMPARE(settings.commandTimeoutSeconds, 30);
    QCOMPARE(buildConnectionString(settings, QStringLiteral("bd_tavrelo_v2.0.0.9")), registerString);
}

void TestConnectionSettings::settingsFileGivesEveryValue()
{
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
    const ConnectionSettings settings = ConnectionSettings::load();
    QVERIFY(!settings.problem);
    QCOMPARE(settings.backend, Backend::Postgres);
    QCOMPARE(settings.server, QStringLiteral("db.example.com.br"));
    QCOMPARE(settings.port, std::optional<int>(5433));
    QCOMPARE(settings.user, QStringLiteral("joao"));
    QCOMPARE(settings.password, QStringLiteral("a,b c"));
    QCOMPARE(settings.odbcDriver, QStringLiteral("FreeTDS"));
    QCOMPARE(settings.sqliteFile, QStringLiteral("/srv/cadastro/registro.sqlite"));
    QCOMPARE(settings.sslMode, QStringLiteral("verify-full"));
    QCOMPARE(settings.sslRootCert, QStringLiteral("/etc/cadastro/ca's root.crt"));
    QCOMPARE(settings.commandTimeoutSeconds, 0);
}

void TestConnectionSettings::environmentWinsOverSettingsFile()
{
    writeSettingsFile("backend=postgres\nserver=from-file\nport=5433\nuser=file-user\n");
    qputenv("CADASTRO_BACKEND", "sqlite");
    qputenv("CADASTRO_SERVER", "from-environment");
    qputenv("CADASTRO_PORT", ""); // empty: the engine's own port, not the file's
    qputenv("CADASTRO_COMMAND_TIMEOUT", " 5 ");
    const ConnectionSettings settings = ConnectionSettings::load();
    QVERIFY(!settings.problem);
    QCOMPARE(settings.backend, Backend::Sqlite);
    QCOMPARE(settings.server, QStringLiteral("from-environment"));
    QVERIFY(!settings.port);
    QCOMPARE(settings.user, QStringLiteral("file-user"));
    QCOMPARE(settings.password, QStringLiteral("vopu"));
    QCOMPARE(settings.commandTimeoutSeconds, 5);
}

void TestConnectionSettings::badValuesNameTheSettingAndWhereItCameFrom_data()
{
    QTest::addColumn<bool>("inFile");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("expected"); // %1: the settings file's path

    const QString backends = QStringLiteral("expected odbc, sqlite or postgres.");
    const QString ports = QStringLiteral("expected a port number from 1 to 65535.");
    QTest::newRow("backend, environment")
        << false << "backend"
        << "foo"
        << "Setting CADASTRO_BACKEND (environment) has the value 'foo'; " + backends;
    QTest::newRow("backend, file") << true << "backend"
                                   << "mysql"
                                   << "Setting backend (settings file %1) has the value 'mysql'; " + backends;
    QTest::newRow("port zero") << false << "port"
                               << "0"
                               << "Setting CADASTRO_PORT (environment) has the value '0'; " + ports;
    QTest::newRow("port too big") << false << "port"
                                  << "65536"
                                  << "Setting CADASTRO_PORT (environment) has the value '65536'; " + ports;
    QTest::newRow("port negative") << false << "port"
                                   << "-5432"
                                   << "Setting CADASTRO_PORT (environment) has the value '-5432'; " + ports;
    const QString sslModes = QStringLiteral("expected one of libpq's sslmode values: disable, allow, prefer, "
                                            "require, verify-ca or verify-full.");
    QTest::newRow("sslmode unknown") << false << "sslmode"
                                     << "verify"
                                     << "Setting CADASTRO_SSLMODE (environment) has the value 'verify'; " +
                                            sslModes;
    QTest::newRow("sslmode, file") << true << "sslmode"
                                   << "on"
                                   << "Setting sslmode (settings file %1) has the value 'on'; " + sslModes;
    QTest::newRow("sslrootcert with a semicolon")
        << false << "sslrootcert"
        << "/etc/ca;x.crt"
        << "Setting CADASTRO_SSLROOTCERT (environment) has the value '/etc/ca;x.crt'; expected a file name "
           "without ';'.";
    QTest::newRow("port not a number, file")
        << true << "port"
        << "54x"
        << "Setting port (settings file %1) has the value '54x'; " + ports;
    const QString seconds =
        QStringLiteral("expected a whole number of seconds from 0 (wait forever) to 86400.");
    QTest::newRow("command time-out negative")
        << false << "command_timeout"
        << "-1"
        << "Setting CADASTRO_COMMAND_TIMEOUT (environment) has the value '-1'; " + seconds;
    QTest::newRow("command time-out with a unit, file")
        << true << "command_timeout"
        << "30s"
        << "Setting command_timeout (settings file %1) has the value '30s'; " + seconds;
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

    qputenv("CADASTRO_PASSWORD", "Segredo-771");
    if (inFile)
        writeSettingsFile((key + QLatin1Char('=') + value + QLatin1Char('\n')).toUtf8());
    else
        qputenv(("CADASTRO_" + key.toUpper()).toLatin1().constData(), value.toUtf8());

    const ConnectionSettings settings = ConnectionSettings::load();
    QVERIFY(settings.problem);
    QCOMPARE(*settings.problem,
             QString(expected).replace(QStringLiteral("%1"), ConnectionSettings::settingsFilePath()));
    QVERIFY(!settings.problem->contains(QStringLiteral("Segredo-771")));
}

void TestConnectionSettings::serverListsForPostgres_data()
{
    QTest::addColumn<QString>("backend");
    QTest::addColumn<bool>("inFile");
    QTest::addColumn<QString>("server");
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("problem"); // empty: none; %1: the settings file's path
    QTest::addColumn<std::optional<int>>("onePort");
    QTest::addColumn<QList<int>>("ports");

    const std::optional<int> none;
    const QString listExpected =
        QStringLiteral("expected a port number from 1 to 65535, or one for each server separated by commas.");
    QTest::newRow("two servers, one port each") << "postgres" << false << "db1,db2"
                                                << "5432,5433" << QString() << none << QList<int>{5432, 5433};
    QTest::newRow("two servers, one port for all, file")
        << "postgres" << true << "db1, db2"
        << "5433" << QString() << std::optional<int>(5433) << QList<int>{};
    QTest::newRow("two servers, engine's port")
        << "postgres" << false << "db1,db2" << QString() << QString() << none << QList<int>{};
    QTest::newRow("three ports for two servers")
        << "postgres" << false << "db1,db2"
        << "5432,5433,5434"
        << "Setting CADASTRO_PORT (environment) lists 3 ports, but the server setting names 2 servers; give "
           "one port for each server, in the same order, or one port for all."
        << none << QList<int>{};
    QTest::newRow("two ports for the one server, file")
        << "postgres" << true << "db1"
        << "5432,5433"
        << "Setting port (settings file %1) lists 2 ports, but the server setting names 1 server; give one "
           "port for each server, in the same order, or one port for all."
        << none << QList<int>{};
    QTest::newRow("a bad port in the list")
        << "postgres" << false << "db1,db2"
        << "5432,x"
        << "Setting CADASTRO_PORT (environment) has the value '5432,x'; " + listExpected << none
        << QList<int>{};
    QTest::newRow("an empty port in the list")
        << "postgres" << false << "db1,db2"
        << "5432,"
        << "Setting CADASTRO_PORT (environment) has the value '5432,'; " + listExpected << none
        << QList<int>{};
    QTest::newRow("an empty server in the list")
        << "postgres" << false << "db1,,db2"
        << "5432"
        << "Setting CADASTRO_SERVER (environment) has the value 'db1,,db2'; expected server names separated "
           "by commas, none of them empty."
        << none << QList<int>{};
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

    qputenv("CADASTRO_BACKEND", backend.toUtf8());
    if (inFile) {
        writeSettingsFile("server=\"" + server.toUtf8() + "\"\nport=\"" + port.toUtf8() + "\"\n");
    } else {
        qputenv("CADASTRO_SERVER", server.toUtf8());
        qputenv("CADASTRO_PORT", port.toUtf8());
    }
    const ConnectionSettings settings = ConnectionSettings::load();
    QCOMPARE(settings.problem.value_or(QString()),
             QString(problem).replace(QStringLiteral("%1"), ConnectionSettings::settingsFilePath()));
    if (!problem.isEmpty())
        return;
    QCOMPARE(settings.port, onePort);
    QCOMPARE(settings.ports, ports);
}

void TestConnectionSettings::unreadableSettingsFileIsAProblem()
{
    writeSettingsFile("[General\nbackend=sqlite\n");
    const ConnectionSettings settings = ConnectionSettings::load();
    QVERIFY(settings.problem);
    QCOMPARE(*settings.problem, QStringLiteral("The settings file %1 is not in the settings file format "
                                               "(key=value lines).")
                                    .arg(ConnectionSettings::settingsFilePath()));
}

namespace
{

// What ConnectionSettings::load() writes to standard error.
QByteArray standardErrorOfLoad()
{
    QTemporaryFile capture;
    if (!capture.open())
        return "(cannot capture)";
    std::fflush(stderr);
    const int saved = ::dup(STDERR_FILENO);
    ::dup2(capture.handle(), STDERR_FILENO);
    ConnectionSettings::load();
    std::fflush(stderr);
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
    capture.seek(0);
    return capture.readAll();
}

} // namespace

void TestConnectionSettings::exposedPasswordFileIsWarnedAbout_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("permissions");
    QTest::addColumn<bool>("warned");
    const int ownerOnly = int(QFile::ReadOwner | QFile::WriteOwner);
    const int everyone = ownerOnly | int(QFile::ReadGroup | QFile::ReadOther);
    QTest::newRow("password, readable by others") << QByteArray("password=Segredo-771\n") << everyone << true;
    QTest::newRow("password, readable by the group")
        << QByteArray("password=Segredo-771\n") << (ownerOnly | int(QFile::ReadGroup)) << true;
    QTest::newRow("password, owner only") << QByteArray("password=Segredo-771\n") << ownerOnly << false;
    QTest::newRow("no password, readable by others") << QByteArray("backend=sqlite\n") << everyone << false;
}

void TestConnectionSettings::exposedPasswordFileIsWarnedAbout()
{
    QFETCH(QByteArray, content);
    QFETCH(int, permissions);
    QFETCH(bool, warned);
    writeSettingsFile(content);
    const QString path = ConnectionSettings::settingsFilePath();
    QVERIFY(QFile::setPermissions(path, QFile::Permissions(permissions)));
    const QByteArray written = standardErrorOfLoad();
    QCOMPARE(written.contains(QFile::encodeName(path)), warned);
    QCOMPARE(written.count('\n'), warned ? 1 : 0);
    QVERIFY(!written.contains("Segredo-771"));
}

void TestConnectionSettings::openingWithABadSettingFailsWithItsMessage()
{
    qputenv("CADASTRO_BACKEND", "oracle");
    qputenv("CADASTRO_PASSWORD", "Segredo-771");
    TADOConnection connection;
    connection.setConnectionString(buildConnectionString(connection.settings(), "bd_tavrelo_v2.0.0.9"));
    for (int attempt = 0; attempt < 2; ++attempt) { // each later attempt reports it again
        try {
            connection.Open();
            QFAIL("opened with an unusable backend setting");
        } catch (const EDatabaseError &error) {
            QCOMPARE(error.Message(), QStringLiteral("Setting CADASTRO_BACKEND (environment) has the value "
                                                     "'oracle'; expected odbc, sqlite or postgres."));
        }
        QVERIFY(!connection.Connected());
    }
}

void TestConnectionSettings::sqliteFileLivesInTheDataFolder()
{
    ConnectionSettings settings;
    QCOMPARE(settings.sqliteFileFor(QStringLiteral("bd_tavrelo_v2.0.0.9")),
             m_home->filePath(QStringLiteral("data/cadastro/bd_tavrelo_v2.0.0.9.sqlite")));
    qunsetenv("XDG_DATA_HOME");
    QCOMPARE(settings.sqliteFileFor(QStringLiteral("bd")),
             QDir::homePath() + QStringLiteral("/.local/share/cadastro/bd.sqlite"));
    settings.sqliteFile = m_home->filePath(QStringLiteral("chosen.sqlite"));
    QCOMPARE(settings.sqliteFileFor(QStringLiteral("bd")), settings.sqliteFile);
}

void TestConnectionSettings::newSqliteFileGetsTheRegisterTable()
{
    qputenv("CADASTRO_BACKEND", "sqlite");
    const QString path = m_home->filePath(QStringLiteral("data/cadastro/bd_tavrelo_v2.0.0.9.sqlite"));
    QVERIFY(!QFile::exists(path));
    {
        TADOConnection connection;
        connection.setConnectionString(registerString);
        connection.Open();
        QVERIFY(connection.Connected());
        QVERIFY(QFile::exists(path));

        QCOMPARE(rowsOn(connection, QStringLiteral("SELECT COUNT(*) AS n FROM CadastroCompanhiaAerea2"),
                        {QStringLiteral("n")}),
                 (QList<QStringList>{{QStringLiteral("0")}}));
        const QList<QStringList> columns = rowsOn(
            connection, QStringLiteral("SELECT name FROM pragma_table_info('CadastroCompanhiaAerea2')"),
            {QStringLiteral("name")});
        QCOMPARE(columns,
                 (QList<QStringList>{
                     {"id"}, {"codigo"}, {"cidadeSede"}, {"aeroportoSede"}, {"quantidadeDeAvioes"}}));
        // Like the server's table: an id is required and unique.
        const QString insert = QStringLiteral("INSERT INTO CadastroCompanhiaAerea2 (%1) VALUES (1)");
        QVERIFY_THROWS_EXCEPTION(EDatabaseError, execOn(connection, insert.arg(QStringLiteral("codigo"))));
        execOn(connection, insert.arg(QStringLiteral("id")));
        QVERIFY_THROWS_EXCEPTION(EDatabaseError, execOn(connection, insert.arg(QStringLiteral("id"))));
        QCOMPARE(rowsOn(connection, QStringLiteral("PRAGMA journal_mode"), {QStringLiteral("journal_mode")}),
                 (QList<QStringList>{{QStringLiteral("wal")}}));
    }
}

void TestConnectionSettings::existingSqliteFileIsKept()
{
    qputenv("CADASTRO_BACKEND", "sqlite");
    for (int run = 0; run < 2; ++run) {
        TADOConnection connection;
        connection.setConnectionString(registerString);
        connection.Open();
        execOn(connection,
               QStringLiteral("INSERT INTO CadastroCompanhiaAerea2 (id) VALUES (%1)").arg(run + 1));
        QCOMPARE(rowsOn(connection, QStringLiteral("SELECT COUNT(*) AS n FROM CadastroCompanhiaAerea2"),
                        {QStringLiteral("n")}),
                 (QList<QStringList>{{QString::number(run + 1)}}));
    }
}

void TestConnectionSettings::sqliteDatabaseNameCannotLeaveTheDataFolder()
{
    qputenv("CADASTRO_BACKEND", "sqlite");
    TADOConnection connection;
    connection.setConnectionString(
        buildConnectionString(connection.settings(), QStringLiteral("../../outside")));
    QVERIFY_THROWS_EXCEPTION(EDatabaseError, connection.Open());
    QVERIFY(!QFile::exists(m_home->filePath(QStringLiteral("outside.sqlite"))));
    QVERIFY(!connection.Connected());
}

QTEST_GUILESS_MAIN(TestConnectionSettings)
#include "tst_connection_settings.moc"
