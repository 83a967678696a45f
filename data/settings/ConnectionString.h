#pragma once
// The register's ODBC connection string:
// "Driver={<driver>};Server=<server>;Database=<db>;User_Name=<user>; Password=<password>;"

#include "Settings.h"

#include <QString>

QString buildConnectionString(const ConnectionSettings &settings, const QString &database);
// The value of one entry ("Database", ...) of a connection string; empty when absent.
QString connectionStringEntry(const QString &connectionString, const QString &name);
// A value as an ODBC connection string entry: in braces (with "}" doubled) when it holds
// ";", a brace or outer blanks, so that no value can add entries of its own.
QString odbcAttributeValue(const QString &value);
