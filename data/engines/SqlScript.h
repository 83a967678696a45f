#pragma once
// SQL scripts kept with the program (sql/<engine>/*.sql, embedded as Qt resources):
// reading one and cutting it into the statements that a driver runs one at a time.

#include "SqlScanner.h"

#include <QString>
#include <QStringList>

// The text of an embedded script, e.g. sqlScript("sqlite/schema.sql"). Throws
// EDatabaseError when the program carries no such script.
QString sqlScript(const QString &relativePath);

// The statements of a script as the dialect reads it (SqlScanner.h): cut at ";" outside
// quotes and comments, comments dropped (a block comment leaves a blank), blank statements left out. A line
// that holds only "GO" (SQL Server's batch separator) also ends a statement.
QStringList sqlStatements(const QString &script, SqlDialect dialect);
