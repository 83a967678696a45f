#pragma once
// What the ODBC engine hands the driver manager to log in: the register's connection
// string written for the driver that odbcinst.ini names, once it is safe to send.

#include "Settings.h"

#include <QString>

// The connection string for SQLDriverConnect (odbcDriverConnectionString, with the value
// rule of the driver's library). Throws EDatabaseError, with nothing sent, when a value
// cannot reach the driver exactly or unixODBC's trace would write part of the password.
QString odbcLoginString(const QString &registerString, const ConnectionSettings &settings);
