#pragma once
// How soon a desk's record watch (RecordWatch.h) notices that another desk saved the record
// it shows: on SQLite, on PostgreSQL reached directly (LISTEN) and behind PgBouncer in
// transaction pooling (polls every 10 s while the window is active; the pooler's port from
// CADASTRO_TEST_PGBOUNCER_PORT, as scripts/pg-test-server.sh writes it).

#include "Options.h"

namespace bench
{

void noticeFigures(const Options &options);

} // namespace bench
