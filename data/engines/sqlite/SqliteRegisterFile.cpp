#include "SqliteRegisterFile.h"

#include "Exceptions.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <cerrno>
#include <sys/stat.h>

namespace
{

// Makes `folder` and the missing folders above it readable by their owner only (0700, as
// the XDG rules ask for the folders under $XDG_DATA_HOME); folders that exist stay as
// they are. False when one cannot be made.
bool makeOwnerOnlyPath(const QString &folder)
{
    QStringList missing;
    for (QString at = QDir::cleanPath(folder); !QFileInfo(at).isDir(); at = QFileInfo(at).path()) {
        if (at == QLatin1String("/") || at == QLatin1String("."))
            return false;
        missing.prepend(at);
    }
    for (const QString &path : missing)
        if (::mkdir(QFile::encodeName(path).constData(), 0700) != 0 &&
            !(errno == EEXIST && QFileInfo(path).isDir()))
            return false;
    return true;
}

// The file name part of a database name: nothing that could leave the data folder.
void checkSqliteDatabaseName(const QString &name)
{
    if (name.isEmpty())
        throw EDatabaseError(
            QCoreApplication::translate("SqliteEngine", "The connection string names no database."));
    if (name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')) || name == QLatin1String(".") ||
        name == QLatin1String(".."))
        throw EDatabaseError(QCoreApplication::translate(
                                 "SqliteEngine", "The database name '%1' cannot be used as a file name.")
                                 .arg(name));
}

} // namespace

SqliteRegisterFile::SqliteRegisterFile(const ConnectionSettings &settings, const QString &databaseName)
    : m_namedBySetting(!settings.sqliteFile.isEmpty())
{
    if (!m_namedBySetting)
        checkSqliteDatabaseName(databaseName);
    m_path = settings.sqliteFileFor(databaseName);
    if (!m_path.startsWith(QLatin1Char('/')))
        m_path = QDir::currentPath() + QLatin1Char('/') + m_path;
}

bool SqliteRegisterFile::exists() const
{
    return QFileInfo::exists(m_path);
}

bool SqliteRegisterFile::isEmpty() const
{
    const QFileInfo wal(m_path + QStringLiteral("-wal"));
    return QFileInfo(m_path).size() == 0 && (!wal.exists() || wal.size() == 0);
}

// Bytes 18 and 19 of the header, the format versions for writing and reading, are 2. The
// mode is kept in the file, so such a file needs no PRAGMA journal_mode=WAL, which would
// read its schema before the register is first opened.
bool SqliteRegisterFile::usesWal() const
{
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray header = file.read(20);
    return header.size() == 20 && header.startsWith("SQLite format 3") && header.at(18) == 2 &&
           header.at(19) == 2;
}

void SqliteRegisterFile::makeFolder() const
{
    const QString folder = QFileInfo(m_path).absolutePath();
    if (m_namedBySetting && !QFileInfo(folder).isDir())
        throw EDatabaseError(
            QCoreApplication::translate("SqliteEngine",
                                        "The folder %1 of the SQLite file (setting sqlite_file) does not "
                                        "exist. Create it, or mount the share that holds it; no register "
                                        "was made.")
                .arg(folder));
    if (!makeOwnerOnlyPath(folder))
        throw EDatabaseError(
            QCoreApplication::translate("SqliteEngine", "Cannot create the folder %1 for the database file.")
                .arg(folder));
}

void SqliteRegisterFile::remove() const
{
    for (const char *suffix : {"", "-wal", "-shm", "-journal"})
        QFile::remove(m_path + QLatin1String(suffix));
}
