#pragma once
// Any ODBC data source (the register's SQL Server through its driver) through unixODBC's
// driver manager, on its API alone. Statements are prepared with bound parameters, each
// with the driver's query time-out (SQL_ATTR_QUERY_TIMEOUT, the budget's remaining
// seconds); the waiting thread's interrupt cancels the running statement with SQLCancel
// (OdbcCancel). Reads run in autocommit; a write turns it off for its own transaction and
// ends that with SQLEndTran.

#include "Engine.h"
#include "Settings.h"
#include "WriteTransaction.h"

#include <QString>
#include <memory>

class OdbcCancel;
class OdbcHandle;
class OdbcStatement;

class OdbcEngine final : public Engine, private TransactionSteps
{
public:
    OdbcEngine(ConnectionSettings settings, QString connectionString);
    ~OdbcEngine() override;
    OdbcEngine(const OdbcEngine &) = delete;
    OdbcEngine &operator=(const OdbcEngine &) = delete;

    void connect() override;
    bool isOpen() const override { return m_connection != nullptr; }
    bool stillAlive() override;
    void close() noexcept override;

    RowSnapshot load(const LoadRequest &request) override;
    void write(const RowWrite &write) override;
    qint64 execute(const QString &sql, const QVariantList &values = {}) override;

    void interrupt() noexcept override;

private:
    // The steps of a write (WriteTransaction.h).
    qint64 beginWith(const RowWrite &write) override;
    void commit() override;
    void rollBack() noexcept override;
    [[noreturn]] void abandon() override;

    // Runs `work`; a failure (other than a refused result) after the budget stopped becomes
    // the budget's message, and one that lost the link closes the engine.
    template <class Work> auto guarded(Work &&work) -> decltype(work());
    const std::shared_ptr<OdbcHandle> &connection() const;
    void run(OdbcStatement &statement);
    bool setAutocommit(bool on) noexcept;
    bool endTransaction(short completion) noexcept;
    bool connectionDead() const;
    int loginSeconds() const;

    ConnectionSettings m_settings;
    QString m_connectionString;
    std::shared_ptr<OdbcHandle> m_connection;
    bool m_transactional = false;                    // the driver has transactions
    QString m_identifierQuote;                       // the driver's SQL_IDENTIFIER_QUOTE_CHAR
    bool m_inTransaction = false;                    // autocommit is off for a write
    std::unique_ptr<OdbcStatement> m_writeStatement; // the write's statement, until its transaction ends
    std::shared_ptr<OdbcCancel> m_cancel;
};

std::unique_ptr<Engine> makeOdbcEngine(const ConnectionSettings &settings, const QString &connectionString);
