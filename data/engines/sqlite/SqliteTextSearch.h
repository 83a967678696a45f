#pragma once
// The text search of the program's SQLite connection (TextSearch.h): each
// "<text column> = ?" of a read becomes
//
//   (cidadeSede = ?N COLLATE CP1252_CI_AS AND
//   (cidadeSede COLLATE NOCASE BETWEEN cadastro_search_from(?N, 0) AND
//   cadastro_search_to(?N, 0) OR ... the same for variants 1 to 7))
//
// where ?N is the same parameter (its place among the "?"s). The collation and both
// functions are registered on the program's connection only (registerTextSearch). The
// eight ranges, by SQLite's built-in NOCASE, hold every text that can match: the search
// text's start up to its fourth letter outside ASCII that has another case, the first
// three in either case. They let an index on cidadeSede COLLATE NOCASE serve the search,
// and change no result.

#include <QString>
#include <string_view>

struct sqlite3;

// The comparison that stands for "<column> = ?" (CaseInsensitiveComparison).
QString sqliteCaseInsensitiveComparison(const QString &column, int parameter);

// The collation's name on the program's SQLite connection.
inline constexpr char textSearchCollationName[] = "CP1252_CI_AS";

// Registers the collation and the two functions on the connection. Throws EDatabaseError.
void registerTextSearch(sqlite3 *db);

// The collation itself, on UTF-8 text: <0, 0 or >0. Windows-1252 letters compare without
// regard to case (A-Z, À-Þ but ×, Š, Œ, Ž, Ÿ against their small letters); every other
// difference, accents included, counts.
int compareRegisterText(std::string_view left, std::string_view right);
