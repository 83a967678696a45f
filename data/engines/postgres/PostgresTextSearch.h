#pragma once
// The text search of the PostgreSQL engine (TextSearch.h): each "<text column> = ?" of a
// read becomes
//
//   (octet_length(cidadeSede) = octet_length(?) AND
//   lower(translate(cidadeSede, '<capitals>', '<small letters>')) = the same of $N)
//
// $N the same parameter as that "?" (its place among the "?"s): the Windows-1252 letters
// outside ASCII folded by translate() whatever the database's LC_CTYPE; the index in
// sql/postgres/schema.sql serves it.

#include <QString>

// The comparison that stands for "<column> = ?" (CaseInsensitiveComparison).
QString postgresCaseInsensitiveComparison(const QString &column, int parameter);
