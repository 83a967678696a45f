#include "PostgresStatement.h"

#include "Exceptions.h"

#include <QCoreApplication>
#include <algorithm>

PostgresStatement::PostgresStatement(const QString &sql, const QVariantList &values)
{
    int placeholders = 0;
    m_sql = numberedPlaceholders(sql, placeholders);
    if (placeholders != values.size())
        throw EDatabaseError(
            QCoreApplication::translate("PostgresStatement", "The statement takes %1 parameters, %2 given")
                .arg(placeholders)
                .arg(values.size()));
    m_texts.reserve(values.size());
    for (const QVariant &value : values)
        m_texts.push_back(textOf(value));
    m_pointers.reserve(m_texts.size());
    for (const auto &text : m_texts)
        m_pointers.push_back(text ? text->constData() : nullptr);
}

std::optional<QByteArray> PostgresStatement::textOf(const QVariant &value)
{
    if (!value.isValid() || value.isNull())
        return std::nullopt;
    switch (value.typeId()) {
    case QMetaType::Bool:
        return QByteArray(value.toBool() ? "true" : "false");
    case QMetaType::Double:
    case QMetaType::Float:
        return QByteArray::number(value.toDouble(), 'g', 17);
    default:
        return value.toString().toUtf8();
    }
}

QByteArray PostgresStatement::numberedPlaceholders(const QString &sql, int &count)
{
    const QByteArray in = sql.toUtf8();
    QByteArray out;
    out.reserve(in.size() + 16);
    count = 0;
    qsizetype i = 0;
    const auto copyUntil = [&](qsizetype end) {
        out.append(in.constData() + i, end - i);
        i = end;
    };
    while (i < in.size()) {
        const char c = in[i];
        const char next = i + 1 < in.size() ? in[i + 1] : '\0';
        if (c == '\'' || c == '"') {
            // A quoted text or name runs to its closing quote; a doubled quote stays inside.
            qsizetype end = i + 1;
            while (end < in.size() && !(in[end] == c && (end + 1 >= in.size() || in[end + 1] != c)))
                end += in[end] == c ? 2 : 1;
            copyUntil(std::min<qsizetype>(end + 1, in.size()));
        } else if (c == '-' && next == '-') {
            const qsizetype end = in.indexOf('\n', i);
            copyUntil(end < 0 ? in.size() : end);
        } else if (c == '/' && next == '*') {
            const qsizetype end = in.indexOf("*/", i + 2);
            copyUntil(end < 0 ? in.size() : end + 2);
        } else if (c == '?') {
            out += '$' + QByteArray::number(++count);
            ++i;
        } else {
            out += c;
            ++i;
        }
    }
    return out;
}
