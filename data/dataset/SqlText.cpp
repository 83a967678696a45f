/*
 * Scans SQL text with SqlScanner for named parameters and for the table a query reads.
 * parameterNames and toPositional walk the same parameter tokens: the first collects each distinct
 * name once, the second replaces each occurrence with "?". updateTableOf tokenizes as SQL Server,
 * finds each word "from" in code, and reads the dotted name after it with TableNameReader, which
 * steps across token boundaries into quoted parts.
 */
#include "SqlText.h"

#include <functional>
#include <vector>

namespace
{

// Calls `onParameter(start, end)` for each ":name" (start at the colon).
void scanParameters(const QString &sql, SqlDialect dialect,
                    const std::function<void(qsizetype, qsizetype)> &onParameter)
{
    SqlScanner scanner(sql, dialect, SqlScanner::NamedParameters::Found);
    SqlToken token;
    while (scanner.next(token))
        if (token.kind == SqlToken::Kind::NamedParameter)
            onParameter(token.start, token.end);
}

bool isTableNameStart(QChar c)
{
    return c.isLetter() || c == u'_';
}

bool isTableNameCharacter(QChar c)
{
    return c.isLetterOrNumber() || c == u'_' || c == u'$' || c == u'#';
}

// A dotted table name read from a place in the text's tokens: parts that are bare names or
// quoted ("name", [name]) joined by ".".
class TableNameReader
{
public:
    TableNameReader(const QString &sql, const std::vector<SqlToken> &tokens, std::size_t token, qsizetype at)
        : m_sql(sql), m_tokens(tokens), m_place{token, at}
    {
    }

    // The name that starts here; empty when none does.
    QString name()
    {
        const qsizetype start = m_place.at;
        // Each further part must follow a dot; on a dot without a valid part, the place goes back
        // before the dot, so "dbo." yields "dbo".
        if (!part())
            return {};
        for (;;) {
            const Place before = m_place;
            if (!dot() || !part()) {
                m_place = before;
                break;
            }
        }
        // The result is the raw text from the first part to the end of the last, quotes and
        // brackets included, such as "[dbo].[Clients]".
        return m_sql.mid(start, m_place.at - start);
    }

private:
    struct Place {
        std::size_t token; // the token that holds `at`
        qsizetype at;
    };

    // At the end of a token: at the start of the next one.
    const SqlToken &enterNextToken()
    {
        // Moves on only when `at` reached the token's end and another token follows; otherwise
        // callers see `at >= end` and stop.
        if (m_place.at == m_tokens[m_place.token].end && m_place.token + 1 < m_tokens.size())
            ++m_place.token;
        return m_tokens[m_place.token];
    }

    bool part()
    {
        const SqlToken &token = enterNextToken();
        qsizetype &at = m_place.at;
        if (at >= token.end)
            return false;
        if (token.kind == SqlToken::Kind::QuotedName) {
            const QChar open = m_sql[token.start];
            // A quoted part must start exactly at its token, be closed, open with a double quote
            // or bracket, and hold at least one character (three overall).
            if (at != token.start || token.unterminated || token.end - token.start < 3 ||
                (open != u'"' && open != u'['))
                return false;
            at = token.end;
            return true;
        }
        if (token.kind != SqlToken::Kind::Code || !isTableNameStart(m_sql[at]))
            return false;
        // A bare part ends at the first character not allowed in a name, such as a dot or space,
        // possibly before the token ends.
        while (at < token.end && isTableNameCharacter(m_sql[at]))
            ++at;
        return true;
    }

    bool dot()
    {
        const SqlToken &token = enterNextToken();
        if (token.kind != SqlToken::Kind::Code || m_place.at >= token.end || m_sql[m_place.at] != u'.')
            return false;
        ++m_place.at;
        return true;
    }

    const QString &m_sql;
    const std::vector<SqlToken> &m_tokens;
    Place m_place;
};

bool isFromAt(const QString &sql, const SqlToken &code, qsizetype at)
{
    static const QString from = QStringLiteral("from");
    // "from" must be a whole word: no word character before it, and a space after it within the
    // same token.
    return (at == code.start || !SqlScanner::isWordCharacter(sql[at - 1])) && at + from.size() < code.end &&
           QStringView(sql).mid(at, from.size()).compare(from, Qt::CaseInsensitive) == 0 &&
           sql[at + from.size()].isSpace();
}

} // namespace

QStringList parameterNames(const QString &sql, SqlDialect dialect)
{
    QStringList names;
    scanParameters(sql, dialect, [&](qsizetype start, qsizetype end) {
        const QString name = sql.mid(start + 1, end - start - 1);
        bool known = false;
        // Names repeating in another case keep the first spelling, in order of first appearance.
        for (const QString &n : std::as_const(names))
            known = known || n.compare(name, Qt::CaseInsensitive) == 0;
        if (!known)
            names << name;
    });
    return names;
}

PositionalSql toPositional(const QString &sql, SqlDialect dialect)
{
    PositionalSql result;
    qsizetype copied = 0;
    scanParameters(sql, dialect, [&](qsizetype start, qsizetype end) {
        // Text between parameters is copied unchanged; a name used twice takes two "?" and appears
        // twice in `parameterOrder`.
        result.text += QStringView(sql).mid(copied, start - copied);
        result.text += u'?';
        result.parameterOrder << sql.mid(start + 1, end - start - 1);
        copied = end;
    });
    result.text += QStringView(sql).mid(copied);
    return result;
}

QString updateTableOf(const QString &sql)
{
    std::vector<SqlToken> tokens;
    SqlScanner scanner(sql, SqlDialect::SqlServer);
    for (SqlToken token; scanner.next(token);)
        tokens.push_back(token);
    for (std::size_t t = 0; t < tokens.size(); ++t) {
        const SqlToken &code = tokens[t];
        if (code.kind != SqlToken::Kind::Code)
            continue;
        for (qsizetype at = code.start; at < code.end; ++at) {
            if (!isFromAt(sql, code, at))
                continue;
            // Skips "from" (four characters) and the spaces after it; a name starting in the next
            // token is reached through enterNextToken.
            qsizetype nameAt = at + 4;
            while (nameAt < code.end && sql[nameAt].isSpace())
                ++nameAt;
            const QString name = TableNameReader(sql, tokens, t, nameAt).name();
            // A "from" with no readable name after it is passed over and the search continues.
            if (!name.isEmpty())
                return name;
        }
    }
    return {};
}
