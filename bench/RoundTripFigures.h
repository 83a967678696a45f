#pragma once
// Round trips per command over a slow link. The program's register on the PostgreSQL
// server is reached through a relay on the loopback address that holds every chunk for D
// in each direction (tests/support/DelayProxy.h), so that a round trip costs 2·D. Each
// command is timed at D = 0, 25 and 75 ms (the fastest of a few runs at each); the round
// trips it waited for are (time at D - time at 0) / 2D, held against the fewest the
// command can do with: connecting, TCP + the TLS request + the login's exchanges; a save
// or a delete, two (the write with BEGIN, then COMMIT); Open, Refresh and a search, one.

#include "Options.h"

namespace bench
{

void roundTripFigures(const Options &options);

} // namespace bench
