// The database connection over Qt SQL: QODBC with the connection string, QSQLITE on the
// register's file, or QPSQL.

#include "ADOConnection.h"

#include "ConnectionHint.h"
#include "ConnectionString.h"
#include "DriverHandle.h"
#include "Exceptions.h"
#include "LibPq.h"
#include "RowWriter.h"
#include "ServerList.h"
#include "SqlScript.h"
#include "SqliteCollation.h"
#include "StatementInterrupter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <algorithm>
#include <atomic>
#include <iterator>
#include <limits>

namespace
{

const QString hiddenPassword = QStringLiteral("********");
constexpr int loginTimeoutSeconds = 15;

QString nextQtConnectionName()
{
    static std::atomic<int> counter{0};
    return QStringLiteral("cadastro-connection-%1").arg(++counter);
}

// A message that reaches the user never carries the password, even if a driver echoes it.
QString withoutPassword(QString message, const QString &password)
{
    if (password.isEmpty())
        return message;
    message.replace(odbcAttributeValue(password), hiddenPassword);
    return message.replace(password, hiddenPassword);
}

QString openFailureText(const QSqlError &error)
{
    QString text = error.databaseText().trimmed();
    if (text.isEmpty())
        text = error.driverText().trimmed();
    if (text.isEmpty())
        text = error.text().trimmed();
    return text;
}

const char *qtDriverName(Backend backend)
{
    switch (backend) {
    case Backend::Sqlite:
        return "QSQLITE";
    case Backend::Postgres:
        return "QPSQL";
    case Backend::Odbc:
        break;
    }
    return "QODBC";
}

// The file name part of a database name: nothing that could leave the data folder.
void checkSqliteDatabaseName(const QString &name)
{
    if (name.isEmpty())
        throw EDatabaseError(QStringLiteral("The connection string names no database."));
    if (name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')) || name == QLatin1String(".") ||
        name == QLatin1String(".."))
        throw EDatabaseError(
            QStringLiteral("The database name '%1' cannot be used as a file name.").arg(name));
}

// The register's connection string for the driver manager, with the login added as UID
// and PWD, the entries that ODBC drivers read (the register's own entries stay as they are).
void configureOdbc(QSqlDatabase &db, const ConnectionSettings &settings, const QString &connectionString)
{
    QString text = connectionString;
    if (!text.isEmpty() && !text.endsWith(QLatin1Char(';')))
        text += QLatin1Char(';');
    text += QStringLiteral("UID=") + odbcAttributeValue(settings.user) + QStringLiteral(";PWD=") +
            odbcAttributeValue(settings.password) + QLatin1Char(';');
    db.setDatabaseName(text);
    db.setConnectOptions(QStringLiteral("SQL_ATTR_LOGIN_TIMEOUT=%1").arg(loginTimeoutSeconds));
}

// A value as libpq's connection string takes it: in single quotes, with "\" and "'"
// escaped by a backslash.
QString libpqValue(QString value)
{
    value.replace(QLatin1Char('\\'), QStringLiteral("\\\\"))
        .replace(QLatin1Char('\''), QStringLiteral("\\'"));
    return QLatin1Char('\'') + value + QLatin1Char('\'');
}

// libpq's options for the link: the login time-out, the servers (a writable one among
// them, each host's port) and the TLS settings, which every
// statement on the connection shares (Qt's driver and the row loader use the one PGconn).
// A TLS setting left empty is not passed, so libpq's own default (and PGSSLMODE...) holds.
QString postgresConnectOptions(const ConnectionSettings &settings)
{
    QStringList options{QStringLiteral("connect_timeout=%1").arg(loginTimeoutSeconds),
                        postgresServerOptions(settings)};
    if (!settings.sslMode.isEmpty())
        options << QStringLiteral("sslmode=") + libpqValue(settings.sslMode);
    if (!settings.sslRootCert.isEmpty())
        options << QStringLiteral("sslrootcert=") + libpqValue(settings.sslRootCert);
    return options.join(QLatin1Char(';'));
}

void configurePostgres(QSqlDatabase &db, const ConnectionSettings &settings, const QString &databaseName)
{
    db.setHostName(serverHosts(settings.server).join(QLatin1Char(',')));
    db.setPort(settings.ports.isEmpty() ? settings.port.value_or(-1) : -1); // a list goes in the options
    db.setDatabaseName(databaseName);
    db.setUserName(settings.user);
    db.setPassword(settings.password);
    db.setConnectOptions(postgresConnectOptions(settings));
}

QString sqlitePath(const ConnectionSettings &settings, const QString &databaseName)
{
    if (settings.sqliteFile.isEmpty())
        checkSqliteDatabaseName(databaseName);
    return settings.sqliteFileFor(databaseName);
}

// Whether the file's header marks it as a database in write-ahead-log mode (bytes 18 and
// 19, the format versions for writing and reading, are 2). The mode is kept in the file,
// so such a file needs no PRAGMA journal_mode=WAL, which would read its schema before the
// register is first opened.
bool sqliteFileUsesWal(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray header = file.read(20);
    return header.size() == 20 && header.startsWith("SQLite format 3") && header.at(18) == 2 &&
           header.at(19) == 2;
}

void removeSqliteFiles(const QString &path)
{
    for (const char *suffix : {"", "-wal", "-shm", "-journal"})
        QFile::remove(path + QLatin1String(suffix));
}

// Qt names the handle's type after libpq's struct behind the PGconn typedef.
PGconn *postgresHandle(const QSqlDatabase &database)
{
    return static_cast<PGconn *>(nativeHandle(database, {"PGconn*", "pg_conn*"}));
}

} // namespace

TADOConnection::TADOConnection(QObject *owner) : TADOConnection(ConnectionSettings::load(), owner) {}

TADOConnection::TADOConnection(const ConnectionSettings &settings, QObject *owner)
    : QObject(owner), m_settings(settings), m_qtName(nextQtConnectionName())
{
}

TADOConnection::~TADOConnection()
{
    closeDatabase();
    if (QSqlDatabase::contains(m_qtName))
        QSqlDatabase::removeDatabase(m_qtName);
}

void TADOConnection::setConnectionString(const QString &text)
{
    closeDatabase();
    m_connectionString = text;
}

bool TADOConnection::Connected() const
{
    return !m_broken && QSqlDatabase::contains(m_qtName) && database().isOpen();
}

void TADOConnection::setConnected(bool on)
{
    if (!on) {
        closeDatabase();
        return;
    }
    if (Connected())
        return;
    closeDatabase();
    openDatabase();
}

void TADOConnection::ensureOpen()
{
    setConnected(true);
}

std::chrono::milliseconds TADOConnection::commandTimeout() const
{
    return std::chrono::seconds(m_settings.commandTimeoutSeconds);
}

QString TADOConnection::timeoutMessage(int seconds)
{
    return seconds == 1 ? QStringLiteral("The server did not answer within 1 second.")
                        : QStringLiteral("The server did not answer within %1 seconds.").arg(seconds);
}

std::unique_ptr<StatementInterrupter> TADOConnection::interrupter(const QSqlDatabase &db) const
{
    switch (m_settings.backend) {
    case Backend::Postgres:
        return postgresInterrupter(db);
    case Backend::Sqlite:
        return sqliteInterrupter(db);
    case Backend::Odbc:
        break;
    }
    return socketInterrupter(m_sockets);
}

StatementRunner::Outcome TADOConnection::runWithDeadline(const QSqlDatabase &db,
                                                         const std::function<void()> &work)
{
    const std::unique_ptr<StatementInterrupter> stopper = interrupter(db);
    return m_runner.run(work, commandTimeout(), [&] { stopper->interrupt(); });
}

void TADOConnection::execute(const std::function<void(const QSqlDatabase &)> &work)
{
    ensureOpen();
    const QSqlDatabase db = database();
    const StatementRunner::Outcome outcome = runWithDeadline(db, [&] { work(db); });
    if (outcome.interrupted)
        closeDatabase(); // its socket is shut: the next command reconnects
    if (!outcome.failure)
        return;
    try {
        std::rethrow_exception(outcome.failure);
    } catch (const ECommitFailed &failed) {
        // The server's refusal is an answer (the write was rolled back); no answer at all
        // leaves the outcome unknown.
        if (outcome.timedOut || !linkAlive()) {
            closeDatabase();
            throw EDatabaseError(failed.unconfirmed());
        }
        throw EDatabaseError(failed.Message());
    } catch (const ERowNotLocated &) {
        throw; // answered: the link is fine
    } catch (const ELoadRefused &) {
        throw;
    } catch (const EDatabaseError &) {
        if (outcome.timedOut) {
            closeDatabase();
            throw EDatabaseError(timeoutMessage(m_settings.commandTimeoutSeconds));
        }
        if (!linkAlive())
            m_broken = true;
        throw;
    }
}

bool TADOConnection::linkAlive()
{
    if (!Connected())
        return false;
    QSqlDatabase db = database();
    switch (m_settings.backend) {
    case Backend::Sqlite:
        return true; // an embedded file has no link to lose
    case Backend::Postgres: {
        PGconn *handle = postgresHandle(db);
        const LibPq *pq = libPq();
        return handle != nullptr && pq != nullptr && pq->status(handle) == CONNECTION_OK &&
               pq->transactionStatus(handle) != PQTRANS_UNKNOWN;
    }
    case Backend::Odbc:
        break;
    }
    bool answered = false;
    const StatementRunner::Outcome outcome =
        runWithDeadline(db, [&] { answered = QSqlQuery(db).exec(QStringLiteral("SELECT 1")); });
    return answered && !outcome.interrupted && !outcome.failure;
}

QSqlDatabase TADOConnection::database() const
{
    return QSqlDatabase::database(m_qtName, false);
}

void TADOConnection::openDatabase()
{
    if (m_settings.problem)
        throw EDatabaseError(*m_settings.problem);
    if (!QSqlDatabase::contains(m_qtName))
        QSqlDatabase::addDatabase(QLatin1String(qtDriverName(m_settings.backend)), m_qtName);
    QSqlDatabase db = database();
    if (!db.isValid())
        throw EDatabaseError(QStringLiteral("Qt's %1 database driver is not installed.")
                                 .arg(QLatin1String(qtDriverName(m_settings.backend))));
    const QString databaseName = connectionStringEntry(m_connectionString, QStringLiteral("Database"));
    switch (m_settings.backend) {
    case Backend::Odbc:
        configureOdbc(db, m_settings, m_connectionString);
        break;
    case Backend::Postgres:
        configurePostgres(db, m_settings, databaseName);
        break;
    case Backend::Sqlite: {
        const QString path = sqlitePath(m_settings, databaseName);
        db.setDatabaseName(path);
        // A locked database is a server that does not answer: it waits the command time-out.
        const qint64 busy = commandTimeout().count();
        db.setConnectOptions(
            QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(busy > 0 ? busy : std::numeric_limits<int>::max()));
        if (!QFileInfo::exists(path)) {
            prepareSqliteFile(path);
            return;
        }
        break;
    }
    }
    openOnRunner(db);
    if (m_settings.backend == Backend::Sqlite)
        registerRegisterCollation(static_cast<sqlite3 *>(nativeHandle(db, {"sqlite3*"})));
    m_broken = false;
    if (m_settings.backend == Backend::Sqlite && !sqliteFileUsesWal(db.databaseName()))
        QSqlQuery(db).exec(QStringLiteral("PRAGMA journal_mode=WAL")); // stays as it was if refused
}

// Logging in waits on the server too: on the runner, with the busy cursor, bounded by the
// login time-out. The sockets that opening made are the connection's own (the runner's
// thread opens nothing else meanwhile); an ODBC statement past its time-out shuts them.
void TADOConnection::openOnRunner(QSqlDatabase &db)
{
    const std::vector<int> before =
        m_settings.backend == Backend::Odbc ? connectedSockets() : std::vector<int>();
    bool opened = false;
    const StatementRunner::Outcome outcome =
        m_runner.run([&] { opened = db.open(); }, std::chrono::milliseconds(0), [] {});
    if (outcome.failure)
        std::rethrow_exception(outcome.failure);
    if (!opened)
        throw EDatabaseError(withSettingsHint(
            m_settings.backend, withoutPassword(openFailureText(db.lastError()), m_settings.password)));
    m_sockets.clear();
    if (m_settings.backend == Backend::Odbc)
        std::ranges::set_difference(connectedSockets(), before, std::back_inserter(m_sockets));
}

void TADOConnection::closeDatabase()
{
    m_sockets.clear();
    m_broken = false;
    if (!QSqlDatabase::contains(m_qtName))
        return;
    QSqlDatabase db = database();
    if (db.isOpen())
        db.close();
}

// Creates a new register file (and its folder) holding the empty register table.
void TADOConnection::prepareSqliteFile(const QString &path)
{
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder))
        throw EDatabaseError(
            QStringLiteral("Cannot create the folder %1 for the database file.").arg(folder));
    const QStringList schema = sqlStatements(sqlScript(QStringLiteral("sqlite/schema.sql")));
    QSqlDatabase db = database();
    if (!db.open())
        throw EDatabaseError(openFailureText(db.lastError()));
    registerRegisterCollation(static_cast<sqlite3 *>(nativeHandle(db, {"sqlite3*"})));
    QSqlQuery query(db);
    query.exec(QStringLiteral("PRAGMA journal_mode=WAL"));
    db.transaction();
    for (const QString &statement : schema) {
        if (!query.exec(statement)) {
            const QString message = openFailureText(query.lastError());
            query.finish();
            db.rollback();
            db.close();
            removeSqliteFiles(path);
            throw EDatabaseError(message);
        }
    }
    if (!db.commit()) {
        const QString message = openFailureText(db.lastError());
        db.close();
        removeSqliteFiles(path);
        throw EDatabaseError(message);
    }
    m_broken = false;
}
