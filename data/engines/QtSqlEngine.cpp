/*
 * Runs the engine interface over one Qt SQL driver. connect() registers a uniquely named
 * QSqlDatabase and lets the subclass configure and open it; close() unregisters it, so each
 * reconnect starts fresh. Each statement goes through run(), which prepares, binds by position,
 * counts and executes it between the subclass's hooks. guarded() turns failures after the budget
 * stopped into ENoAnswer. A write gives its steps (beginWith, commit, rollBack, abandon) to
 * runWriteTransaction and keeps its query in m_writeQuery until the transaction ends.
 */
#include "QtSqlEngine.h"

#include "ConnectionHint.h"
#include "DriverError.h"
#include "HiddenPassword.h"
#include "QueryRowLoader.h"
#include "WriteOutcome.h"

#include <QSqlDriver>
#include <atomic>

namespace
{

QString nextConnectionName()
{
    // Atomic, so connects on different threads still get distinct names, as Qt's connection
    // registry needs one name per connection.
    static std::atomic<int> counter{0};
    return QStringLiteral("cadastro-connection-%1").arg(++counter);
}

QString openFailureText(const QSqlError &error)
{
    // Takes the first non-blank text: the server's, then the driver's, then Qt's combined text.
    QString text = error.databaseText().trimmed();
    if (text.isEmpty())
        text = error.driverText().trimmed();
    if (text.isEmpty())
        text = error.text().trimmed();
    return text;
}

} // namespace

QtSqlEngine::QtSqlEngine(const ConnectionSettings &settings, QString databaseName, QString qtDriver)
    : m_settings(settings), m_databaseName(std::move(databaseName)), m_qtDriver(std::move(qtDriver))
{
}

QtSqlEngine::~QtSqlEngine()
{
    close();
}

void QtSqlEngine::connect()
{
    // Drops any earlier connection first, so a reconnect never leaves an old one registered.
    close();
    m_connectionName = nextConnectionName();
    m_db = QSqlDatabase::addDatabase(m_qtDriver, m_connectionName);
    if (!m_db.isValid()) {
        close();
        throw EDatabaseError(withSettingsHint(
            m_settings.backend, QStringLiteral("Qt's %1 database driver is not installed.").arg(m_qtDriver)));
    }
    try {
        configure(m_db);
        if (!open(m_db)) {
            // An open cut short by the login deadline or a cancel reports the budget's message,
            // not the driver's.
            if (hasBudget() && budget().stopped())
                throwStopped();
            throw EDatabaseError(withSettingsHint(
                m_settings.backend, withoutPassword(openFailureText(m_db.lastError()), m_settings.password)));
        }
    } catch (...) {
        // Any failure, including one thrown by the subclass's configure(), removes the half-made
        // connection before rethrowing.
        close();
        throw;
    }
}

bool QtSqlEngine::isOpen() const
{
    return m_db.isValid() && m_db.isOpen();
}

void QtSqlEngine::close() noexcept
{
    // The write's query is released before the connection it was made on is closed and removed.
    m_writeQuery.reset();
    if (m_connectionName.isEmpty())
        return;
    if (m_db.isOpen())
        m_db.close();
    // The member's handle is dropped before removeDatabase, which expects no live QSqlDatabase for
    // that name.
    m_db = QSqlDatabase();
    QSqlDatabase::removeDatabase(m_connectionName);
    m_connectionName.clear();
}

void QtSqlEngine::throwStopped()
{
    const QString message = budget().stopMessage();
    close();
    throw ENoAnswer(message);
}

RowSnapshot QtSqlEngine::load(const LoadRequest &request)
{
    countStatement();
    LoadRequest bounded = request;
    // The loader always gets the settings' memory bound, whatever the caller's request held.
    bounded.memoryLimitBytes = m_settings.resultMemoryBytes();
    return guarded([&] { return loadRows(bounded); });
}

RowSnapshot QtSqlEngine::loadRows(const LoadRequest &request)
{
    return rowload::loadWithQuery(
        m_db, request, [this](QSqlQuery &query) { beforeExecute(query); },
        [this](QSqlQuery &query) { afterExecute(query); });
}

void QtSqlEngine::run(QSqlQuery &query, const QString &sql, const QVariantList &values)
{
    if (!query.prepare(sql))
        throwDriverError(query.lastError());
    for (int i = 0; i < values.size(); ++i)
        query.bindValue(i, values[i]);
    countStatement();
    beforeExecute(query);
    const bool done = query.exec();
    afterExecute(query);
    if (!done)
        throwDriverError(query.lastError());
}

qint64 QtSqlEngine::execute(const QString &sql, const QVariantList &values)
{
    return guarded([&] {
        QSqlQuery query(m_db);
        run(query, sql, values);
        return static_cast<qint64>(query.numRowsAffected());
    });
}

void QtSqlEngine::write(const WriteStatement &statement)
{
    // The statement's query outlives the transaction's end: a server may refuse to free a
    // statement inside a failed transaction.
    struct QueryEnd {
        std::optional<QSqlQuery> &query;
        ~QueryEnd() { query.reset(); }
    } end{m_writeQuery};
    runWriteTransaction(*this, adaptWrite(statement), budget());
}

bool QtSqlEngine::transactional()
{
    return m_db.driver() && m_db.driver()->hasFeature(QSqlDriver::Transactions);
}

qint64 QtSqlEngine::beginWith(const WriteStatement &statement)
{
    // Without driver transactions the statement runs on its own, and commit() returns at once.
    if (transactional()) {
        countStatement();
        guarded([&] {
            if (!m_db.transaction())
                throwDriverError(m_db.lastError());
        });
    }
    qint64 affected = 0;
    guarded([&] {
        // emplace replaces any earlier write query; this one lives until write() ends.
        m_writeQuery.emplace(m_db);
        run(*m_writeQuery, statement.sql, statement.values);
        affected = m_writeQuery->numRowsAffected();
    });
    return affected;
}

void QtSqlEngine::commit()
{
    if (!transactional())
        return;
    countStatement();
    if (m_db.commit())
        return;
    const QString message = driverMessage(m_db.lastError());
    // The server's refusal is an answer (the write was rolled back); no answer at all
    // leaves the outcome unknown.
    if ((hasBudget() && budget().stopped()) || linkLost()) {
        close();
        throw ENoAnswer(message);
    }
    // A refusal without text of its own reports unconfirmedWriteMessage(false).
    throw EDatabaseError(message.isEmpty() ? unconfirmedWriteMessage(false) : message);
}

void QtSqlEngine::rollBack() noexcept
{
    // Nothing is rolled back after close(), since the open transaction ended with the link.
    if (transactional() && isOpen())
        m_db.rollback();
}

void QtSqlEngine::abandon()
{
    // Rolls back what it can, then closes and throws the budget's message through throwStopped().
    if (isOpen())
        m_db.rollback();
    throwStopped();
}
