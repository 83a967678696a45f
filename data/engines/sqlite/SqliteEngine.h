#pragma once
// The embedded SQLite register on libsqlite3: one connection, opened, used and closed by
// the worker thread that owns the engine. A statement stops at the budget's deadline or
// cancel by SQLite's own progress handler, and a locked database waits for its lock (the
// busy handler) only as long as the budget allows.

#include "Engine.h"
#include "Settings.h"

#include <memory>

std::unique_ptr<Engine> makeSqliteEngine(const ConnectionSettings &settings, const QString &databaseName);
