#include "EngineChoice.h"

#include "ConnectionString.h"
#include "OdbcEngine.h"
#include "PostgresEngine.h"
#include "SqliteEngine.h"

std::unique_ptr<Engine> makeEngine(const ConnectionSettings &settings, const QString &connectionString)
{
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
