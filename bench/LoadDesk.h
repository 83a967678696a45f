#pragma once
// One desk of the load run, in a process of its own with its own connection (settings from
// CADASTRO_*): the program's register dataset used as the record form uses it (Open, Edit,
// Post, Append, Delete, Refresh), for a given time.
//
// - Most operations add 1 to quantidadeDeAvioes of a random row of the shared hot set
//   (ids 1..hotRows): Edit, +1, Post. When another desk changed the row since this desk
//   read it ("Row cannot be located for updating..."), the desk refreshes and tries again.
// - The others append rows of the desk's own (ids from firstOwnId up, one per attempt) and
//   delete them again, keeping a few at a time.
// - Every 25 operations the desk refreshes.
// - All along, the record watch follows the row the desk shows, as on the record form.
//
// At the end it writes its report to standard output, one item a line:
//   increments <n>          increments reported saved
//   conflicts <n>           "Row cannot be located for updating" answers (then retried)
//   appended <id>           an append reported saved
//   deleted <id>            a delete reported done
//   failed <what> <id> <message>   a command reported failed (what: increment, append, delete)
//   post-us <t> <t> ...     the time of every Post, microseconds
// A desk that cannot connect or open the register ends with status 1.

#include <QString>
#include <cstdint>

namespace load
{

struct DeskOptions {
    QString databaseName; // the connection string's database
    int desk = 0;         // this desk's number (its appends carry it as codigo)
    double seconds = 10;  // how long it works
    int hotRows = 50;     // the shared hot set: ids 1..hotRows
    std::int32_t firstOwnId = 1000000;
    int pauseMicroseconds = 0; // mean pause between operations (a user's pace), 0: none
    std::uint32_t seed = 1;
};

// Runs the desk; returns the process status.
int runDesk(const DeskOptions &options);

} // namespace load
