#pragma once
// Many desks at once (LoadRun.h): PostgreSQL with one desk and with many, SQLite and ODBC
// (psqlODBC) with a few.

#include "Options.h"

namespace bench
{

void loadFigures(const Options &options);

} // namespace bench
