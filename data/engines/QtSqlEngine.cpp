#include "QtSqlEngine.h"

#include "ConnectionHint.h"
#include "DriverError.h"
#include "HiddenPassword.h"
#include "RowLoader.h"
#include "WriteOutcome.h"

#include <QSqlDriver>
#include <atomic>

namespace
{

QString nextConnectionName()
{
    static std::atomic<int> counter{0};
    return QStringLiteral("cadastro-connection-%1").arg(++counter);
}

QString openFailureText(const QSqlError &error)
{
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
    close();
    if (m_settings.problem)
        throw EDatabaseError(withSettingsHint(m_settings.backend, *m_settings.problem));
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
            if (hasBudget() && budget().stopped())
                throwStopped();
            throw EDatabaseError(withSettingsHint(
                m_settings.backend, withoutPassword(openFailureText(m_db.lastError()), m_settings.password)));
        }
    } catch (...) {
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
    if (m_connectionName.isEmpty())
        return;
    if (m_db.isOpen())
        m_db.close();
    m_db = QSqlDatabase();
    QSqlDatabase::removeDatabase(m_connectionName);
    m_connectionName.clear();
}

void QtSqlEngine::throwStopped()
{
    const QString message = budget().stopMessage();
    close();
    throw EDatabaseError(message);
}

RowSnapshot QtSqlEngine::load(const LoadRequest &request)
{
    countStatement();
    LoadRequest bounded = request;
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

void QtSqlEngine::write(const WriteStatement &original)
{
    const WriteStatement statement = adaptWrite(original);
    // A reference, not a copy: a failure that closes the engine midway removes the
    // connection, which a copy would keep in use.
    QSqlDatabase &db = m_db;
    const bool transactional = db.driver() && db.driver()->hasFeature(QSqlDriver::Transactions);
    if (transactional)
        countStatement();
    guarded([&] {
        if (transactional && !db.transaction())
            throwDriverError(db.lastError());
    });
    qint64 affected = 0;
    {
        // The query outlives the rollback: a server may refuse to free a statement inside a
        // failed transaction.
        QSqlQuery query(db);
        try {
            guarded([&] {
                run(query, statement.sql, statement.values);
                affected = query.numRowsAffected();
            });
            checkRowsTouched(statement, affected);
        } catch (...) {
            if (transactional && isOpen())
                db.rollback();
            throw;
        }
    }
    if (transactional)
        commit(db, statement);
}

void QtSqlEngine::commit(QSqlDatabase &db, const WriteStatement &statement)
{
    if (hasBudget() && budget().stopped()) {
        // The waiting thread has given up on this command, or is about to: the write is
        // not kept, whatever its statement did.
        db.rollback();
        throwStopped();
    }
    countStatement();
    if (hasBudget())
        budget().markCommitSent();
    if (db.commit())
        return;
    const QString message = driverMessage(db.lastError());
    // The server's refusal is an answer (the write was rolled back); no answer at all
    // leaves the outcome unknown.
    if ((hasBudget() && budget().stopped()) || linkLost()) {
        close();
        throw EUnconfirmedWrite(unconfirmedWriteMessage(statement.deleting));
    }
    db.rollback();
    throw EDatabaseError(message.isEmpty() ? unconfirmedWriteMessage(statement.deleting) : message);
}
