#pragma once
// A statement as libpq's extended protocol takes it: the SQL text with "$1", "$2"...
// where the dataset writes "?", and each parameter in libpq's text format.

#include <QByteArray>
#include <QString>
#include <QVariantList>
#include <optional>
#include <vector>

class PostgresStatement
{
public:
    // Throws EDatabaseError when the text holds another number of "?" than `values`.
    PostgresStatement(const QString &sql, const QVariantList &values);

    const char *sql() const { return m_sql.constData(); }
    int parameterCount() const { return static_cast<int>(m_pointers.size()); }
    // One per parameter; a null value is a null pointer. The server infers each
    // parameter's type from where it stands in the statement.
    const char *const *parameterValues() const { return m_pointers.data(); }

    // "?" placeholders outside quotes and comments (as PostgreSQL reads them: SqlScanner.h)
    // numbered as "$1", "$2"...; `count` receives how many there were.
    static QByteArray numberedPlaceholders(const QString &sql, int &count);

private:
    static std::optional<QByteArray> textOf(const QVariant &value);

    QByteArray m_sql;
    std::vector<std::optional<QByteArray>> m_texts;
    std::vector<const char *> m_pointers;
};
