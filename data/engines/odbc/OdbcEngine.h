#pragma once
// Any ODBC data source (the specified SQL Server through its driver) through Qt's QODBC
// driver over the unixODBC driver manager. Each statement carries the driver's query
// time-out (SQL_ATTR_QUERY_TIMEOUT, the budget's remaining seconds), and the waiting
// thread's interrupt cancels the running statement with SQLCancel.

#include "QtSqlEngine.h"

#include <memory>

std::unique_ptr<Engine> makeOdbcEngine(const ConnectionSettings &settings, const QString &connectionString);
