/*
 * Maps a connection's backend setting to the engine that serves it and to the SQL dialect it
 * speaks; ODBC, and any value the switches do not name, falls through to the ODBC engine and SQL
 * Server.
 */
#include "EngineChoice.h"

#include "ConnectionString.h"
#include "OdbcEngine.h"
#include "PostgresEngine.h"
#include "SqliteEngine.h"

std::unique_ptr<Engine> makeEngine(const ConnectionSettings &settings, const QString &connectionString)
{
    // Only SQLite and PostgreSQL use this entry; ODBC is given the whole connection string.
    const QString databaseName = connectionStringEntry(connectionString, QStringLiteral("Database"));
    switch (settings.backend) {
    case Backend::Sqlite:
        return makeSqliteEngine(settings, databaseName);
    case Backend::Postgres:
        return makePostgresEngine(settings, databaseName);
    case Backend::Odbc:
        break;
    }
    return makeOdbcEngine(settings, connectionString);
}

SqlDialect sqlDialectOf(Backend backend)
{
    switch (backend) {
    case Backend::Sqlite:
        return SqlDialect::Sqlite;
    case Backend::Postgres:
        return SqlDialect::Postgres;
    case Backend::Odbc:
        break;
    }
    return SqlDialect::SqlServer;
}
