#pragma once
// The search form's two searches (by code, by city) at the smallest and the largest size,
// and PostgreSQL's plans for them.

#include "Connections.h"
#include "DataGenerator.h"
#include "Options.h"

namespace bench
{

// The search form's two searches at two sizes; each finds the same number of rows at
// every size.
void searchFigures(const Options &options, const Engine &small, int smallRows, const Engine &large,
                   int largeRows);

// The search by city at a size in a register another tool made, with no index that
// serves it: the SQLite file without its NOCASE index on cidadeSede (a copy), the
// PostgreSQL table without its expression index (dropped for the run, then made again).
// Against the same search with the index; not a target.
void searchWithoutCityIndex(const Options &options, const Engine &engine, int n);

// Shows how PostgreSQL runs both searches at a size; a search that does not use its index
// is an error of the data, not a figure.
void postgresSearchPlans(const benchdata::PgServer &server, int n);

} // namespace bench
