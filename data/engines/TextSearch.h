#pragma once
// The register's text columns compared without regard to letter case, accents kept (as the
// office's SQL Server compares them, Latin1_General_CI_AS), by what the program's own
// connection sends in its query: a register stores nothing of the program's own.
//
// The rewrite the engines share: each "<text column> = ?" of a read's SQL text
// (cidadeSede or aeroportoSede, as a bare name in any letter case, outside quotes and
// comments as the engine's dialect reads them) becomes the engine's own comparison that
// ignores letter case; everything else of the statement is sent as written. The
// comparisons: SqliteTextSearch.h (a collation and range functions of the program's
// connection) and PostgresTextSearch.h (translate() and lower()). The ODBC engine sends
// the text as written: the register's SQL Server already compares that way by its
// collation.

#include "SqlScanner.h"

#include <QString>

// The engine's comparison, ignoring letter case, of `column` with the statement's
// `parameter`-th "?" (counted from 1), which stands where "<column> = ?" stood: it names
// that parameter in the engine's own way, and each "?" after it keeps its number.
using CaseInsensitiveComparison = QString (*)(const QString &column, int parameter);

QString withCaseInsensitiveTextSearch(const QString &sql, SqlDialect dialect,
                                      CaseInsensitiveComparison comparison);
