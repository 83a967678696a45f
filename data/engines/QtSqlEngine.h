#pragma once
// An engine over one of Qt's SQL drivers (QSQLITE, QODBC). Its QSqlDatabase is added,
// opened, used, closed and removed on the worker thread that owns the engine.
//
// A statement that fails once the budget has stopped it fails with the budget's message
// (the server did not answer in time, or the user cancelled); one that left the link dead
// closes the engine, so that the next command reconnects.

#include "Engine.h"
#include "Settings.h"
#include "WriteTransaction.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <optional>

class QtSqlEngine : public Engine, private TransactionSteps
{
public:
    ~QtSqlEngine() override;

    void connect() override;
    bool isOpen() const override;
    bool stillAlive() override { return true; }
    void close() noexcept override;
    RowSnapshot load(const LoadRequest &request) override;
    void write(const WriteStatement &statement) override;
    qint64 execute(const QString &sql, const QVariantList &values = {}) override;

protected:
    QtSqlEngine(const ConnectionSettings &settings, QString databaseName, QString qtDriver);

    // Before the open: the database's name and options.
    virtual void configure(QSqlDatabase &database) = 0;
    // The open itself (the SQLite engine creates a new register file here).
    virtual bool open(QSqlDatabase &database) { return database.open(); }
    // Reads a result; by default a forward-only QSqlQuery.
    virtual RowSnapshot loadRows(const LoadRequest &request);
    // Around each statement's execution (the ODBC engine's query time-out and cancel).
    virtual void beforeExecute(QSqlQuery &query) { Q_UNUSED(query); }
    virtual void afterExecute(QSqlQuery &query) { Q_UNUSED(query); }
    // After a failure the budget did not cause: whether the link is lost.
    virtual bool linkLost() { return false; }
    // The statement as this engine runs it (SQLite: matching texts stored in a legacy form).
    virtual WriteStatement adaptWrite(const WriteStatement &statement) { return statement; }

    // Runs `work`; a failure (other than a refused result or row) after the budget stopped
    // becomes the budget's message, and one that lost the link closes the engine.
    template <class Work> auto guarded(Work &&work) -> decltype(work());

    // Prepares, binds and executes `query`; throws the driver's message on failure.
    void run(QSqlQuery &query, const QString &sql, const QVariantList &values);

    const ConnectionSettings &settings() const { return m_settings; }
    const QString &databaseName() const { return m_databaseName; }
    QSqlDatabase &database() { return m_db; }
    [[noreturn]] void throwStopped();

private:
    // The steps of a write (WriteTransaction.h).
    bool transactional();
    qint64 beginWith(const WriteStatement &statement) override;
    void commit() override;
    void rollBack() noexcept override;
    [[noreturn]] void abandon() override;

    ConnectionSettings m_settings;
    QString m_databaseName;
    QString m_qtDriver;
    QString m_connectionName;
    QSqlDatabase m_db;
    std::optional<QSqlQuery> m_writeQuery; // the write's statement, until its transaction ends
};

template <class Work> auto QtSqlEngine::guarded(Work &&work) -> decltype(work())
{
    try {
        return work();
    } catch (const ELoadRefused &) {
        throw;
    } catch (const EDatabaseError &) {
        if (hasBudget() && budget().stopped())
            throwStopped();
        if (linkLost())
            close();
        throw;
    }
}
