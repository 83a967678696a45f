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
    void configure(QSqlDatabase &db) override
    {
        if (settings().sqliteFile.isEmpty())
            checkSqliteDatabaseName(databaseName());
        m_path = settings().sqliteFileFor(databaseName());
        db.setDatabaseName(m_path);
    }

    bool open(QSqlDatabase &db) override
    {
        const bool creating = !QFileInfo::exists(m_path);
        if (creating)
            makeFolder();
        if (!db.open())
            return false;
        watchBudget();
        registerTextSearch(handle());
        if (creating)
            createRegister(db);
        else if (!sqliteFileUsesWal(m_path))
            QSqlQuery(db).exec(QStringLiteral("PRAGMA journal_mode=WAL")); // stays as it was if refused
        return true;
    }

    RowSnapshot loadRows(const LoadRequest &request) override
    {
        LoadRequest search = request;
        search.sql = withCaseInsensitiveTextSearch(request.sql, TextSearchDialect::Sqlite);
        return rowload::loadWithSqlite(handle(), search);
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

    void makeFolder()
    {
        const QString folder = QFileInfo(m_path).absolutePath();
        if (!QDir().mkpath(folder))
            throw EDatabaseError(QCoreApplication::translate(
                                     "SqliteEngine", "Cannot create the folder %1 for the database file.")
                                     .arg(folder));
    }

    // A new register file holding the empty register table; removed again on failure.
    void createRegister(QSqlDatabase &db)
    {
        const QStringList schema = sqlStatements(sqlScript(QStringLiteral("sqlite/schema.sql")));
        QSqlQuery query(db);
        query.exec(QStringLiteral("PRAGMA journal_mode=WAL"));
        db.transaction();
        for (const QString &statement : schema) {
            if (!query.exec(statement)) {
                const QString message = query.lastError().text();
                query.finish();
                db.rollback();
                failCreating(db, message);
            }
        }
        if (!db.commit())
            failCreating(db, db.lastError().text());
    }

    [[noreturn]] void failCreating(QSqlDatabase &db, const QString &message)
    {
        db.close();
        removeSqliteFiles(m_path);
        throw EDatabaseError(message);
    }

    QString m_path;
};

} // namespace

std::unique_ptr<Engine> makeSqliteEngine(const ConnectionSettings &settings, const QString &databaseName)
{
    return std::make_unique<SqliteEngine>(settings, databaseName);
}
