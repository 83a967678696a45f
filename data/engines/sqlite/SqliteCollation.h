#pragma once
// The register's text comparison on SQLite: letter case ignored, accents kept, as the
// office's SQL Server compares the text columns (Latin1_General_CI_AS). The SQLite schema
// declares it on the two text columns by name; every connection that compares, orders or
// writes those columns (the program's, and any tool's) must have it registered.

#include <QString>
#include <string_view>

struct sqlite3;

// The collation's name in the SQLite schema.
inline constexpr char registerCollationName[] = "CP1252_CI_AS";

// Registers the collation on the connection, then moves a register table made by an
// older version (text columns without the collation) onto it, keeping every row as it
// was. Throws EDatabaseError when the register cannot be moved; it then stays as it was.
void registerRegisterCollation(sqlite3 *db);

// The collation itself, on UTF-8 text: <0, 0 or >0. Windows-1252 letters compare without
// regard to case (A-Z, À-Þ but ×, Š, Œ, Ž, Ÿ against their small letters); every other
// difference, accents included, counts.
int compareRegisterText(std::string_view left, std::string_view right);

// The SQLite schema script as a tool without the collation can run it (the sqlite3 shell,
// SQLite's ODBC driver): the text columns then compare as stored.
QString withoutRegisterCollation(QString sqliteScript);
