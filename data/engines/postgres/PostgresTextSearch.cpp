#include "PostgresTextSearch.h"

namespace
{

// The Windows-1252 capitals outside ASCII and their small letters, for translate().
const QString capitalsOutsideAscii = QStringLiteral("ÀÁÂÃÄÅÆÇÈÉÊËÌÍÎÏÐÑÒÓÔÕÖØÙÚÛÜÝÞŠŒŽŸ");
const QString smallLettersOutsideAscii = QStringLiteral("àáâãäåæçèéêëìíîïðñòóôõöøùúûüýþšœžÿ");

// `expression` with the Windows-1252 letters in small letters whatever the database's
// LC_CTYPE: the expression of the index in sql/postgres/schema.sql.
QString postgresFolded(const QString &expression)
{
    return QStringLiteral("lower(translate(%1, '%2', '%3'))")
        .arg(expression, capitalsOutsideAscii, smallLettersOutsideAscii);
}

} // namespace

QString postgresCaseInsensitiveComparison(const QString &column, int parameter)
{
    // The lengths in bytes first (equal texts have equal lengths: a letter and its other
    // case take as many bytes), which spares most rows the folding where no index serves
    // the search; the parameter's second use names it by its number.
    return QStringLiteral("(octet_length(%1) = octet_length(?) AND %2 = %3)")
        .arg(column, postgresFolded(column), postgresFolded(QStringLiteral("$%1").arg(parameter)));
}
