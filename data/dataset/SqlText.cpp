#include "SqlText.h"

#include <functional>

namespace
{

bool isNameChar(QChar c)
{
    return c.isLetterOrNumber() || c == u'_';
}

// Index just past a quoted run starting at `i` (quote doubled inside = literal quote).
qsizetype skipQuoted(const QString &sql, qsizetype i, QChar close)
{
    ++i;
    while (i < sql.size()) {
        if (sql[i] == close) {
            if (i + 1 < sql.size() && sql[i + 1] == close && close != u']') {
                i += 2;
                continue;
            }
            return i + 1;
        }
        ++i;
    }
    return i;
}

qsizetype skipLineComment(const QString &sql, qsizetype i)
{
    while (i < sql.size() && sql[i] != u'\n')
        ++i;
    return i;
}

qsizetype skipBlockComment(const QString &sql, qsizetype i)
{
    const qsizetype end = sql.indexOf(QStringLiteral("*/"), i + 2);
    return end < 0 ? sql.size() : end + 2;
}

// Walks the SQL text; calls `onParameter(start, end)` for each ":name" (start at the colon).
void scanParameters(const QString &sql, const std::function<void(qsizetype, qsizetype)> &onParameter)
{
    qsizetype i = 0;
    while (i < sql.size()) {
        const QChar c = sql[i];
        const QChar next = i + 1 < sql.size() ? sql[i + 1] : QChar();
        if (c == u'\'' || c == u'"') {
            i = skipQuoted(sql, i, c);
        } else if (c == u'[') {
            i = skipQuoted(sql, i, u']');
        } else if (c == u'-' && next == u'-') {
            i = skipLineComment(sql, i);
        } else if (c == u'/' && next == u'*') {
            i = skipBlockComment(sql, i);
        } else if (c == u':' && next == u':') {
            i += 2;
            while (i < sql.size() && sql[i] == u':')
                ++i;
        } else if (c == u':' && isNameChar(next)) {
            qsizetype end = i + 1;
            while (end < sql.size() && isNameChar(sql[end]))
                ++end;
            onParameter(i, end);
            i = end;
        } else {
            ++i;
        }
    }
}

} // namespace

QStringList parameterNames(const QString &sql)
{
    QStringList names;
    scanParameters(sql, [&](qsizetype start, qsizetype end) {
        const QString name = sql.mid(start + 1, end - start - 1);
        bool known = false;
        for (const QString &n : std::as_const(names))
            known = known || n.compare(name, Qt::CaseInsensitive) == 0;
        if (!known)
            names << name;
    });
    return names;
}

PositionalSql toPositional(const QString &sql)
{
    PositionalSql result;
    qsizetype copied = 0;
    scanParameters(sql, [&](qsizetype start, qsizetype end) {
        result.text += QStringView(sql).mid(copied, start - copied);
        result.text += u'?';
        result.parameterOrder << sql.mid(start + 1, end - start - 1);
        copied = end;
    });
    result.text += QStringView(sql).mid(copied);
    return result;
}
