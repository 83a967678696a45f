#include "SqliteEngine.h"

#include "ConnectionHint.h"
#include "HiddenPassword.h"
#include "SqlScript.h"
#include "SqliteRegisterFile.h"
#include "SqliteRowLoader.h"
#include "SqliteStatement.h"
#include "SqliteTextSearch.h"
#include "SqliteWriteDialect.h"
#include "TextSearch.h"
#include "WriteTransaction.h"

#include <QCoreApplication>
#include <algorithm>
#include <chrono>
#include <optional>
#include <sqlite3.h>
#include <thread>
#include <utility>

namespace
{

class SqliteEngine : public Engine, private TransactionSteps
{
public:
    SqliteEngine(ConnectionSettings settings, QString databaseName)
        : m_settings(std::move(settings)), m_databaseName(std::move(databaseName))
    {
    }
    ~SqliteEngine() override { close(); }

    void connect() override;
    bool isOpen() const override { return m_db != nullptr; }
    // A file has no server that could drop the connection while idle.
    bool stillAlive() override { return true; }
    void close() noexcept override;
    RowSnapshot load(const LoadRequest &request) override;
    void write(const RowWrite &write) override;
    qint64 execute(const QString &sql, const QVariantList &values = {}) override;
    // The progress and busy handlers watch the budget on the worker: nothing to do here.
    void interrupt() noexcept override {}

private:
    // The steps of a write (WriteTransaction.h).
    qint64 beginWith(const RowWrite &write) override;
    void commit() override;
    void rollBack() noexcept override;
    [[noreturn]] void abandon() override;

    void openFile();
    void createRegister(bool fileExisted);
    [[noreturn]] void failCreating(const QString &message, bool fileExisted);
    bool holdsTables();

    // The open connection; a command on a closed one sent nothing.
    sqlite3 *connection() const;
    // Prepares, counts and runs one statement; returns the rows it touched.
    qint64 run(const QString &sql, const QVariantList &values);
    // A statement of the engine's own (BEGIN, COMMIT...), not counted.
    void runOwn(const char *sql);
    template <class Work> auto guarded(Work &&work) -> decltype(work());

    void watchBudget();
    static int onProgress(void *engine);
    static int onBusy(void *engine, int attempts);

    // How long a statement waits for a lock another program holds on the file.
    static constexpr std::chrono::seconds kLockWait{5};

    ConnectionSettings m_settings;
    QString m_databaseName;
    std::chrono::steady_clock::time_point m_lockWaitStart;
    std::optional<SqliteRegisterFile> m_file;
    sqlite3 *m_db = nullptr;
    rowload::LegacyTexts m_legacyTexts; // texts read that are not UTF-8, as shown -> as stored
    const SqliteWriteDialect m_dialect{m_legacyTexts};
};

// A failure (other than a refused result) once the budget stopped the statement becomes
// the budget's message, and closes the engine.
template <class Work> auto SqliteEngine::guarded(Work &&work) -> decltype(work())
{
    try {
        return work();
    } catch (const ELoadRefused &) {
        throw;
    } catch (const EDatabaseError &) {
        // A lock another program held past the wait is named as such, even when the
        // command's deadline ended the wait; only a cancel speaks for itself.
        const bool lockedOut = m_db && failedOnLock(m_db) && !(hasBudget() && budget().cancelled());
        if (stopped() && !lockedOut)
            endStoppedCommand();
        throw;
    }
}

void SqliteEngine::connect()
{
    close();
    try {
        m_file.emplace(m_settings, m_databaseName);
        const bool existed = m_file->exists();
        const bool creating = !existed || m_file->isEmpty();
        if (!existed)
            m_file->makeFolder();
        openFile();
        watchBudget();
        registerTextSearch(m_db);
        if (creating)
            createRegister(existed);
        else if (!m_file->usesWal())
            sqlite3_exec(m_db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr); // stays if refused
    } catch (...) {
        close();
        throw;
    }
}

void SqliteEngine::openFile()
{
    const int flags =
        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_PRIVATECACHE | SQLITE_OPEN_NOMUTEX;
    sqlite3 *db = nullptr;
    const int rc = sqlite3_open_v2(m_file->path().toUtf8().constData(), &db, flags, nullptr);
    if (rc == SQLITE_OK) {
        m_db = db;
        return;
    }
    const QString message = QString::fromUtf8(db ? sqlite3_errmsg(db) : sqlite3_errstr(rc)).trimmed();
    sqlite3_close(db);
    if (stopped())
        endStoppedCommand();
    throw EDatabaseError(withSettingsHint(m_settings.backend, withoutPassword(message, m_settings.password)));
}

void SqliteEngine::close() noexcept
{
    if (m_db)
        sqlite3_close_v2(std::exchange(m_db, nullptr)); // rolls back an open transaction
}

sqlite3 *SqliteEngine::connection() const
{
    if (!m_db)
        throw ELinkLostBeforeSend(
            QCoreApplication::translate("SqliteEngine", "The connection to the database file is closed."));
    return m_db;
}

qint64 SqliteEngine::run(const QString &sql, const QVariantList &values)
{
    SqliteStatement statement(connection(), sql, values, SqliteStatement::Rest::Refused);
    countStatement();
    return statement.run();
}

void SqliteEngine::runOwn(const char *sql)
{
    SqliteStatement(connection(), QString::fromLatin1(sql), {}, SqliteStatement::Rest::Refused).run();
}

RowSnapshot SqliteEngine::load(const LoadRequest &request)
{
    countStatement();
    LoadRequest search = request;
    search.memoryLimitBytes = m_settings.resultMemoryBytes();
    search.sql =
        withCaseInsensitiveTextSearch(request.sql, SqlDialect::Sqlite, sqliteCaseInsensitiveComparison);
    return guarded([&] { return rowload::loadWithSqlite(connection(), search, &m_legacyTexts); });
}

qint64 SqliteEngine::execute(const QString &sql, const QVariantList &values)
{
    return guarded([&] { return run(sql, values); });
}

void SqliteEngine::write(const RowWrite &write)
{
    runWriteTransaction(*this, write, budget());
}

qint64 SqliteEngine::beginWith(const RowWrite &write)
{
    const SqlStatement statement = writeSql(write, m_dialect);
    countStatement();
    guarded([&] { runOwn("BEGIN"); });
    return guarded([&] { return run(statement.sql, statement.values); });
}

// SQLite always answers: a COMMIT fails unanswered only when the budget stopped it.
void SqliteEngine::commit()
{
    countStatement();
    try {
        runOwn("COMMIT");
    } catch (const EDatabaseError &refused) {
        if (!stopped())
            throw;
        close();
        throw ENoAnswer(refused.Message());
    }
}

// A transaction that SQLite ended itself (a failed statement may roll it back) needs no
// ROLLBACK; one that stays open after a failed ROLLBACK ends with the connection.
void SqliteEngine::rollBack() noexcept
{
    if (!m_db || sqlite3_get_autocommit(m_db))
        return;
    if (sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr) != SQLITE_OK)
        close();
}

void SqliteEngine::abandon()
{
    rollBack();
    endStoppedCommand();
}

// A statement stops (SQLITE_INTERRUPT) and a lock is waited for (SQLITE_BUSY) only within
// the budget.
void SqliteEngine::watchBudget()
{
    sqlite3_progress_handler(m_db, 1000, &SqliteEngine::onProgress, this);
    sqlite3_busy_handler(m_db, &SqliteEngine::onBusy, this);
}

int SqliteEngine::onProgress(void *engine)
{
    return static_cast<SqliteEngine *>(engine)->stopped() ? 1 : 0;
}

// Waits for another program's lock up to kLockWait within the budget; then the statement
// fails with SQLITE_BUSY, whose message says that another program holds the file.
int SqliteEngine::onBusy(void *engine, int attempts)
{
    auto *self = static_cast<SqliteEngine *>(engine);
    const auto now = std::chrono::steady_clock::now();
    if (attempts == 0)
        self->m_lockWaitStart = now;
    if (self->stopped() || now - self->m_lockWaitStart >= kLockWait)
        return 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(std::min(1 + attempts, 20)));
    return 1;
}

// A new register file holding the empty register table; a file made here is removed again
// on failure. An empty file that was there (0 bytes: made by another tool, or by a desk
// that is creating the register right now) gets the table unless it has one by the time
// the write lock is held, and is never removed.
void SqliteEngine::createRegister(bool fileExisted)
{
    const QStringList schema =
        sqlStatements(sqlScript(QStringLiteral("sqlite/schema.sql")), SqlDialect::Sqlite);
    sqlite3_exec(m_db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
    try {
        runOwn("BEGIN IMMEDIATE");
        if (fileExisted && holdsTables()) {
            runOwn("COMMIT");
            return;
        }
        for (const QString &statement : schema)
            SqliteStatement(m_db, statement, {}, SqliteStatement::Rest::Refused).run();
        runOwn("COMMIT");
    } catch (const EDatabaseError &error) {
        rollBack();
        failCreating(error.Message(), fileExisted);
    }
}

bool SqliteEngine::holdsTables()
{
    const SqliteStatement count(m_db, QStringLiteral("SELECT count(*) FROM sqlite_master"), {},
                                SqliteStatement::Rest::Refused);
    return sqlite3_step(count.get()) == SQLITE_ROW && sqlite3_column_int(count.get(), 0) > 0;
}

void SqliteEngine::failCreating(const QString &message, bool fileExisted)
{
    close();
    if (!fileExisted)
        m_file->remove();
    throw EDatabaseError(message);
}

} // namespace

std::unique_ptr<Engine> makeSqliteEngine(const ConnectionSettings &settings, const QString &databaseName)
{
    return std::make_unique<SqliteEngine>(settings, databaseName);
}
