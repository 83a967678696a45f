// One settings file: its lines read literally, the file checked before it is opened.

#include "SettingsFile.h"

#include "SecretWipe.h"

#include <QByteArrayView>
#include <QCoreApplication>
#include <QFile>
#include <QStringDecoder>
#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

const QString passwordKey = QStringLiteral("password");

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

QByteArrayView trimmed(QByteArrayView text)
{
    while (!text.isEmpty() && isBlank(text.front()))
        text = text.sliced(1);
    while (!text.isEmpty() && isBlank(text.back()))
        text.chop(1);
    return text;
}

bool holdsControlCharacter(QByteArrayView line)
{
    for (const char c : line)
        if ((static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == '\x7f')
            return true;
    return false;
}

// The text of UTF-8 bytes, or nothing when they are not UTF-8. A byte order mark is a
// character like any other here (QString::fromUtf8 would drop one at the start).
std::optional<QString> fromUtf8(QByteArrayView bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

QString keyList(const QStringList &keys)
{
    if (keys.size() < 2)
        return keys.join(QString());
    return keys.first(keys.size() - 1).join(QStringLiteral(", ")) +
           QCoreApplication::translate("SettingsFile", " and ") + keys.last();
}

// Reads the lines one by one, keeping the first mistake.
class SettingsLineReader
{
public:
    SettingsLineReader(const QString &path, const QStringList &knownKeys)
        : m_path(path), m_knownKeys(knownKeys)
    {
    }

    // The mistake of one line (its number counted from 1), or nothing.
    std::optional<QString> read(QByteArrayView line, int number)
    {
        const QString place = QCoreApplication::translate("SettingsFile", "Line %1 of the settings file %2")
                                  .arg(number)
                                  .arg(m_path);
        // The line is never shown: it may be a password written without its key.
        const auto text = fromUtf8(line);
        if (!text)
            return QCoreApplication::translate("SettingsFile",
                                               "%1 holds bytes that are not UTF-8; save the file as UTF-8.")
                .arg(place);
        if (holdsControlCharacter(line))
            return QCoreApplication::translate(
                       "SettingsFile",
                       "%1 holds a control character; a settings file holds lines of text only.")
                .arg(place);
        const QByteArrayView content = trimmed(line);
        if (content.isEmpty() || content.front() == '#' || content.front() == ';')
            return std::nullopt;
        if (content.front() == '[')
            return QCoreApplication::translate(
                       "SettingsFile",
                       "%1 is a section header, %2; a settings file has no sections: write its "
                       "key=value lines without one.")
                .arg(place, text->trimmed());
        const qsizetype equals = content.indexOf('=');
        if (equals < 0)
            return QCoreApplication::translate("SettingsFile", "%1 is not a key=value line.").arg(place);
        return setting(place, number, content.first(equals), content.sliced(equals + 1));
    }

    QHash<QString, QString> values() const { return m_values; }

private:
    std::optional<QString> setting(const QString &place, int number, QByteArrayView keyBytes,
                                   QByteArrayView valueBytes)
    {
        // The line's bytes are UTF-8 and both ends are on whole characters.
        const QString key = fromUtf8(trimmed(keyBytes)).value_or(QString());
        const QString value = fromUtf8(trimmed(valueBytes)).value_or(QString());
        if (!m_knownKeys.contains(key))
            return QCoreApplication::translate("SettingsFile",
                                               "%1 has the unknown key '%2'; the keys are %3.")
                .arg(place, key, keyList(m_knownKeys));
        if (m_lines.contains(key))
            return QCoreApplication::translate(
                       "SettingsFile",
                       "%1 gives the key '%2' again (line %3 gave it first); give each key once.")
                .arg(place, key)
                .arg(m_lines.value(key));
        if (value.size() >= 2 && value.startsWith(QLatin1Char('"')) && value.endsWith(QLatin1Char('"')))
            return QCoreApplication::translate(
                       "SettingsFile",
                       "%1 gives the value of '%2' in double quotes. A value is taken as it is "
                       "written, to the end of the line, quotes and backslashes included: write "
                       "it without the quotes (a value that does begin and end with a quote "
                       "goes in the environment variable CADASTRO_%3).")
                .arg(place, key, key.toUpper());
        m_lines.insert(key, number);
        m_values.insert(key, value);
        return std::nullopt;
    }

    QString m_path;
    QStringList m_knownKeys;
    QHash<QString, int> m_lines; // key -> the line that gave it
    QHash<QString, QString> m_values;
};

// What kind of special file `mode` describes, for the message; empty for a regular file
// or a folder.
QString specialFileKind(mode_t mode)
{
    if (S_ISFIFO(mode))
        return QCoreApplication::translate("SettingsFile", "a named pipe (FIFO)");
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return QCoreApplication::translate("SettingsFile", "a device");
    if (S_ISSOCK(mode))
        return QCoreApplication::translate("SettingsFile", "a socket");
    return QString();
}

// Closes a file descriptor when it goes out of scope.
class FileDescriptor
{
public:
    explicit FileDescriptor(int descriptor) : m_descriptor(descriptor) {}
    ~FileDescriptor()
    {
        if (m_descriptor >= 0)
            ::close(m_descriptor);
    }
    FileDescriptor(const FileDescriptor &) = delete;
    FileDescriptor &operator=(const FileDescriptor &) = delete;
    int get() const { return m_descriptor; }

private:
    int m_descriptor;
};

// The most a settings file may hold: a few lines of key = value take a few hundred bytes.
constexpr qsizetype maxSettingsFileBytes = 1 << 20;

// The whole content of an open regular file of `size` bytes, or nothing when reading
// fails. The bytes (a password among them) are read in place, into a block of the file's
// size and one byte more, so that no copy of them is left behind by a growing block (only
// a file that grows while it is read moves it, once, to the bound). A file that grows past
// the bound stops there: the content then holds one byte more.
std::optional<QByteArray> readAll(int descriptor, qsizetype size)
{
    QByteArray content(std::min(size, maxSettingsFileBytes) + 1, Qt::Uninitialized);
    qsizetype used = 0;
    while (used < content.size()) {
        const ssize_t count =
            ::read(descriptor, content.data() + used, static_cast<size_t>(content.size() - used));
        if (count == 0)
            break;
        if (count > 0) {
            used += count;
            if (used == content.size() && content.size() <= maxSettingsFileBytes)
                content.resize(maxSettingsFileBytes + 1); // it grew while being read: once, to the bound
        } else if (errno != EINTR) {
            wipe(content);
            return std::nullopt;
        }
    }
    content.truncate(used);
    return content;
}

} // namespace

SettingsFileContent parseSettingsFile(QByteArrayView content, const QString &path,
                                      const QStringList &knownKeys)
{
    if (content.startsWith("\xef\xbb\xbf")) // a UTF-8 byte order mark
        content = content.sliced(3);
    SettingsLineReader reader(path, knownKeys);
    int number = 1;
    while (!content.isEmpty()) {
        const qsizetype end = content.indexOf('\n');
        QByteArrayView line = end < 0 ? content : content.first(end);
        content = end < 0 ? QByteArrayView() : content.sliced(end + 1);
        if (line.endsWith('\r'))
            line.chop(1);
        if (auto problem = reader.read(line, number++))
            return SettingsFileContent{{}, problem};
    }
    return SettingsFileContent{reader.values(), std::nullopt};
}

SettingsFile::SettingsFile(const QString &path, const QStringList &knownKeys) : m_path(path)
{
    if (!path.isEmpty())
        read(knownKeys);
}

// The file's type is checked before it is opened, and again on what was opened: a FIFO
// would block the opening and the reading, a device may do anything when opened.
void SettingsFile::read(const QStringList &knownKeys)
{
    const QByteArray name = QFile::encodeName(m_path);
    struct stat status = {};
    if (::stat(name.constData(), &status) != 0 && (errno == ENOENT || errno == ENOTDIR))
        return;
    m_exists = true;
    const QString cannotRead =
        QCoreApplication::translate("SettingsFile", "The %1 cannot be read.").arg(origin());
    QString kind = specialFileKind(status.st_mode);
    if (!kind.isEmpty()) {
        m_problem = QCoreApplication::translate(
                        "SettingsFile",
                        "The %1 is %2, not a file; put a text file of key = value lines in its place.")
                        .arg(origin(), kind);
        return;
    }
    const FileDescriptor file(::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (file.get() < 0 || ::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode)) {
        kind = file.get() < 0 ? QString() : specialFileKind(status.st_mode);
        m_problem = kind.isEmpty()
                        ? cannotRead
                        : QCoreApplication::translate(
                              "SettingsFile", "The %1 is %2, not a file; put a text file of key = value "
                                              "lines in its place.")
                              .arg(origin(), kind);
        return;
    }
    const QString tooLarge = QCoreApplication::translate(
                                 "SettingsFile", "The %1 is larger than 1 MB, where a settings file holds a "
                                                 "few lines of key = value; it was not read.")
                                 .arg(origin());
    if (status.st_size > maxSettingsFileBytes) {
        m_problem = tooLarge;
        return;
    }
    auto content = readAll(file.get(), static_cast<qsizetype>(status.st_size));
    if (!content) {
        m_problem = cannotRead;
        return;
    }
    if (content->size() > maxSettingsFileBytes) {
        wipe(*content);
        m_problem = tooLarge;
        return;
    }
    SettingsFileContent parsed = parseSettingsFile(*content, m_path, knownKeys);
    wipe(*content); // it may hold the password
    m_problem = parsed.problem;
    if (m_problem)
        return;
    // As libpq refuses a password file that others can read.
    if (!parsed.values.value(passwordKey).isEmpty() && (status.st_mode & (S_IRGRP | S_IROTH))) {
        m_problem =
            QCoreApplication::translate(
                "SettingsFile", "The %1 holds a password, and users other than its owner can read it. Make "
                                "it readable by its owner only (chmod 600 %2), or take the password out of "
                                "it.")
                .arg(origin(), m_path);
        return;
    }
    m_values = parsed.values;
}
