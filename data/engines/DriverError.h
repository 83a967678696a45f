#pragma once
// Failures reported by a database driver or server, passed on with their own text.

#include <QSqlError>
#include <QString>

// The server's or driver's own text: the database text when there is one, otherwise Qt's.
QString driverMessage(const QSqlError &error);
// Throws EDatabaseError with driverMessage(error), or `fallback` when that is empty.
[[noreturn]] void throwDriverError(const QSqlError &error, const QString &fallback = QString());
