// Embedded SQL scripts and their statements.

#include "SqlScript.h"

#include "Exceptions.h"

#include <QCoreApplication>
#include <QFile>

// The resource's initialiser lives in this static library: it has to be named to be linked.
static void initialiseSqlResources()
{
    Q_INIT_RESOURCE(schema);
}

namespace
{

// The statements of a script, taken as the scanner reads it.
class StatementCutter
{
public:
    // Code of the script: ";" ends a statement, a line break may end a "GO" line.
    void code(QStringView text)
    {
        for (const QChar c : text) {
            if (c == u';')
                endStatement();
            else if (c == u'\n')
                endLine(true);
            else
                m_current += c;
        }
    }

    // A quoted text or name, as it is.
    void quoted(QStringView text)
    {
        m_current += text;
        m_lineHasQuotes = true;
    }

    // A block comment stands for a blank: its line breaks, or one space.
    void comment(QStringView text)
    {
        const qsizetype breaks = text.count(u'\n');
        if (breaks == 0 && text.startsWith(u'/'))
            m_current += u' ';
        for (qsizetype i = 0; i < breaks; ++i)
            endLine(true);
    }

    QStringList finish()
    {
        endLine(false);
        endStatement();
        return m_statements;
    }

private:
    void endLine(bool lineBreak)
    {
        const QStringView line = QStringView(m_current).mid(m_lineStart).trimmed();
        if (!m_lineHasQuotes && line.compare(u"GO", Qt::CaseInsensitive) == 0) {
            m_current.truncate(m_lineStart);
            endStatement();
        }
        if (lineBreak)
            m_current += u'\n';
        m_lineStart = m_current.size();
        m_lineHasQuotes = false;
    }

    void endStatement()
    {
        const QString statement = m_current.trimmed();
        if (!statement.isEmpty())
            m_statements.append(statement);
        m_current.clear();
        m_lineStart = 0;
    }

    QStringList m_statements;
    QString m_current;
    qsizetype m_lineStart = 0; // where the current line starts in m_current
    bool m_lineHasQuotes = false;
};

} // namespace

QString sqlScript(const QString &relativePath)
{
    initialiseSqlResources();
    QFile file(QStringLiteral(":/sql/") + relativePath);
    if (!file.open(QIODevice::ReadOnly))
        throw EDatabaseError(
            QCoreApplication::translate("SqlScript", "The SQL script %1 is missing from the program.")
                .arg(relativePath));
    return QString::fromUtf8(file.readAll());
}

QStringList sqlStatements(const QString &script, SqlDialect dialect)
{
    StatementCutter cutter;
    SqlScanner scanner(script, dialect);
    SqlToken token;
    while (scanner.next(token)) {
        const QStringView text = QStringView(script).mid(token.start, token.end - token.start);
        switch (token.kind) {
        case SqlToken::Kind::QuotedText:
        case SqlToken::Kind::QuotedName:
            cutter.quoted(text);
            break;
        case SqlToken::Kind::Comment:
            cutter.comment(text);
            break;
        case SqlToken::Kind::Code:
        case SqlToken::Kind::Parameter:
        case SqlToken::Kind::NamedParameter:
            cutter.code(text);
            break;
        }
    }
    return cutter.finish();
}
