#pragma once
// A register file made by an older version keeps its text columns without the register's
// collation: searches there would still tell capitals from small letters. This moves
// such a register onto the collation once, when the program opens it.

struct sqlite3;

// Does nothing when the file holds no register table or its text columns already use
// the collation (which must be registered on `db`). Otherwise, in one transaction: a new
// table of the shipped schema receives every row as it is (values and row order alike),
// replaces the old one and gets its indexes and triggers back. Throws EDatabaseError,
// with nothing changed, when that cannot be done, and when the old table differs from
// the shipped one in more than the collation (columns, key, constraints).
void upgradeRegisterCollation(sqlite3 *db);
