#pragma once
// The register's ODBC connection string:
// "Driver={<driver>};Server=<server>;Database=<db>;User_Name=<user>; Password=<password>;"

#include "Settings.h"

#include <QString>

QString buildConnectionString(const ConnectionSettings &settings, const QString &database);
// The value of one entry ("Database", ...) of a connection string; empty when absent.
QString connectionStringEntry(const QString &connectionString, const QString &name);
