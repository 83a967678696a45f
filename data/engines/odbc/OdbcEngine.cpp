#include "OdbcEngine.h"

#include "ConnectionHint.h"
#include "HiddenPassword.h"
#include "OdbcCancel.h"
#include "OdbcHandle.h"
#include "OdbcLogin.h"
#include "OdbcRows.h"
#include "OdbcStatement.h"
#include "WriteSql.h"

#include <QCoreApplication>
#include <algorithm>
#include <iterator>

namespace
{

SQLPOINTER attributeValue(SQLULEN value)
{
    return reinterpret_cast<SQLPOINTER>(value);
}

// Whether the driver's source keeps transactions at all (SQL_TXN_CAPABLE).
bool hasTransactions(SQLHDBC connection)
{
    SQLUSMALLINT capable = SQL_TC_NONE;
    return SQL_SUCCEEDED(SQLGetInfo(connection, SQL_TXN_CAPABLE, &capable, sizeof capable, nullptr)) &&
           capable != SQL_TC_NONE;
}

// How the driver's SQL quotes an identifier (SQL_IDENTIFIER_QUOTE_CHAR); blank when it
// cannot, or does not say.
QString identifierQuote(SQLHDBC connection)
{
    SQLWCHAR quote[8] = {};
    SQLSMALLINT bytes = 0;
    if (!SQL_SUCCEEDED(SQLGetInfoW(connection, SQL_IDENTIFIER_QUOTE_CHAR, quote, sizeof quote, &bytes)))
        return QString();
    const auto length =
        std::clamp<qsizetype>(bytes / qsizetype(sizeof(SQLWCHAR)), 0, qsizetype(std::size(quote)) - 1);
    return QString::fromUtf16(reinterpret_cast<const char16_t *>(quote), length);
}

} // namespace

OdbcEngine::OdbcEngine(ConnectionSettings settings, QString connectionString)
    : m_settings(std::move(settings)), m_connectionString(std::move(connectionString)),
      m_cancel(OdbcCancel::make())
{
}

OdbcEngine::~OdbcEngine()
{
    close();
}

// The register's connection string for the driver manager, its values written as the
// driver reads them, the login as UID and PWD (see odbcDriverConnectionString).
void OdbcEngine::connect()
{
    close();
    QString login = odbcLoginString(m_connectionString, m_settings);
    const std::shared_ptr<OdbcHandle> environment = OdbcHandle::environment();
    const std::shared_ptr<OdbcHandle> connection = OdbcHandle::connectionOf(environment);
    SQLSetConnectAttr(connection->get(), SQL_ATTR_LOGIN_TIMEOUT, attributeValue(SQLULEN(loginSeconds())), 0);
    const SQLRETURN rc = SQLDriverConnectW(connection->get(), nullptr, odbcText(login), SQL_NTS, nullptr, 0,
                                           nullptr, SQL_DRIVER_NOPROMPT);
    wipe(login); // the driver manager and the driver keep their own copies from here on
    if (!SQL_SUCCEEDED(rc)) {
        if (stopped())
            endStoppedCommand();
        throw EDatabaseError(withSettingsHint(
            m_settings.backend,
            withoutPassword(odbcFailure(environment.get(), connection.get()), m_settings.password)));
    }
    connection->markConnected();
    m_transactional = hasTransactions(connection->get());
    m_identifierQuote = identifierQuote(connection->get());
    m_connection = connection;
}

// The login time-out in whole seconds, rounded up; 0 waits for ever.
int OdbcEngine::loginSeconds() const
{
    if (!hasBudget())
        return 15;
    const int remainingMs = budget().remainingMs();
    return remainingMs < 0 ? 0 : std::max(1, (remainingMs + 999) / 1000);
}

bool OdbcEngine::stillAlive()
{
    if (!m_connection)
        return false;
    if (!connectionDead())
        return true;
    close();
    return false;
}

// The driver's own word on its link (SQL_ATTR_CONNECTION_DEAD), found without a round trip.
bool OdbcEngine::connectionDead() const
{
    if (!m_connection)
        return true;
    SQLUINTEGER dead = SQL_CD_FALSE;
    const SQLRETURN rc = SQLGetConnectAttr(m_connection->get(), SQL_ATTR_CONNECTION_DEAD, &dead, 0, nullptr);
    return SQL_SUCCEEDED(rc) && dead == SQL_CD_TRUE;
}

// A transaction left open is rolled back first: the driver manager disconnects no
// connection in the middle of one, and a live server would keep its locks.
void OdbcEngine::close() noexcept
{
    if (m_connection && m_inTransaction && !connectionDead())
        endTransaction(SQL_ROLLBACK);
    m_inTransaction = false;
    m_writeStatement.reset();
    m_connection.reset(); // the last owner disconnects: a cancel in flight may hold it a while
}

void OdbcEngine::interrupt() noexcept
{
    m_cancel->request();
}

template <class Work> auto OdbcEngine::guarded(Work &&work) -> decltype(work())
{
    try {
        return work();
    } catch (const ELoadRefused &) {
        throw;
    } catch (const EDatabaseError &) {
        if (stopped())
            endStoppedCommand();
        if (connectionDead())
            close();
        throw;
    }
}

const std::shared_ptr<OdbcHandle> &OdbcEngine::connection() const
{
    if (!m_connection)
        throw EDatabaseError(
            QCoreApplication::translate("OdbcEngine", "The connection to the database is closed."));
    return m_connection;
}

// Executes `statement`, cancellable from another thread while it runs.
void OdbcEngine::run(OdbcStatement &statement)
{
    if (stopped())
        endStoppedCommand(); // given up on already: nothing more is sent
    const OdbcCancel::Running running(*m_cancel, statement.handle());
    countStatement();
    statement.execute(hasBudget() ? budget().remainingStatementSeconds() : 0);
}

RowSnapshot OdbcEngine::load(const LoadRequest &request)
{
    LoadRequest bounded = request;
    bounded.memoryLimitBytes = m_settings.resultMemoryBytes();
    // The text search needs no rewrite here (TextSearch.h): the register's SQL Server
    // compares its text columns without regard to case by their collation.
    return guarded([&] {
        OdbcStatement statement(connection(), bounded.sql, bounded.values);
        run(statement);
        const OdbcCancel::Running running(*m_cancel, statement.handle()); // a driver may stream the rows
        return readOdbcRows(statement, bounded);
    });
}

qint64 OdbcEngine::execute(const QString &sql, const QVariantList &values)
{
    return guarded([&] {
        OdbcStatement statement(connection(), sql, values);
        run(statement);
        return statement.rowsTouched();
    });
}

void OdbcEngine::write(const RowWrite &write)
{
    // The statement outlives the transaction's end: a server may refuse to free a
    // statement inside a failed transaction.
    struct StatementEnd {
        std::unique_ptr<OdbcStatement> &statement;
        ~StatementEnd() { statement.reset(); }
    } end{m_writeStatement};
    runWriteTransaction(*this, write, budget());
}

// The write's names quoted the driver's way, each as the driver spelled it in the read.
qint64 OdbcEngine::beginWith(const RowWrite &write)
{
    const SqlStatement statement = writeSql(write, QuotingDialect(m_identifierQuote));
    return guarded([&] {
        const std::shared_ptr<OdbcHandle> &link = connection();
        if (m_transactional) {
            if (!setAutocommit(false))
                throwOdbcError(link.get());
            m_inTransaction = true;
        }
        m_writeStatement = std::make_unique<OdbcStatement>(link, statement.sql, statement.values);
        run(*m_writeStatement);
        return m_writeStatement->rowsTouched();
    });
}

void OdbcEngine::commit()
{
    if (!m_inTransaction)
        return;
    countStatement();
    if (endTransaction(SQL_COMMIT))
        return;
    const QString message = odbcMessage(m_connection.get());
    // The server's refusal is an answer (the write was rolled back); no answer at all
    // leaves the outcome unknown.
    if (stopped() || connectionDead()) {
        close();
        throw ENoAnswer(message.isEmpty() ? unconfirmedWriteMessage(false) : message);
    }
    throw EDatabaseError(message.isEmpty() ? unconfirmedWriteMessage(false) : message);
}

void OdbcEngine::rollBack() noexcept
{
    if (!m_inTransaction || !m_connection)
        return;
    if (!endTransaction(SQL_ROLLBACK) && connectionDead())
        close();
}

void OdbcEngine::abandon()
{
    endStoppedCommand(); // closing rolls the transaction back
}

// Ends the write's transaction and turns autocommit back on; false when the driver
// refused (its diagnostics on the connection).
bool OdbcEngine::endTransaction(short completion) noexcept
{
    if (!SQL_SUCCEEDED(SQLEndTran(SQL_HANDLE_DBC, m_connection->get(), completion)))
        return false;
    m_inTransaction = false;
    if (!setAutocommit(true))
        m_connection.reset(); // no way back to autocommit: the next command reconnects
    return true;
}

bool OdbcEngine::setAutocommit(bool on) noexcept
{
    const SQLULEN value = on ? SQL_AUTOCOMMIT_ON : SQL_AUTOCOMMIT_OFF;
    return SQL_SUCCEEDED(
        SQLSetConnectAttr(m_connection->get(), SQL_ATTR_AUTOCOMMIT, attributeValue(value), 0));
}

std::unique_ptr<Engine> makeOdbcEngine(const ConnectionSettings &settings, const QString &connectionString)
{
    return std::make_unique<OdbcEngine>(settings, connectionString);
}
