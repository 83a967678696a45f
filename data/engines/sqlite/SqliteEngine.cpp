#include "SqliteEngine.h"

#include "DriverHandle.h"
#include "SqlScript.h"
#include "SqliteRowLoader.h"
#include "TextSearch.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <sqlite3.h>
#include <thread>

namespace
{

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

// Whether the file's header marks it as a database in write-ahead-log mode (bytes 18 and
// 19, the format versions for writing and reading, are 2). The mode is kept in the file,
// so such a file needs no PRAGMA journal_mode=WAL, which would read its schema before the
// register is first opened.
bool sqliteFileUsesWal(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray header = file.read(20);
    return header.size() == 20 && header.startsWith("SQLite format 3") && header.at(18) == 2 &&
           header.at(19) == 2;
}

// A file of 0 bytes with no write-ahead log holding pages: a register yet to be made.
bool isEmptyRegisterFile(const QString &path)
{
    const QFileInfo wal(path + QStringLiteral("-wal"));
    return QFileInfo(path).size() == 0 && (!wal.exists() || wal.size() == 0);
}

void removeSqliteFiles(const QString &path)
{
    for (const char *suffix : {"", "-wal", "-shm", "-journal"})
        QFile::remove(path + QLatin1String(suffix));
}

class SqliteEngine : public QtSqlEngine
{
public:
    SqliteEngine(const ConnectionSettings &settings, const QString &databaseName)
        : QtSqlEngine(settings, databaseName, QStringLiteral("QSQLITE"))
    {
    }
    ~SqliteEngine() override { close(); }

    // The progress and busy handlers watch the budget on this thread: nothing to do here.
    void interrupt() noexcept override {}

protected:
    // SQLite gets an absolute path: a name that starts with "/" is never read as a URI
    // ("file:...") or as ":memory:", even where libsqlite3 reads URIs by default.
    void configure(QSqlDatabase &db) override
    {
        if (settings().sqliteFile.isEmpty())
            checkSqliteDatabaseName(databaseName());
        m_path = settings().sqliteFileFor(databaseName());
        if (!m_path.startsWith(QLatin1Char('/'))) // Qt would read ":..." as one of its resources
            m_path = QDir::currentPath() + QLatin1Char('/') + m_path;
        db.setDatabaseName(m_path);
    }

    bool open(QSqlDatabase &db) override
    {
        const bool existed = QFileInfo::exists(m_path);
        const bool creating = !existed || isEmptyRegisterFile(m_path);
        if (!existed)
            makeFolder();
        if (!db.open())
            return false;
        watchBudget();
        registerTextSearch(handle());
        if (creating)
            createRegister(db, existed);
        else if (!sqliteFileUsesWal(m_path))
            QSqlQuery(db).exec(QStringLiteral("PRAGMA journal_mode=WAL")); // stays as it was if refused
        return true;
    }

    RowSnapshot loadRows(const LoadRequest &request) override
    {
        LoadRequest search = request;
        search.sql = withCaseInsensitiveTextSearch(request.sql, TextSearchDialect::Sqlite);
        return rowload::loadWithSqlite(handle(), search, &m_legacyTexts);
    }

    // A row read from texts that are not UTF-8 is found by the bytes the file holds: in the
    // row condition (after WHERE), "column = ?" for such a text becomes
    // "column IN (?, CAST(? AS TEXT))", the text as UTF-8 or as the bytes read.
    WriteStatement adaptWrite(const WriteStatement &statement) override
    {
        const qsizetype where = statement.sql.indexOf(QLatin1String(" WHERE "));
        if (m_legacyTexts.isEmpty() || where < 0)
            return statement;
        WriteStatement adapted = statement;
        adapted.sql.clear();
        adapted.values.clear();
        int parameter = 0;
        for (qsizetype i = 0; i < statement.sql.size(); ++i) {
            const QChar c = statement.sql.at(i);
            if (c != QLatin1Char('?')) {
                adapted.sql += c;
                continue;
            }
            const QVariant &value = statement.values.value(parameter++);
            adapted.values << value;
            const auto legacy =
                value.typeId() == QMetaType::QString && i > where && adapted.sql.endsWith(QLatin1String("= "))
                    ? m_legacyTexts.constFind(value.toString())
                    : m_legacyTexts.constEnd();
            if (legacy == m_legacyTexts.constEnd()) {
                adapted.sql += c;
                continue;
            }
            adapted.sql.chop(2);
            adapted.sql += QStringLiteral("IN (?, CAST(? AS TEXT))");
            adapted.values << *legacy;
        }
        return adapted;
    }

private:
    sqlite3 *handle() { return static_cast<sqlite3 *>(nativeHandle(database(), {"sqlite3*"})); }

    bool budgetStopped() const { return hasBudget() && budget().stopped(); }

    // A statement stops (SQLITE_INTERRUPT) and a lock is waited for (SQLITE_BUSY) only
    // within the budget.
    void watchBudget()
    {
        sqlite3 *db = handle();
        if (!db)
            return;
        sqlite3_progress_handler(db, 1000, &SqliteEngine::onProgress, this);
        sqlite3_busy_handler(db, &SqliteEngine::onBusy, this);
    }

    static int onProgress(void *engine)
    {
        return static_cast<SqliteEngine *>(engine)->budgetStopped() ? 1 : 0;
    }

    static int onBusy(void *engine, int attempts)
    {
        if (static_cast<SqliteEngine *>(engine)->budgetStopped())
            return 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(std::min(1 + attempts, 20)));
        return 1;
    }

    // The default location's folders are made; a file the settings name must be in a
    // folder that exists (an unmounted share is never replaced by a new empty register).
    void makeFolder()
    {
        const QString folder = QFileInfo(m_path).absolutePath();
        if (!settings().sqliteFile.isEmpty() && !QFileInfo(folder).isDir())
            throw EDatabaseError(
                QCoreApplication::translate("SqliteEngine",
                                            "The folder %1 of the SQLite file (setting sqlite_file) does not "
                                            "exist. Create it, or mount the share that holds it; no register "
                                            "was made.")
                    .arg(folder));
        if (!QDir().mkpath(folder))
            throw EDatabaseError(QCoreApplication::translate(
                                     "SqliteEngine", "Cannot create the folder %1 for the database file.")
                                     .arg(folder));
    }

    // A new register file holding the empty register table; a file made here is removed
    // again on failure. An empty file that was there (0 bytes: made by another tool, or by
    // a desk that is creating the register right now) gets the table unless it has one by
    // the time the write lock is held, and is never removed.
    void createRegister(QSqlDatabase &db, bool fileExisted)
    {
        const QStringList schema = sqlStatements(sqlScript(QStringLiteral("sqlite/schema.sql")));
        QSqlQuery query(db);
        query.exec(QStringLiteral("PRAGMA journal_mode=WAL"));
        if (!query.exec(QStringLiteral("BEGIN IMMEDIATE")))
            failCreating(db, query.lastError().text(), fileExisted);
        query.exec(QStringLiteral("SELECT count(*) FROM sqlite_master"));
        if (fileExisted && query.next() && query.value(0).toInt() > 0) {
            query.finish();
            db.commit();
            return;
        }
        query.finish();
        for (const QString &statement : schema) {
            if (!query.exec(statement)) {
                const QString message = query.lastError().text();
                query.finish();
                db.rollback();
                failCreating(db, message, fileExisted);
            }
        }
        if (!db.commit())
            failCreating(db, db.lastError().text(), fileExisted);
    }

    [[noreturn]] void failCreating(QSqlDatabase &db, const QString &message, bool fileExisted)
    {
        db.close();
        if (!fileExisted)
            removeSqliteFiles(m_path);
        throw EDatabaseError(message);
    }

    QString m_path;
    rowload::LegacyTexts m_legacyTexts; // texts read that are not UTF-8, as shown -> as stored
};

} // namespace

std::unique_ptr<Engine> makeSqliteEngine(const ConnectionSettings &settings, const QString &databaseName)
{
    return std::make_unique<SqliteEngine>(settings, databaseName);
}
