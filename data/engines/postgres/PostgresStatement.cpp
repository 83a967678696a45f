/*
 * Turns a statement with parameter markers into PostgreSQL's numbered $n form, and its values into
 * text or NULL parameters for libpq. The constructor numbers the markers and refuses a count that
 * differs from the values. It then keeps each value's UTF-8 text, plus a parallel array of
 * pointers to them, in which a null pointer stands for SQL NULL.
 */
#include "PostgresStatement.h"

#include "Exceptions.h"
#include "SqlScanner.h"

#include <QCoreApplication>

PostgresStatement::PostgresStatement(const QString &sql, const QVariantList &values)
{
    // numberedPlaceholders() sets this count, which must equal the number of values.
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
    // m_texts was filled completely before this loop, so the pointers taken into it here are not
    // moved by later growth.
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
        // Seventeen significant digits let the double round-trip, so 0.1 is sent as
        // 0.10000000000000001.
        return QByteArray::number(value.toDouble(), 'g', 17);
    default:
        return value.toString().toUtf8();
    }
}

QByteArray PostgresStatement::numberedPlaceholders(const QString &sql, int &count)
{
    QString numbered;
    numbered.reserve(sql.size() + 16);
    count = 0;
    SqlScanner scanner(sql, SqlDialect::Postgres);
    SqlToken token;
    while (scanner.next(token)) {
        // Parameter tokens are numbered in order of appearance, so two of them become $1 and $2,
        // and every other token is copied as written.
        if (token.kind == SqlToken::Kind::Parameter) {
            numbered += u'$';
            numbered += QString::number(++count);
        } else {
            numbered += QStringView(sql).mid(token.start, token.end - token.start);
        }
    }
    return numbered.toUtf8();
}
