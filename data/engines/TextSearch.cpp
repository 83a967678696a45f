/*
 * Rewrites each comparison of a register text column with a "?" into the engine's case-insensitive
 * comparison and copies the rest of the SQL as it stands. The scanner splits the text into tokens.
 * Within each code token, isComparisonAt looks for a column name whose "=" is the token's last
 * non-blank text, so its "?" must be the very next token. Parameters are counted as they pass, so
 * each replacement learns its own number.
 */
#include "TextSearch.h"

#include <QStringList>

namespace
{

bool isNameCharacter(QChar c)
{
    return c.isLetterOrNumber() || c == u'_' || c == u'$';
}

const QStringList registerTextColumns = {QStringLiteral("cidadeSede"), QStringLiteral("aeroportoSede")};

// A comparison "<text column> = ?" whose column name starts at `at` inside the code token
// `code`: true when its "?" is the parameter that follows the token, with the column's
// name as written in `column`.
bool isComparisonAt(const QString &sql, const SqlToken &code, qsizetype at, QString &column)
{
    // A name preceded by a name character or a dot is the tail of a longer or qualified name, not
    // a bare column.
    if (at > 0 && (isNameCharacter(sql[at - 1]) || sql[at - 1] == u'.'))
        return false;
    for (const QString &name : registerTextColumns) {
        if (QStringView(sql).mid(at, name.size()).compare(name, Qt::CaseInsensitive) != 0)
            continue;
        qsizetype i = at + name.size();
        if (i < code.end && isNameCharacter(sql[i]))
            return false;
        while (i < code.end && sql[i].isSpace())
            ++i;
        // A second "=" right after the first makes "==", which is not the comparison sought.
        if (i >= code.end || sql[i] != u'=' || (i + 1 < code.end && sql[i + 1] == u'='))
            return false;
        for (++i; i < code.end && sql[i].isSpace(); ++i) {
        }
        // Only blanks may follow the "=" up to the token's end, and the next token must be a lone
        // "?". For example, "cidadeSede = ?" matches, but "cidadeSede = ?abc" does not.
        if (i != code.end || i >= sql.size() || sql[i] != u'?' ||
            (i + 1 < sql.size() && isNameCharacter(sql[i + 1])))
            return false;
        column = sql.mid(at, name.size());
        return true;
    }
    return false;
}

} // namespace

QString withCaseInsensitiveTextSearch(const QString &sql, SqlDialect dialect,
                                      CaseInsensitiveComparison comparison)
{
    QString result;
    qsizetype copied = 0;
    int parameters = 0;
    SqlScanner scanner(sql, dialect);
    SqlToken token;
    while (scanner.next(token)) {
        if (token.kind == SqlToken::Kind::Parameter)
            ++parameters;
        if (token.kind != SqlToken::Kind::Code)
            continue;
        QString column;
        for (qsizetype at = token.start; at < token.end; ++at) {
            if (!isComparisonAt(sql, token, at, column))
                continue;
            result += QStringView(sql).mid(copied, at - copied);
            // This "?" is counted here because the next call consumes its token before the loop
            // can count it; in "WHERE cidadeSede = ? AND x = ?" it gets 1, and the later "?" gets
            // 2.
            result += comparison(column, ++parameters);
            scanner.next(token); // the comparison's "?"
            copied = token.end;
            break;
        }
    }
    result += QStringView(sql).mid(copied);
    return result;
}
