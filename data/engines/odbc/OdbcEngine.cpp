#include "OdbcEngine.h"

#include "ConnectionString.h"
#include "DriverHandle.h"
#include "Exceptions.h"

#include <QCoreApplication>
#include <QSqlDriver>
#include <QSqlResult>
#include <memory>
#include <mutex>
#include <odbcinst.h>
#include <sql.h>
#include <sqlext.h>
#include <thread>

namespace
{

// The ODBC handle (a statement's or the connection's) that Qt's driver keeps.
SQLHANDLE odbcHandle(const QVariant &handle)
{
    return static_cast<SQLHANDLE>(nativeHandle(handle, {"SQLHANDLE"}));
}

// The library that odbcinst.ini registers under a driver name; the name itself when it is
// a library's path (unixODBC takes those too), empty when unknown.
QString driverLibrary(const QString &driverName)
{
    if (driverName.startsWith(QLatin1Char('/')))
        return driverName;
    char library[4096] = {};
    const QByteArray section = driverName.toUtf8();
    SQLGetPrivateProfileString(section.constData(), "Driver", "", library, sizeof library, "ODBCINST.INI");
    return QString::fromUtf8(library);
}

// Whether unixODBC's trace is on (Trace in odbcinst.ini's [ODBC] section, as it reads it).
bool driverManagerTraceIsOn()
{
    char trace[16] = {};
    SQLGetPrivateProfileString("ODBC", "Trace", "No", trace, sizeof trace, "ODBCINST.INI");
    const QByteArray value = QByteArray(trace).trimmed().toLower();
    return value.startsWith('y') || value == "1" || value == "on";
}

// unixODBC's trace writes the connection string with PWD's value hidden only up to its
// first ";": a password holding one would reach the trace file in part.
void refusePasswordTheTraceWouldShow(const QString &password)
{
    if (password.contains(QLatin1Char(';')) && driverManagerTraceIsOn())
        throw EDatabaseError(QCoreApplication::translate(
            "OdbcEngine", "unixODBC's trace is on (Trace in the [ODBC] section of "
                          "odbcinst.ini), and it would write the part of "
                          "the password after its first ';' to the trace file. Nothing was "
                          "sent; turn the trace off, or choose "
                          "a password without ';'."));
}

// The statement that runs now, for SQLCancel from another thread. A cancel holds the lock
// while it runs, so the statement's handle is not freed under it.
class RunningStatement
{
public:
    void set(SQLHSTMT statement)
    {
        const std::lock_guard lock(m_mutex);
        m_statement = statement;
    }
    void cancel()
    {
        const std::lock_guard lock(m_mutex);
        if (m_statement)
            SQLCancel(m_statement);
    }

private:
    std::mutex m_mutex;
    SQLHSTMT m_statement = nullptr;
};

class OdbcEngine : public QtSqlEngine
{
public:
    OdbcEngine(const ConnectionSettings &settings, QString connectionString)
        : QtSqlEngine(settings, connectionStringEntry(connectionString, QStringLiteral("Database")),
                      QStringLiteral("QODBC")),
          m_connectionString(std::move(connectionString)), m_running(std::make_shared<RunningStatement>())
    {
    }
    ~OdbcEngine() override { close(); }

    bool stillAlive() override
    {
        if (!connectionDead())
            return true;
        close();
        return false;
    }

    // SQLCancel may wait on the server (a driver sends its own cancel request, which a
    // frozen server never answers): it runs on a thread of its own that nobody waits for.
    void interrupt() noexcept override
    {
        try {
            std::thread([running = m_running] { running->cancel(); }).detach();
        } catch (...) {
            // No thread: the query time-out alone ends the statement.
        }
    }

protected:
    // The register's connection string for the driver manager, its values written as the
    // driver reads them, the login as UID and PWD (see odbcDriverConnectionString).
    void configure(QSqlDatabase &db) override
    {
        refusePasswordTheTraceWouldShow(settings().password);
        const OdbcValueRule rule = odbcValueRuleFor(driverLibrary(settings().odbcDriver));
        db.setDatabaseName(odbcDriverConnectionString(m_connectionString, settings(), rule));
        const int loginSeconds = hasBudget() ? std::max(1, (budget().remainingMs() + 999) / 1000) : 15;
        db.setConnectOptions(QStringLiteral("SQL_ATTR_LOGIN_TIMEOUT=%1").arg(loginSeconds));
    }

    void beforeExecute(QSqlQuery &query) override
    {
        const auto statement = static_cast<SQLHSTMT>(odbcHandle(query.result()->handle()));
        if (!statement)
            return;
        const int seconds = hasBudget() ? budget().remainingStatementSeconds() : 0;
        SQLSetStmtAttr(statement, SQL_ATTR_QUERY_TIMEOUT,
                       reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(seconds)), 0);
        m_running->set(statement);
    }

    void afterExecute(QSqlQuery &query) override
    {
        Q_UNUSED(query);
        m_running->set(nullptr);
    }

    bool linkLost() override { return connectionDead(); }

private:
    // The driver's own word on its link (SQL_ATTR_CONNECTION_DEAD), found without a round trip.
    bool connectionDead()
    {
        if (!isOpen())
            return true;
        const auto connection = static_cast<SQLHDBC>(odbcHandle(database().driver()->handle()));
        if (!connection)
            return false;
        SQLUINTEGER dead = SQL_CD_FALSE;
        const SQLRETURN rc = SQLGetConnectAttr(connection, SQL_ATTR_CONNECTION_DEAD, &dead, 0, nullptr);
        return SQL_SUCCEEDED(rc) && dead == SQL_CD_TRUE;
    }

    QString m_connectionString;
    std::shared_ptr<RunningStatement> m_running;
};

} // namespace

std::unique_ptr<Engine> makeOdbcEngine(const ConnectionSettings &settings, const QString &connectionString)
{
    return std::make_unique<OdbcEngine>(settings, connectionString);
}
