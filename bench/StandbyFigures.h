#pragma once
// A desk on a PostgreSQL primary with a streaming standby (a pair of the benchmark's own,
// made by scripts/pg-test-server.sh start-pair), both named in the server setting. The
// primary is stopped (immediate mode, as in a crash) and started again, a few times:
//
//   to read-only   the first read after the stop, which finds the primary gone, logs in
//                  to the standby and reads there (the notice's state set with it);
//   back           from the primary's start until the desk's connection leaves read-only
//                  by itself (its background look: 5 s after going read-only, then at
//                  growing intervals), so mostly the wait for the next look;
//   first save     the save that follows, on the primary again.
//
// Needs the PostgreSQL server binaries; skipped without them.

#include "Options.h"

namespace bench
{

void standbyFigures(const Options &options);

} // namespace bench
