#include "SqlScanner.h"

SqlScanner::SqlScanner(QStringView sql, SqlDialect dialect, NamedParameters named)
    : m_sql(sql), m_dialect(dialect), m_named(named)
{
}

bool SqlScanner::isWordCharacter(QChar c)
{
    return c.isLetterOrNumber() || c == u'_' || c == u'$';
}

bool SqlScanner::isParameterNameCharacter(QChar c)
{
    return c.isLetterOrNumber() || c == u'_';
}

bool SqlScanner::next(SqlToken &token)
{
    if (m_hasPending) {
        m_hasPending = false;
        return take(m_pending, token);
    }
    if (m_at >= m_sql.size())
        return false;
    SqlToken found;
    if (special(m_at, found))
        return take(found, token);
    token = {SqlToken::Kind::Code, m_at, m_at};
    while (token.end < m_sql.size()) {
        m_afterWord = isWordCharacter(m_sql[token.end]);
        ++token.end;
        if (token.end < m_sql.size() && special(token.end, m_pending)) {
            m_hasPending = true;
            break;
        }
    }
    m_at = token.end;
    return true;
}

bool SqlScanner::take(const SqlToken &found, SqlToken &token)
{
    token = found;
    m_afterWord = false;
    m_at = token.end;
    return true;
}

bool SqlScanner::special(qsizetype at, SqlToken &token) const
{
    using Kind = SqlToken::Kind;
    const QChar c = m_sql[at];
    const QChar next = charAt(at + 1);
    const bool postgres = m_dialect == SqlDialect::Postgres;
    // An `end` of -1: the quote or comment is never closed.
    const auto found = [&](Kind kind, qsizetype end) {
        token = {kind, at, end < 0 ? m_sql.size() : end, end < 0};
        return true;
    };
    if (c == u'\'')
        return found(Kind::QuotedText, quotedEnd(at, c, true));
    if (c == u'"')
        return found(Kind::QuotedName, quotedEnd(at, c, true));
    if (c == u'[' && !postgres)
        return found(Kind::QuotedName, quotedEnd(at, u']', m_dialect == SqlDialect::SqlServer));
    if (c == u'`' && m_dialect == SqlDialect::Sqlite)
        return found(Kind::QuotedName, quotedEnd(at, c, true));
    if (postgres && !m_afterWord && (c == u'E' || c == u'e') && next == u'\'')
        return found(Kind::QuotedText, escapedTextEnd(at + 1));
    if (postgres && !m_afterWord && c == u'$') {
        const qsizetype tagEnd = dollarTagEnd(at);
        if (tagEnd > at)
            return found(Kind::QuotedText, dollarQuotedEnd(at, tagEnd));
    }
    if (c == u'-' && next == u'-')
        return found(Kind::Comment, lineCommentEnd(at));
    if (c == u'/' && next == u'*')
        return found(Kind::Comment, blockCommentEnd(at));
    if (c == u'?')
        return found(Kind::Parameter, at + 1);
    if (m_named == NamedParameters::Found && c == u':' && charAt(at - 1) != u':' &&
        isParameterNameCharacter(next))
        return found(Kind::NamedParameter, namedParameterEnd(at));
    return false;
}

// Just past the quote that closes the one at `at` (-1: none does); with `doubledCloses`,
// two closing quotes in a row stand for one inside.
qsizetype SqlScanner::quotedEnd(qsizetype at, QChar close, bool doubledCloses) const
{
    for (qsizetype i = at + 1; i < m_sql.size(); ++i) {
        if (m_sql[i] != close)
            continue;
        if (doubledCloses && charAt(i + 1) == close)
            ++i;
        else
            return i + 1;
    }
    return -1;
}

// PostgreSQL's E'...' whose quote is at `at`: a backslash takes the next character as it
// is, and '' stands for a quote as well. -1 when it is never closed.
qsizetype SqlScanner::escapedTextEnd(qsizetype at) const
{
    for (qsizetype i = at + 1; i < m_sql.size(); ++i) {
        if (m_sql[i] == u'\\')
            ++i;
        else if (m_sql[i] == u'\'' && charAt(i + 1) == u'\'')
            ++i;
        else if (m_sql[i] == u'\'')
            return i + 1;
    }
    return -1;
}

// Just past the "$tag$" that starts at `at` (a tag is a name without "$", or nothing);
// `at` when none does ("$1" is a positional parameter).
qsizetype SqlScanner::dollarTagEnd(qsizetype at) const
{
    const auto isTagStart = [](QChar c) { return c == u'_' || c.isLetter() || c.unicode() >= 0x80; };
    const auto isTagCharacter = [&](QChar c) { return isTagStart(c) || (c >= u'0' && c <= u'9'); };
    qsizetype i = at + 1;
    if (i < m_sql.size() && isTagStart(m_sql[i]))
        while (i < m_sql.size() && isTagCharacter(m_sql[i]))
            ++i;
    return charAt(i) == u'$' ? i + 1 : at;
}

// Just past the same "$tag$" that closes the text, or -1.
qsizetype SqlScanner::dollarQuotedEnd(qsizetype at, qsizetype tagEnd) const
{
    const QStringView tag = m_sql.mid(at, tagEnd - at);
    const qsizetype close = m_sql.indexOf(tag, tagEnd);
    return close < 0 ? -1 : close + tag.size();
}

qsizetype SqlScanner::lineCommentEnd(qsizetype at) const
{
    const qsizetype end = m_sql.indexOf(u'\n', at);
    return end < 0 ? m_sql.size() : end;
}

// PostgreSQL and SQL Server count the "/*" inside a block comment: it ends at the "*/"
// that closes the first. SQLite ends it at the first "*/".
qsizetype SqlScanner::blockCommentEnd(qsizetype at) const
{
    const bool nests = m_dialect != SqlDialect::Sqlite;
    int depth = 1;
    for (qsizetype i = at + 2; i + 1 < m_sql.size(); ++i) {
        if (m_sql[i] == u'*' && m_sql[i + 1] == u'/') {
            if (--depth == 0)
                return i + 2;
            ++i;
        } else if (nests && m_sql[i] == u'/' && m_sql[i + 1] == u'*') {
            ++depth;
            ++i;
        }
    }
    return -1;
}

qsizetype SqlScanner::namedParameterEnd(qsizetype at) const
{
    qsizetype end = at + 1;
    while (end < m_sql.size() && isParameterNameCharacter(m_sql[end]))
        ++end;
    return end;
}
