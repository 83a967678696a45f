#pragma once
// The embedded SQLite register through Qt's QSQLITE driver; results are read through the
// driver's own sqlite3 handle. A statement stops at the budget's deadline or cancel by
// SQLite's own progress handler, and a locked database waits for its lock (the busy
// handler) only as long as the budget allows.

#include "QtSqlEngine.h"

#include <memory>

std::unique_ptr<Engine> makeSqliteEngine(const ConnectionSettings &settings, const QString &databaseName);
