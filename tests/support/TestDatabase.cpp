// A fresh register database on a real engine for each test.

#include "TestDatabase.h"

#include "ConnectionString.h"
#include "Exceptions.h"
#include "SqlScript.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <atomic>

namespace
{

// One name serves every backend: the SQLite file name (with ".sqlite" for sqlite, bare for odbc)
// and the PostgreSQL database that all test programs share.
const QString registerDatabaseName = QStringLiteral("bd_tavrelo_v2.0.0.9");
// The table that count() and rows() query, and that the PostgreSQL set-up drops before the schema
// script makes it again.
const QString registerTable = QStringLiteral("CadastroCompanhiaAerea2");
// Its existence is checked before the private driver list names it, so a missing package stops
// set-up with a clear message.
const QString sqliteOdbcDriver = QStringLiteral("/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so");

QString nextCheckConnectionName()
{
    // Shared by the whole process and atomic, so each TestDatabase gets its own Qt connection name
    // even when two live at once: the first is "cadastro-test-check-1", the next
    // "cadastro-test-check-2".
    static std::atomic<int> counter{0};
    return QStringLiteral("cadastro-test-check-%1").arg(++counter);
}

void failSetUp(const QString &message)
{
    // Every set-up failure is thrown as the register's own database exception, so a test sees it
    // as it would see a failure of the program.
    throw EDatabaseError(QStringLiteral("Test database: ") + message);
}

// unixODBC reads its driver list from ODBCSYSINI; this private one maps the register's
// driver name onto SQLite's ODBC driver. Made once per process, before the first ODBC use.
void registerPrivateOdbcDriver()
{
    // Static, so the folder and the files the environment points at last until the process ends.
    static QTemporaryDir folder;
    static bool registered = false;
    // If a check below throws, registered stays false and the next TestDatabase tries again.
    if (registered)
        return;
    if (!QFileInfo::exists(sqliteOdbcDriver))
        failSetUp(QStringLiteral("SQLite's ODBC driver %1 is not installed (libsqliteodbc).")
                      .arg(sqliteOdbcDriver));
    QFile ini(folder.filePath(QStringLiteral("odbcinst.ini")));
    if (!ini.open(QIODevice::WriteOnly | QIODevice::Text))
        failSetUp(QStringLiteral("cannot write %1.").arg(ini.fileName()));
    // unixODBC finds a driver by this section name, so the register's connection string loads
    // SQLite's driver without any change.
    ini.write("[SQL Server Native Client 11.0]\n"
              "Description=SQLite3 ODBC driver under the register's driver name\n"
              "Driver=" +
              sqliteOdbcDriver.toUtf8() + "\n");
    ini.close();
    // An empty data source list in the same private folder that ODBCINI names below.
    QFile(folder.filePath(QStringLiteral("odbc.ini"))).open(QIODevice::WriteOnly);
    qputenv("ODBCSYSINI", QFile::encodeName(folder.path()));
    qputenv("ODBCINSTINI", "odbcinst.ini");
    qputenv("ODBCINI", QFile::encodeName(folder.filePath(QStringLiteral("odbc.ini"))));
    registered = true;
}

int postgresPort()
{
    bool ok = false;
    // ok stays false when the variable is unset or not a number, so both cases stop set-up here
    // instead of connecting to port 0.
    const int port = qEnvironmentVariableIntValue("CADASTRO_TEST_PG_PORT", &ok);
    if (!ok)
        failSetUp(QStringLiteral("CADASTRO_TEST_PG_PORT is not set; start the test server with "
                                 "scripts/pg-test-server.sh start (scripts/test.sh does)."));
    return port;
}

// PostgreSQL: every test program logs in as its own role, whose schema of the same name
// holds its register table inside the register's own database. The default search path
// ("$user", public) makes the unqualified table name resolve to that schema, so the real
// forms reach their own table with the real database name and no setting of their own.
QString postgresRoleName()
{
    // Example: a program file "test_translations" gives "cadastro_test_test_translations";
    // "Test-DB" becomes "test_db" after lowering and replacing every character outside [a-z0-9_].
    QString program = QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName().toLower();
    program.replace(QRegularExpression(QStringLiteral("[^a-z0-9_]")), QStringLiteral("_"));
    // The process id is used only when nothing of the name is left, so the role still gets a name
    // of its own.
    if (program.isEmpty())
        program = QString::number(QCoreApplication::applicationPid());
    // The 14-character prefix plus at most 40 characters keeps the role name within PostgreSQL's
    // 63-byte identifier limit.
    return QStringLiteral("cadastro_test_") + program.left(40);
}

QSqlDatabase openPostgres(const QString &connectionName, const QString &database, const QString &user)
{
    // Registered under the caller's name; the constructor later fetches this same open connection
    // by that name.
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), connectionName);
    db.setHostName(QStringLiteral("127.0.0.1"));
    db.setPort(postgresPort());
    db.setDatabaseName(database);
    db.setUserName(user);
    // The defaults' password serves both the maintainer and the test role, since preparePostgres
    // creates the role with it.
    db.setPassword(ConnectionSettings().password);
    if (!db.open())
        failSetUp(QStringLiteral("cannot reach the PostgreSQL test server: ") + db.lastError().text());
    QSqlQuery(db).exec(QStringLiteral("SET client_min_messages = warning")); // no "skipping" notices
    return db;
}

void execAsMaintainer(const QString &database, const QStringList &statements, bool ignoreFailures)
{
    // A fixed connection name works because the connection is removed again before the function
    // returns.
    const QString name = QStringLiteral("cadastro-test-maintenance");
    {
        // The default user of ConnectionSettings acts as the maintainer that creates the database,
        // the role and the schema.
        QSqlDatabase db = openPostgres(name, database, ConnectionSettings().user);
        QSqlQuery query(db);
        for (const QString &statement : statements)
            if (!query.exec(statement) && !ignoreFailures)
                failSetUp(query.lastError().text() + QStringLiteral(" in: ") + statement);
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
}

// Makes the register's database (shared by the test programs) and this program's role
// and schema afresh, once per process and server (a test may start servers of its own).
void preparePostgres()
{
    // Keyed by the port's text, so a test that points CADASTRO_TEST_PG_PORT at a server of its own
    // gets that server prepared as well.
    static QSet<QString> prepared;
    const QString server = qEnvironmentVariable("CADASTRO_TEST_PG_PORT");
    if (prepared.contains(server))
        return;
    // Programs run in parallel: a concurrent CREATE DATABASE may fail; it exists then.
    execAsMaintainer(QStringLiteral("postgres"),
                     {QStringLiteral("CREATE DATABASE \"%1\" ENCODING 'UTF8' TEMPLATE template0")
                          .arg(registerDatabaseName)},
                     true);
    const QString role = postgresRoleName();
    // The schema goes first with CASCADE, taking an earlier run's table with it; the DO block
    // creates the role only when it is missing, swallowing duplicate_object; then the schema is
    // made anew, owned by the role.
    execAsMaintainer(registerDatabaseName,
                     {QStringLiteral("DROP SCHEMA IF EXISTS %1 CASCADE").arg(role),
                      QStringLiteral("DO $$ BEGIN CREATE ROLE %1 LOGIN PASSWORD '%2'; "
                                     "EXCEPTION WHEN duplicate_object THEN NULL; END $$")
                          .arg(role, ConnectionSettings().password),
                      QStringLiteral("CREATE SCHEMA %1 AUTHORIZATION %1").arg(role)},
                     false);
    // Recorded only after every statement succeeded, so a failed preparation is tried again by the
    // next TestDatabase.
    prepared.insert(server);
}

QString cellText(const QVariant &value)
{
    // Null shows as "<null>" so rows() can tell it from an empty string.
    return value.isNull() ? QStringLiteral("<null>") : value.toString();
}

} // namespace

TestDatabase::TestDatabase(bool withSamples) : m_checkConnection(nextCheckConnectionName())
{
    // QTemporaryDir makes its folder when constructed; an invalid one means the folder could not
    // be made.
    if (!m_dir.isValid())
        failSetUp(QStringLiteral("cannot make a temporary folder."));
    switch (backend()) {
    case Backend::Sqlite:
        m_databaseName = registerDatabaseName;
        QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_checkConnection)
            .setDatabaseName(m_dir.filePath(m_databaseName + QStringLiteral(".sqlite")));
        break;
    case Backend::Odbc:
        registerPrivateOdbcDriver();
        m_databaseName = registerDatabaseName;
        // Saved so the destructor can restore it; only odbc sets it, and the destructor acts only
        // when it is non-empty.
        m_previousWorkingDirectory = QDir::currentPath();
        // The ODBC connection reaches its file by the database name inside the working directory,
        // so that directory must be the temporary folder; the check connection uses the full path
        // to the same file.
        QDir::setCurrent(m_dir.path());
        QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_checkConnection)
            .setDatabaseName(m_dir.filePath(m_databaseName));
        break;
    case Backend::Postgres:
        preparePostgres();
        m_databaseName = registerDatabaseName;
        // Opened at once as the test role, so the table lands in the role's schema; the returned
        // handle is dropped and the connection is fetched by name below.
        openPostgres(m_checkConnection, m_databaseName, postgresRoleName());
        break;
    }
    // false only looks the connection up: SQLite's is opened just below, PostgreSQL's is already
    // open.
    QSqlDatabase db = QSqlDatabase::database(m_checkConnection, false);
    if (backend() != Backend::Postgres) {
        // Lets the check connection wait up to 10 seconds for a lock that the program's connection
        // holds, instead of failing at once with a busy error.
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=10000"));
        if (!db.open())
            failSetUp(db.lastError().text());
    } else {
        // DROP TABLE needs a lock that another connection's open transaction may hold; this waits
        // up to 20 seconds for it before failing.
        exec(QStringLiteral("SET lock_timeout = '20s'"));
        // The schema is remade only once per process, so each instance drops the previous
        // instance's table here; SQLite starts from a new file and needs no drop.
        exec(QStringLiteral("DROP TABLE IF EXISTS ") + registerTable);
    }
    exec(schemaScript());
    if (withSamples)
        exec(sqlScript(backend() == Backend::Postgres ? QStringLiteral("postgres/samples.sql")
                                                      : QStringLiteral("sqlite/samples.sql")));
}

TestDatabase::~TestDatabase()
{
    {
        QSqlDatabase db = QSqlDatabase::database(m_checkConnection, false);
        db.close();
    }
    // No handle to the connection is left after the block above, so Qt removes it without a
    // warning.
    QSqlDatabase::removeDatabase(m_checkConnection);
    // Puts back the folder that odbc left, before m_dir, the working directory until now, is
    // deleted with the object.
    if (!m_previousWorkingDirectory.isEmpty())
        QDir::setCurrent(m_previousWorkingDirectory);
}

// The register table as the backend's own tools make it (SQLite's ODBC driver uses the
// SQLite schema).
QString TestDatabase::schemaScript()
{
    // The switch names every Backend so the compiler can warn when one is added; odbc and sqlite
    // both reach the SQLite script.
    switch (backend()) {
    case Backend::Postgres:
        return sqlScript(QStringLiteral("postgres/schema.sql"));
    case Backend::Odbc:
    case Backend::Sqlite:
        break;
    }
    return sqlScript(QStringLiteral("sqlite/schema.sql"));
}

Backend TestDatabase::backend()
{
    const QString name = backendName();
    // Example: CADASTRO_TEST_BACKEND=" Postgres " is trimmed and lowered to "postgres" by
    // backendName().
    if (name == QLatin1String("postgres"))
        return Backend::Postgres;
    if (name == QLatin1String("odbc"))
        return Backend::Odbc;
    if (name != QLatin1String("sqlite"))
        qFatal("CADASTRO_TEST_BACKEND must be sqlite, postgres or odbc");
    return Backend::Sqlite;
}

QString TestDatabase::backendName()
{
    const QString name = qEnvironmentVariable("CADASTRO_TEST_BACKEND").trimmed().toLower();
    // An unset or blank variable means sqlite.
    return name.isEmpty() ? QStringLiteral("sqlite") : name;
}

ConnectionSettings TestDatabase::settings() const
{
    ConnectionSettings settings; // the register's defaults: server, login, driver name
    // ODBC keeps the defaults' server and driver name and relies on the working directory the
    // constructor set.
    settings.backend = backend();
    if (settings.backend == Backend::Sqlite)
        settings.sqliteFile = m_dir.filePath(m_databaseName + QStringLiteral(".sqlite"));
    if (settings.backend == Backend::Postgres) {
        // Port and user change only for PostgreSQL; the password stays the defaults' one that the
        // role was created with.
        settings.port = postgresPort();
        settings.user = postgresRoleName();
    }
    return settings;
}

QString TestDatabase::databaseName() const
{
    return m_databaseName;
}

void TestDatabase::exportToEnvironment() const
{
    const ConnectionSettings s = settings();
    // Indexed by Backend's integer value, so this order must follow the order in which the enum
    // declares its values.
    const char *backendNames[] = {"odbc", "sqlite", "postgres"};
    qputenv("CADASTRO_BACKEND", backendNames[static_cast<int>(s.backend)]);
    qputenv("CADASTRO_SERVER", s.server.toUtf8());
    qputenv("CADASTRO_USER", s.user.toUtf8());
    qputenv("CADASTRO_PASSWORD", s.password.toUtf8());
    qputenv("CADASTRO_ODBC_DRIVER", s.odbcDriver.toUtf8());
    // A port or SQLite file left by an earlier test is unset, so it cannot steer this one.
    if (s.port)
        qputenv("CADASTRO_PORT", QByteArray::number(*s.port));
    else
        qunsetenv("CADASTRO_PORT");
    if (!s.sqliteFile.isEmpty())
        qputenv("CADASTRO_SQLITE_FILE", QFile::encodeName(s.sqliteFile));
    else
        qunsetenv("CADASTRO_SQLITE_FILE");
    // No settings file of the user's or of the machine's can steer the program under test,
    // and the state it keeps (the grid's widths) stays with the test.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_dir.filePath(QStringLiteral("config"))));
    qputenv("XDG_STATE_HOME", QFile::encodeName(m_dir.filePath(QStringLiteral("state"))));
    // Points at a folder inside the temporary directory that this code never creates, so no
    // system-wide settings file is found.
    qputenv("XDG_CONFIG_DIRS", QFile::encodeName(m_dir.filePath(QStringLiteral("xdg"))));
}

std::unique_ptr<TADOConnection> TestDatabase::connect() const
{
    // settings() is computed again for the connection string; both calls yield the same values for
    // this object.
    auto connection = std::make_unique<TADOConnection>(settings());
    connection->LoginPrompt = false;
    connection->setConnectionString(buildConnectionString(settings(), m_databaseName));
    connection->Open();
    return connection;
}

void TestDatabase::exec(const QString &sql) const
{
    // false: the connection is used as the constructor left it, open.
    QSqlQuery query(QSqlDatabase::database(m_checkConnection, false));
    // The check connection reaches PostgreSQL's server, or the SQLite file (odbc too).
    const SqlDialect dialect = backend() == Backend::Postgres ? SqlDialect::Postgres : SqlDialect::Sqlite;
    // The script is split into single statements for the dialect, since one QSqlQuery::exec runs
    // one statement; the first that fails throws with its own text.
    for (const QString &statement : sqlStatements(sql, dialect))
        if (!query.exec(statement))
            failSetUp(query.lastError().text() + QStringLiteral(" in: ") + statement);
}

int TestDatabase::count(const QString &where) const
{
    QSqlQuery query(QSqlDatabase::database(m_checkConnection, false));
    QString sql = QStringLiteral("SELECT COUNT(*) FROM ") + registerTable;
    // where goes in as SQL text; an empty one counts every row.
    if (!where.isEmpty())
        sql += QStringLiteral(" WHERE ") + where;
    // A query that runs but yields no row is treated as a failure as well.
    if (!query.exec(sql) || !query.next())
        failSetUp(query.lastError().text() + QStringLiteral(" in: ") + sql);
    return query.value(0).toInt();
}

QStringList TestDatabase::rows() const
{
    QSqlQuery query(QSqlDatabase::database(m_checkConnection, false));
    const QString sql =
        QStringLiteral("SELECT id, codigo, cidadeSede, aeroportoSede, quantidadeDeAvioes FROM ") +
        registerTable + QStringLiteral(" ORDER BY id");
    if (!query.exec(sql))
        failSetUp(query.lastError().text() + QStringLiteral(" in: ") + sql);
    QStringList result;
    while (query.next()) {
        QStringList cells;
        // Five matches the select list; a row with id 1 and no aeroportoSede reads with "<null>"
        // in its fourth cell.
        for (int column = 0; column < 5; ++column)
            cells << cellText(query.value(column));
        result << cells.join(QLatin1Char('|'));
    }
    return result;
}

QSqlDatabase TestDatabase::checkDatabase() const
{
    // Unlike exec, count and rows, this uses database()'s default of opening the connection when
    // it is closed.
    return QSqlDatabase::database(m_checkConnection);
}

QString openOutcome(const ConnectionSettings &settings, const QString &database)
{
    TADOConnection connection(settings);
    connection.setConnectionString(buildConnectionString(settings, database));
    try {
        connection.Open();
    } catch (const EDatabaseError &error) {
        // A failure that still leaves the connection connected is reported apart, so a test can
        // tell that state from a plain failure.
        if (connection.Connected())
            return QStringLiteral("<connected after a failure>");
        // Only EDatabaseError turns into text; any other exception leaves this function.
        return error.Message();
    }
    return QStringLiteral("<opened>");
}

qint64 execOn(TADOConnection &connection, const QString &sql, const QVariantList &values)
{
    return connection.Execute(sql, values);
}

QList<QStringList> rowsOn(TADOConnection &connection, const QString &sql, const QStringList &columns,
                          const QVariantList &values)
{
    LoadRequest request{sql, values, {}};
    // Every column is requested as a string, so each value can be read back as text.
    for (const QString &column : columns)
        request.columns.push_back({column, TFieldType::String});
    const RowSnapshot rows = connection.Load(request);
    QList<QStringList> texts;
    for (int r = 0; r < rows.rowCount(); ++r) {
        QStringList row;
        for (int c = 0; c < rows.columnCount(); ++c)
            row << rows.textValue(r, c);
        texts << row;
    }
    return texts;
}
