// Embedded SQL scripts and their statements.

#include "SqlScript.h"

#include "Exceptions.h"

#include <QCoreApplication>
#include <QFile>
#include <QRegularExpression>

// The resource's initialiser lives in this static library: it has to be named to be linked.
static void initialiseSqlResources()
{
    Q_INIT_RESOURCE(schema);
}

namespace
{

// Removes "--" comments that are outside quoted text; keeps line breaks.
QString withoutComments(const QString &script)
{
    QString result;
    result.reserve(script.size());
    QChar quote;
    for (qsizetype i = 0; i < script.size(); ++i) {
        const QChar c = script.at(i);
        if (quote.isNull() && c == QLatin1Char('-') && i + 1 < script.size() &&
            script.at(i + 1) == QLatin1Char('-')) {
            while (i < script.size() && script.at(i) != QLatin1Char('\n'))
                ++i;
            if (i < script.size())
                result += QLatin1Char('\n');
            continue;
        }
        if (quote.isNull() && (c == QLatin1Char('\'') || c == QLatin1Char('"')))
            quote = c;
        else if (c == quote)
            quote = QChar();
        result += c;
    }
    return result;
}

void addStatement(QStringList &statements, const QString &text)
{
    const QString statement = text.trimmed();
    if (!statement.isEmpty())
        statements.append(statement);
}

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

QStringList sqlStatements(const QString &script)
{
    static const QRegularExpression goLine(QStringLiteral("^\\s*GO\\s*$"),
                                           QRegularExpression::CaseInsensitiveOption |
                                               QRegularExpression::MultilineOption);
    QStringList statements;
    const QString text = withoutComments(script);
    QString current;
    QChar quote;
    for (const QChar c : text) {
        if (quote.isNull() && c == QLatin1Char(';')) {
            addStatement(statements, current);
            current.clear();
            continue;
        }
        if (quote.isNull() && (c == QLatin1Char('\'') || c == QLatin1Char('"')))
            quote = c;
        else if (c == quote)
            quote = QChar();
        current += c;
    }
    addStatement(statements, current);
    QStringList result;
    for (const QString &statement : statements)
        for (const QString &batch : statement.split(goLine))
            addStatement(result, batch);
    return result;
}
