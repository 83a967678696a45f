#pragma once
// Reading a result straight from a SQLite connection's own handle (RowLoader.h says what
// every loader does).

#include "RowLoader.h"

namespace rowload
{
// Runs the request on `sqliteHandle` (a sqlite3*) and returns the rows. SQLite's failures
// throw EDatabaseError with its own message; a refused result throws ELoadRefused. A text
// that is not UTF-8 is read as Windows-1252 and, with `legacy`, remembered there.
RowSnapshot loadWithSqlite(void *sqliteHandle, const LoadRequest &request, LegacyTexts *legacy = nullptr);
} // namespace rowload
