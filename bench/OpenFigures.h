#pragma once
// Open of the whole register at each size: the program's query against a raw driver loop
// and Qt's QSqlQueryModel, time and resident memory per row, on SQLite and PostgreSQL.

#include "Options.h"

namespace bench
{

void openFigures(const Options &options);

} // namespace bench
