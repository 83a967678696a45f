#pragma once
// The benchmark's ways to the register: the program's settings for each engine, the raw
// drivers' handles and a Qt connection of its own for the QSqlQueryModel baseline.

#include "DataGenerator.h"
#include "Settings.h"

#include <QSqlDatabase>
#include <QString>
#include <functional>
#include <string>

struct pg_conn;
struct sqlite3;

namespace bench
{

ConnectionSettings sqliteSettings(const QString &file);
ConnectionSettings postgresSettings(const benchdata::PgServer &server);

// An engine of the data part at one size or several.
struct Engine {
    std::string name; // "SQLite", "PostgreSQL"
    ConnectionSettings settings;
    std::function<QString(int)> databaseFor; // database name (connection string) of a size
};

struct SqliteHandle {
    explicit SqliteHandle(const QString &path);
    ~SqliteHandle();
    SqliteHandle(const SqliteHandle &) = delete;
    SqliteHandle &operator=(const SqliteHandle &) = delete;
    sqlite3 *db = nullptr;
};

struct PgHandle {
    explicit PgHandle(const std::string &conninfo);
    ~PgHandle();
    PgHandle(const PgHandle &) = delete;
    PgHandle &operator=(const PgHandle &) = delete;
    // Runs statements that return no rows; throws std::runtime_error on the first failure.
    void exec(const std::string &sql) const;
    pg_conn *connection;
};

// A Qt connection of its own for the QSqlQueryModel baseline.
struct QtConnection {
    QtConnection(const QString &driver, const std::function<void(QSqlDatabase &)> &configure);
    ~QtConnection();
    QtConnection(const QtConnection &) = delete;
    QtConnection &operator=(const QtConnection &) = delete;
    QSqlDatabase database() const { return QSqlDatabase::database(name, false); }
    QString name = QStringLiteral("bench-baseline");
};
// The baseline's Qt connection to the register of one engine.
QtConnection qtSqliteConnection(const QString &file);
QtConnection qtPostgresConnection(const benchdata::PgServer &server, const QString &database);

// Throws std::runtime_error when `who` read `got` rows instead of `n`.
void checkCount(int got, int n, const char *who);

} // namespace bench
