#pragma once
// The engine of a connection's backend setting, made on the thread that will own it.

#include "Engine.h"
#include "Settings.h"
#include "SqlScanner.h"

#include <QString>
#include <memory>

std::unique_ptr<Engine> makeEngine(const ConnectionSettings &settings, const QString &connectionString);

// The dialect of the SQL text the backend's engine sends: ODBC reaches the register's own
// SQL Server.
SqlDialect sqlDialectOf(Backend backend);
