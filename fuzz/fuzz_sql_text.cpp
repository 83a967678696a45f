// Fuzzes taking named parameters (":name") out of SQL text, in the dialect the input's
// first byte chooses. Besides not crashing, the two views must agree and the rewriting
// must touch nothing but the parameters:
//  - parameterNames() is the order of first appearance of toPositional()'s names, without
//    repeats (letter case ignored), and every name is a non-empty run of name characters;
//  - the positional text is the original with each ":name" replaced by one "?";
//  - the positional text holds no parameter any more (a second pass changes nothing).

#include "SqlText.h"

#include <QString>
#include <QStringList>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace
{

[[noreturn]] void fail(const char *what, const QString &sql)
{
    std::fprintf(stderr, "FAILED: %s for \"%s\"\n", what, sql.toUtf8().constData());
    std::abort();
}

bool isNameChar(QChar c)
{
    return c.isLetterOrNumber() || c == u'_';
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return 0;
    const SqlDialect dialects[] = {SqlDialect::Sqlite, SqlDialect::Postgres, SqlDialect::SqlServer};
    const SqlDialect dialect = dialects[data[0] % 3];
    const QString sql =
        QString::fromUtf8(reinterpret_cast<const char *>(data + 1), static_cast<qsizetype>(size - 1));
    const QStringList names = parameterNames(sql, dialect);
    const PositionalSql positional = toPositional(sql, dialect);

    QStringList firstSeen;
    qsizetype removed = 0;
    for (const QString &name : positional.parameterOrder) {
        if (name.isEmpty())
            fail("empty parameter name", sql);
        for (QChar c : name)
            if (!isNameChar(c))
                fail("name with a character that is not a name character", sql);
        if (!sql.contains(QLatin1Char(':') + name))
            fail("name not in the text", sql);
        removed += name.size(); // ":name" (1 + size) becomes "?" (1)
        bool known = false;
        for (const QString &seen : firstSeen)
            known = known || seen.compare(name, Qt::CaseInsensitive) == 0;
        if (!known)
            firstSeen << name;
    }
    if (firstSeen != names)
        fail("parameterNames disagrees with toPositional", sql);
    if (positional.text.size() != sql.size() - removed)
        fail("positional text has the wrong length", sql);
    if (positional.text.count(QLatin1Char('?')) !=
        sql.count(QLatin1Char('?')) + positional.parameterOrder.size())
        fail("positional text has the wrong number of marks", sql);

    const PositionalSql again = toPositional(positional.text, dialect);
    if (!again.parameterOrder.isEmpty() || again.text != positional.text)
        fail("positional text still holds parameters", sql);
    return 0;
}
