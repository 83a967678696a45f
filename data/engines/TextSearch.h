#pragma once
// The register's text columns compared without regard to letter case, accents kept (as the
// office's SQL Server compares them, Latin1_General_CI_AS), by what the program's own
// connection sends in its query: a register stores nothing of the program's own.
//
// Here an engine rewrites one kind of comparison in a read's SQL text: each
// "<text column> = ?" (cidadeSede or aeroportoSede, as a bare name in any letter case,
// outside quotes and comments) becomes the engine's comparison that ignores letter case;
// everything else of the statement is sent as written.
//
//   SQLite:     (cidadeSede = ?N COLLATE CP1252_CI_AS AND
//               (cidadeSede COLLATE NOCASE BETWEEN cadastro_search_from(?N, 0) AND
//               cadastro_search_to(?N, 0) OR ... the same for variants 1 to 7))
//               where ?N is the same parameter (its place among the "?"s). The collation
//               and both functions are registered on the program's connection only
//               (registerTextSearch). The eight ranges, by SQLite's built-in NOCASE, hold
//               every text that can match: the search text's start up to its fourth
//               letter outside ASCII that has another case, the first three in either
//               case. They let an index on cidadeSede COLLATE NOCASE serve the search,
//               and change no result.
//   PostgreSQL: (octet_length(cidadeSede) = octet_length(?) AND
//               lower(translate(cidadeSede, '<capitals>', '<small letters>')) = the same
//               of $N), $N the same parameter as that "?" (its place among the "?"s):
//               the Windows-1252 letters outside ASCII folded by translate() whatever
//               the database's LC_CTYPE; the index in sql/postgres/schema.sql serves it.

#include <QString>
#include <string_view>

struct sqlite3;

enum class TextSearchDialect { Sqlite, Postgres };

QString withCaseInsensitiveTextSearch(const QString &sql, TextSearchDialect dialect);

// The collation's name on the program's SQLite connection.
inline constexpr char textSearchCollationName[] = "CP1252_CI_AS";

// Registers the collation and the two functions on the connection. Throws EDatabaseError.
void registerTextSearch(sqlite3 *db);

// The collation itself, on UTF-8 text: <0, 0 or >0. Windows-1252 letters compare without
// regard to case (A-Z, À-Þ but ×, Š, Œ, Ž, Ÿ against their small letters); every other
// difference, accents included, counts.
int compareRegisterText(std::string_view left, std::string_view right);
