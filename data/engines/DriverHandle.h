#pragma once
// The driver's own connection handle behind a Qt SQL connection (a sqlite3*, a PGconn*).

#include <QSqlDatabase>
#include <QVariant>
#include <initializer_list>

// The handle when Qt names its type one of `typeNames`; nullptr otherwise.
void *nativeHandle(const QVariant &handle, std::initializer_list<const char *> typeNames);
void *nativeHandle(const QSqlDatabase &database, std::initializer_list<const char *> typeNames);
