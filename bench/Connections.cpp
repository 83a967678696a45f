/*
 * Builds the benchmark's connections. These are program settings that point at a SQLite file or a
 * PostgreSQL server, raw sqlite3 and libpq handles closed by their destructors, and a named Qt
 * connection for the QSqlQueryModel baseline. Each constructor throws std::runtime_error when it
 * cannot open its connection.
 */
#include "Connections.h"

#include <QFile>
#include <libpq-fe.h>
#include <sqlite3.h>
#include <stdexcept>

namespace bench
{

// Every other setting keeps the ConnectionSettings default.
ConnectionSettings sqliteSettings(const QString &file)
{
    ConnectionSettings settings;
    settings.backend = Backend::Sqlite;
    settings.sqliteFile = file;
    return settings;
}

// No database name is set here; Engine::databaseFor supplies one per size.
ConnectionSettings postgresSettings(const benchdata::PgServer &server)
{
    ConnectionSettings settings;
    settings.backend = Backend::Postgres;
    settings.server = server.host;
    settings.port = server.port;
    settings.user = server.user;
    settings.password = server.password;
    return settings;
}

SqliteHandle::SqliteHandle(const QString &path)
{
    // The file is opened read-write without SQLITE_OPEN_CREATE, so it must already exist.
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READWRITE, nullptr) !=
        SQLITE_OK)
        throw std::runtime_error("cannot open " + path.toStdString());
}

SqliteHandle::~SqliteHandle()
{
    sqlite3_close_v2(db);
}

PgHandle::PgHandle(const std::string &conninfo) : connection(PQconnectdb(conninfo.c_str()))
{
    // A throwing constructor runs no destructor, so the connection is finished here before the
    // throw.
    if (PQstatus(connection) != CONNECTION_OK) {
        const std::string message = std::string("PostgreSQL: ") + PQerrorMessage(connection);
        PQfinish(connection);
        throw std::runtime_error(message);
    }
}

PgHandle::~PgHandle()
{
    PQfinish(connection);
}

void PgHandle::exec(const std::string &sql) const
{
    PGresult *result = PQexec(connection, sql.c_str());
    // Only PGRES_COMMAND_OK passes, so a statement that returns rows also counts as a failure.
    const bool ok = PQresultStatus(result) == PGRES_COMMAND_OK;
    PQclear(result);
    if (!ok)
        throw std::runtime_error(std::string("PostgreSQL: ") + PQerrorMessage(connection));
}

QtConnection::QtConnection(const QString &driver, const std::function<void(QSqlDatabase &)> &configure)
{
    // Every QtConnection uses the same name. The local handle ends with the constructor, so it
    // holds no reference when the destructor removes the connection.
    QSqlDatabase db = QSqlDatabase::addDatabase(driver, name);
    configure(db);
    if (!db.open())
        throw std::runtime_error("Qt connection failed");
}

QtConnection::~QtConnection()
{
    // database(name, false) looks the connection up without opening it. That temporary handle is
    // gone before removeDatabase runs on the next line.
    QSqlDatabase::database(name, false).close();
    QSqlDatabase::removeDatabase(name);
}

QtConnection qtSqliteConnection(const QString &file)
{
    // The returned temporary is elided, which is what lets a non-copyable QtConnection be
    // returned. The lambda runs inside the constructor, so capturing `file` by reference is
    // enough.
    return QtConnection(QStringLiteral("QSQLITE"), [&](QSqlDatabase &db) { db.setDatabaseName(file); });
}

QtConnection qtPostgresConnection(const benchdata::PgServer &server, const QString &database)
{
    return QtConnection(QStringLiteral("QPSQL"), [&](QSqlDatabase &db) {
        db.setHostName(server.host);
        db.setPort(server.port);
        db.setDatabaseName(database);
        db.setUserName(server.user);
        db.setPassword(server.password);
    });
}

void checkCount(int got, int n, const char *who)
{
    if (got != n)
        throw std::runtime_error(std::string(who) + " read " + std::to_string(got) + " rows, not " +
                                 std::to_string(n));
}

} // namespace bench
