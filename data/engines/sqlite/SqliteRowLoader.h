#pragma once
// Reading a result straight from a SQLite connection (RowLoader.h says what every loader
// does).

#include "RowLoader.h"

struct sqlite3;

namespace rowload
{
// Runs the request on `db` and returns the rows. SQLite's failures
// throw EDatabaseError with its own message; a refused result throws ELoadRefused. A text
// that is not UTF-8 is read as Windows-1252 and, with `legacy`, remembered there.
RowSnapshot loadWithSqlite(sqlite3 *db, const LoadRequest &request, LegacyTexts *legacy = nullptr);
} // namespace rowload
