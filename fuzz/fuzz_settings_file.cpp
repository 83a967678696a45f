// Fuzzes the settings file's grammar. Besides not crashing:
//  - a mistake names the file and a line of the content ("Line N of the settings file
//    <path> ", N from 1 to the number of lines);
//  - accepted content gives exactly the values of a reference written here, straight from
//    the grammar: lines split at "\n" (a "\r" before it dropped), blanks at both ends
//    removed, blank lines and lines starting with "#" or ";" skipped, then the key before
//    the first "=" and the value after it, each without blanks at its ends;
//  - every accepted key is a known one and every value is valid text without a control
//    character or blanks at its ends, and writing the values back as "key = value" lines
//    reads them again unchanged.

#include "SettingsFile.h"

#include <QByteArray>
#include <QHash>
#include <QRegularExpression>
#include <QString>
#include <QStringDecoder>
#include <QStringList>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace
{

const QString path = QStringLiteral("/etc/xdg/cadastro/cadastro.ini");
const QStringList keys = {QStringLiteral("backend"),     QStringLiteral("server"),
                          QStringLiteral("port"),        QStringLiteral("user"),
                          QStringLiteral("password"),    QStringLiteral("odbc_driver"),
                          QStringLiteral("sqlite_file"), QStringLiteral("command_timeout"),
                          QStringLiteral("sslmode"),     QStringLiteral("sslrootcert")};

[[noreturn]] void fail(const char *what, const QByteArray &content)
{
    std::fprintf(stderr, "FAILED: %s for \"%s\"\n", what, content.toPercentEncoding().constData());
    std::abort();
}

QByteArray trimmedBlanks(QByteArray text)
{
    while (!text.isEmpty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove(0, 1);
    while (!text.isEmpty() && (text.back() == ' ' || text.back() == '\t'))
        text.chop(1);
    return text;
}

// UTF-8 bytes as text, a byte order mark kept as a character.
QString fromUtf8(const QByteArray &bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
    return decoder.decode(bytes);
}

QHash<QString, QString> reference(QByteArray content)
{
    if (content.startsWith("\xef\xbb\xbf"))
        content.remove(0, 3);
    QHash<QString, QString> values;
    const QList<QByteArray> lines = content.split('\n');
    for (QByteArray line : lines) {
        if (line.endsWith('\r'))
            line.chop(1);
        line = trimmedBlanks(line);
        if (line.isEmpty() || line.startsWith('#') || line.startsWith(';'))
            continue;
        const qsizetype equals = line.indexOf('=');
        if (equals < 0)
            continue; // not accepted content: never compared
        values.insert(fromUtf8(trimmedBlanks(line.first(equals))),
                      fromUtf8(trimmedBlanks(line.sliced(equals + 1))));
    }
    return values;
}

bool isCleanValue(const QString &value)
{
    const auto isBlank = [](QChar c) { return c == u' ' || c == u'\t'; };
    if (!value.isEmpty() && (isBlank(value.front()) || isBlank(value.back())))
        return false;
    for (const QChar c : value)
        if ((c.unicode() < 0x20 && c != u'\t') || c.unicode() == 0x7f)
            return false;
    return true;
}

void checkProblem(const QString &problem, const QByteArray &content)
{
    static const QRegularExpression place(
        QStringLiteral("^Line (\\d+) of the settings file /etc/xdg/cadastro/cadastro\\.ini "));
    const QRegularExpressionMatch match = place.match(problem);
    if (!match.hasMatch())
        fail("a mistake that names no line of the file", content);
    const qsizetype line = match.captured(1).toLongLong();
    if (line < 1 || line > content.count('\n') + 1)
        fail("a mistake on a line the content does not have", content);
}

void checkValues(const QHash<QString, QString> &values, const QByteArray &content)
{
    if (values != reference(content))
        fail("values other than the reference's", content);
    QByteArray written;
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        if (!keys.contains(it.key()))
            fail("an unknown key accepted", content);
        if (!isCleanValue(it.value()))
            fail("a value with blanks at its ends or a control character", content);
        written += it.key().toUtf8() + " = " + it.value().toUtf8() + "\n";
    }
    const SettingsFileContent again = parseSettingsFile(written, path, keys);
    if (again.problem || again.values != values)
        fail("values written back read differently", content);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray content(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    const SettingsFileContent parsed = parseSettingsFile(content, path, keys);
    if (parsed.problem) {
        if (!parsed.values.isEmpty())
            fail("values given with a mistake", content);
        checkProblem(*parsed.problem, content);
    } else {
        checkValues(parsed.values, content);
    }
    return 0;
}
