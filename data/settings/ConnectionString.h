#pragma once
// The register's ODBC connection string:
// "Driver={<driver>};Server=<server>;Database=<db>;User_Name=<user>; Password=<password>;"

#include "Settings.h"

#include <QString>

// For the other backends the Password entry stays empty: they never read it.
QString buildConnectionString(const ConnectionSettings &settings, const QString &database);
// The value of one entry ("Database", ...) of a connection string; empty when absent.
QString connectionStringEntry(const QString &connectionString, const QString &name);
// A value as an ODBC connection string entry: in braces (with "}" doubled) when it holds
// ";", a brace or outer blanks, so that no value can add entries of its own.
QString odbcAttributeValue(const QString &value);

// How an ODBC driver reads a value in braces. Checked on the drivers themselves (Debian 12:
// FreeTDS 1.3.17, psqlODBC 13.02, SQLite ODBC 0.9998, behind unixODBC 2.3.11).
enum class OdbcValueRule {
    Standard,   // ODBC's own: "{...}" with "}" doubled inside (other drivers)
    FreeTds,    // "{...}" ends at the first "};", and "}}" stays two: no value in braces holds "}"
    PsqlOdbc,   // only PWD's braces are read (ODBC's way); any other value keeps its braces
    SqliteOdbc, // braces are never read: they stay part of the value
};

// The rule of the driver whose library (odbcinst.ini's Driver=) is `driverLibrary`;
// Standard for a library that is none of those above.
OdbcValueRule odbcValueRuleFor(const QString &driverLibrary);

// The connection string handed to the driver manager: the register's entries but its
// password, then the login as UID and PWD (the entries that drivers read, and the one
// that unixODBC's trace masks), each value written so that the driver reads it exactly.
// A value the driver cannot read exactly throws EDatabaseError naming the setting (never
// the value); nothing is then sent.
QString odbcDriverConnectionString(const QString &registerString, const ConnectionSettings &settings,
                                   OdbcValueRule rule);
