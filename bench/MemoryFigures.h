#pragma once
// Resident memory per row of an Open, each measured in a new process of its own
// (cadastro_open_memory, OpenMemoryProbe.cpp). A process that has opened the register once
// keeps much of the heap it grew (the worker thread's malloc arena among it) and a later
// Open reuses it, so a second Open in the same process shows little growth or none.

#include <QString>

namespace bench
{

enum class OpenEngine { Sqlite, Postgres };
enum class OpenReader { Program, RawDriver, QueryModel };

// The median over `processes` new processes of the growth of resident memory, per row,
// while one Open of the register of `n` rows holds its rows. `source`: the SQLite file,
// or the PostgreSQL database on the tests' server (CADASTRO_TEST_PG_PORT).
double openBytesPerRow(OpenEngine engine, OpenReader reader, const QString &source, int n, int processes);

} // namespace bench
