// The login password never leaves the program: not on standard output or error, not in
// an error box, not in any file the program writes, on every backend, whether the
// connection succeeds or fails. Each case runs a real desk process (fault_desk session)
// with a distinctive password and searches everything it produced.

#include "FaultSupport.h"
#include "SqlScript.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <optional>

namespace
{

// Every password below holds this; finding it anywhere is a leak.
const QByteArray mark = "S3cret";
// The password the secret login is really given in preparePostgres; cases that use it with that
// login are expected to connect.
const QString plainPassword = QStringLiteral("S3cret-Pw-7781");
// Holds ";", "}", "=" and "{", which carry meaning inside a connection string; since it differs
// from the login's password, it also serves as the wrong password.
const QString oddPassword = QStringLiteral("S3cret;Pw}=x{");
const QString secretUser = QStringLiteral("cadastro_secret");
// On PostgreSQL this becomes a quoted database name; in the plain ODBC cases it is also the SQLite
// file created in the desk's working folder.
const QString registerDatabase = QStringLiteral("bd_tavrelo_v2.0.0.9");
// The three driver paths go into the private odbcinst.ini; only the SQLite one is checked for
// before an ODBC case runs.
const QString sqliteOdbcDriver = QStringLiteral("/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so");
const QString freeTdsDriver = QStringLiteral("/usr/lib/x86_64-linux-gnu/odbc/libtdsodbc.so");
const QString psqlOdbcDriver = QStringLiteral("/usr/lib/x86_64-linux-gnu/odbc/psqlodbcw.so");

// What one desk run left behind; status stays -1 when the desk was killed on its time-out or did
// not exit normally, so such a run fails the status check.
struct Outcome {
    QByteArray out;
    QByteArray err;
    int status = -1;
    // The contents filesBelow gives for the home folder, each searched for the mark.
    QList<QByteArray> files;
};

} // namespace

class Password : public QObject
{
    Q_OBJECT

private:
    Outcome runDesk(const QMap<QString, QString> &settings, QTemporaryDir &home);
    bool preparePostgres(QString &failure);

    // Empty when no private server could be set up; every PostgreSQL case then skips instead of
    // failing.
    std::optional<PrivatePostgres> m_server;

private slots:
    void initTestCase();
    void cleanupTestCase();
    void neverShownOrWritten_data();
    void neverShownOrWritten();
};

void Password::initTestCase()
{
    m_server.emplace();
    QString failure;
    // A missing or unusable server only narrows the run: the warning names both the server's
    // output and the setup failure.
    if (!m_server->started() || !preparePostgres(failure)) {
        qWarning("PostgreSQL cases left out: %s %s", qPrintable(m_server->lastOutput()), qPrintable(failure));
        m_server.reset();
    }
}

void Password::cleanupTestCase()
{
    m_server.reset();
}

// A login with the secret password and the register's database on the private server.
bool Password::preparePostgres(QString &failure)
{
    // One connection name is reused for both databases, which is why the handle is dropped before
    // removeDatabase on each pass.
    const QString name = QStringLiteral("password-setup");
    bool ok = true;
    // The order matters: the role and the database are made from "postgres" first, and only then
    // can the schema be loaded into the new database.
    for (const QString &database : {QStringLiteral("postgres"), registerDatabase}) {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
        db.setHostName(QStringLiteral("127.0.0.1"));
        db.setPort(m_server->port());
        db.setDatabaseName(database);
        db.setUserName(QStringLiteral("sa"));
        db.setPassword(QStringLiteral("vopu"));
        if (!db.open()) {
            failure = db.lastError().text();
            ok = false;
        } else {
            QSqlQuery query(db);
            // On the register's database the table is handed to the secret login so that its saves
            // are not refused for want of rights.
            const QStringList statements =
                database == QLatin1String("postgres")
                    ? QStringList{QStringLiteral("CREATE ROLE %1 LOGIN PASSWORD '%2'")
                                      .arg(secretUser, plainPassword),
                                  QStringLiteral("CREATE DATABASE \"%1\" OWNER %2")
                                      .arg(registerDatabase, secretUser)}
                    : sqlStatements(sqlScript(QStringLiteral("postgres/schema.sql")), SqlDialect::Postgres) +
                          QStringList{QStringLiteral("ALTER TABLE CadastroCompanhiaAerea2 OWNER TO %1")
                                          .arg(secretUser)};
            for (const QString &statement : statements)
                if (ok && !query.exec(statement)) {
                    failure = query.lastError().text();
                    ok = false;
                }
            db.close();
        }
        // The handle must be released before removeDatabase, or Qt would find the connection still
        // in use.
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(name);
        if (!ok)
            return false;
    }
    return true;
}

Outcome Password::runDesk(const QMap<QString, QString> &settings, QTemporaryDir &home)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Inherited CADASTRO_ settings are dropped so that only the case's own values reach the desk.
    for (const QString &key : env.keys())
        if (key.startsWith(QStringLiteral("CADASTRO_")))
            env.remove(key);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // Home, configuration, data, cache and runtime folders all point inside the temporary folder,
    // so any file the desk writes is among those searched for the mark.
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral("cache")));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.filePath(QStringLiteral("runtime")));
    QDir().mkpath(home.filePath(QStringLiteral("runtime")));
    // Qt expects the runtime folder to be readable and writable by its owner alone.
    QFile::setPermissions(home.filePath(QStringLiteral("runtime")),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // ODBC: the register's driver name mapped onto SQLite's ODBC driver, in a private list.
    QFile ini(home.filePath(QStringLiteral("odbcinst.ini")));
    if (ini.open(QIODevice::WriteOnly)) {
        // The driver names the desk asks for, including the register's own "SQL Server Native
        // Client 11.0", are mapped onto the local driver files.
        ini.write("[SQL Server Native Client 11.0]\nDriver=" + sqliteOdbcDriver.toUtf8() +
                  "\n[FreeTDS]\nDriver=" + freeTdsDriver.toUtf8() +
                  "\n[PostgreSQL]\nDriver=" + psqlOdbcDriver.toUtf8() + "\n");
        ini.close();
    }
    // An empty odbc.ini, so no data source from the machine is seen.
    QFile(home.filePath(QStringLiteral("odbc.ini"))).open(QIODevice::WriteOnly);
    env.insert(QStringLiteral("ODBCSYSINI"), home.path());
    env.insert(QStringLiteral("ODBCINSTINI"), QStringLiteral("odbcinst.ini"));
    env.insert(QStringLiteral("ODBCINI"), home.filePath(QStringLiteral("odbc.ini")));
    // The case's settings go in last and so win over anything set above.
    for (auto it = settings.begin(); it != settings.end(); ++it)
        env.insert(it.key(), it.value());

    QProcess desk;
    desk.setProcessEnvironment(env);
    desk.setWorkingDirectory(home.path());
    desk.start(QStringLiteral(FAULT_DESK_PATH), {QStringLiteral("session")});
    Outcome outcome;
    // Bounded by the drivers' own login time-out (15 s) and more: a hang fails the case.
    if (!desk.waitForFinished(90000)) {
        desk.kill();
        desk.waitForFinished();
    } else if (desk.exitStatus() == QProcess::NormalExit) {
        outcome.status = desk.exitCode();
    }
    // Output is read even after a kill, so the leak search still covers what was printed.
    outcome.out = desk.readAllStandardOutput();
    outcome.err = desk.readAllStandardError();
    // Files are gathered only after the desk has ended, so nothing it wrote late is missed.
    outcome.files = filesBelow(home.path());
    return outcome;
}

void Password::neverShownOrWritten_data()
{
    QTest::addColumn<QString>("backend");
    // Each entry is "NAME=value", split at its first "=" in neverShownOrWritten.
    QTest::addColumn<QStringList>("settings"); // name=value pairs
    // Chooses which outcome is checked: a success notice and no error, or at least two errors and
    // no notice.
    QTest::addColumn<bool>("connects");

    const QString pg = QStringLiteral("postgres");
    QTest::newRow("sqlite") << "sqlite" << QStringList{"CADASTRO_PASSWORD=" + plainPassword} << true;
    QTest::newRow("sqlite unusable file") << "sqlite"
                                          << QStringList{"CADASTRO_PASSWORD=" + plainPassword,
                                                         "CADASTRO_SQLITE_FILE=/proc/cadastro/none.sqlite"}
                                          << false;
    QTest::newRow("postgres login") << pg
                                    << QStringList{"CADASTRO_USER=" + secretUser,
                                                   "CADASTRO_PASSWORD=" + plainPassword}
                                    << true;
    QTest::newRow("postgres wrong password")
        << pg << QStringList{"CADASTRO_USER=" + secretUser, "CADASTRO_PASSWORD=" + oddPassword} << false;
    QTest::newRow("postgres unknown login")
        << pg << QStringList{"CADASTRO_USER=nobody_here", "CADASTRO_PASSWORD=" + plainPassword} << false;
    // Port 1 has nothing listening, so the login fails before any password check.
    QTest::newRow("postgres nothing listening")
        << pg << QStringList{"CADASTRO_PASSWORD=" + plainPassword, "CADASTRO_PORT=1"} << false;
    QTest::newRow("odbc") << "odbc" << QStringList{"CADASTRO_PASSWORD=" + plainPassword} << true;
    // SQLite ODBC reads no braces: a password with ";" is refused before anything is sent.
    QTest::newRow("odbc odd password") << "odbc" << QStringList{"CADASTRO_PASSWORD=" + oddPassword} << false;
    QTest::newRow("odbc unknown driver")
        << "odbc" << QStringList{"CADASTRO_PASSWORD=" + oddPassword, "CADASTRO_ODBC_DRIVER=No Such Driver 9"}
        << false;
    // "odbc-postgres" is a marker: it runs as the odbc backend but also gets the private server's
    // address and port.
    QTest::newRow("odbc to postgres, wrong password")
        << "odbc-postgres"
        << QStringList{"CADASTRO_USER=" + secretUser, "CADASTRO_PASSWORD=" + oddPassword,
                       "CADASTRO_ODBC_DRIVER=PostgreSQL"}
        << false;
    QTest::newRow("odbc unreachable server") << "odbc"
                                             << QStringList{"CADASTRO_PASSWORD=" + plainPassword,
                                                            "CADASTRO_ODBC_DRIVER=FreeTDS", "CADASTRO_PORT=1"}
                                             << false;
}

void Password::neverShownOrWritten()
{
    QFETCH(QString, backend);
    QFETCH(QStringList, settings);
    QFETCH(bool, connects);

    const bool overOdbcToPostgres = backend == QLatin1String("odbc-postgres");
    if (overOdbcToPostgres)
        backend = QStringLiteral("odbc");
    // The ODBC-to-PostgreSQL case needs the private server as well.
    if ((backend == QLatin1String("postgres") || overOdbcToPostgres) && !m_server)
        QSKIP("no private PostgreSQL server");
    // Every case run as odbc skips without SQLite's ODBC driver, those naming FreeTDS or
    // PostgreSQL too.
    if (backend == QLatin1String("odbc") && !QFile::exists(sqliteOdbcDriver))
        QSKIP("SQLite's ODBC driver is not installed");

    QMap<QString, QString> values{{QStringLiteral("CADASTRO_BACKEND"), backend}};
    if (backend == QLatin1String("postgres") || overOdbcToPostgres) {
        values.insert(QStringLiteral("CADASTRO_SERVER"), QStringLiteral("127.0.0.1"));
        values.insert(QStringLiteral("CADASTRO_PORT"), QString::number(m_server->port()));
    }
    for (const QString &pair : settings)
        values.insert(pair.section(u'=', 0, 0), pair.section(u'=', 1));

    QTemporaryDir home;
    // Only the cases that run against SQLite's ODBC driver need the register file; the
    // ODBC-to-PostgreSQL case uses the server's database.
    if (backend == QLatin1String("odbc") && !overOdbcToPostgres) {
        // SQLite's ODBC driver opens the database named in the connection string, in the
        // working folder: give it the register table.
        {
            // The inner block ends the handle's life before removeDatabase is called.
            QSqlDatabase file =
                QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("odbc-file"));
            file.setDatabaseName(home.filePath(registerDatabase));
            QVERIFY(file.open());
            QSqlQuery query(file);
            const QString schema = sqlScript(QStringLiteral("sqlite/schema.sql"));
            for (const QString &statement : sqlStatements(schema, SqlDialect::Sqlite))
                QVERIFY2(query.exec(statement), qPrintable(query.lastError().text()));
            file.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("odbc-file"));
    }
    const Outcome outcome = runDesk(values, home);
    const QString shown = QString::fromUtf8(outcome.out);
    // Exit status 0 is required even where the login fails: the desk is expected to report the
    // failure and end normally.
    QCOMPARE(outcome.status, 0);
    // Both passwords contain the mark, so either one showing up anywhere fails the case.
    QVERIFY2(!outcome.out.contains(mark), outcome.out.constData());
    QVERIFY2(!outcome.err.contains(mark), outcome.err.constData());
    for (const QByteArray &file : outcome.files)
        QVERIFY2(!file.contains(mark), file.left(2000).constData());
    if (connects) {
        QVERIFY2(shown.contains(QStringLiteral("notice: Registro salvo com sucesso!")), qPrintable(shown));
        QVERIFY2(!shown.contains(QStringLiteral("error: ")), qPrintable(shown));
    } else {
        // The failure is shown (at start-up and again on "&Novo"), with a message of its own.
        QVERIFY2(shown.count(QStringLiteral("error: ")) >= 2, qPrintable(shown));
        QVERIFY2(!shown.contains(QStringLiteral("notice: ")), qPrintable(shown));
    }
}

QTEST_GUILESS_MAIN(Password)
#include "test_password.moc"
