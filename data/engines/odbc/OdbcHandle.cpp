/*
 * Wraps the driver manager's environment, connection and statement handles and turns their
 * diagnostic records into one message. Each handle is allocated against its parent's handle and
 * keeps a shared pointer to that parent, so a parent is freed only after its last child. The
 * factory functions are the only way to create a handle, and every allocation failure throws. The
 * free functions gather the diagnostic records of one or two handles, drop repeated messages, and
 * supply a fallback text when the driver says nothing.
 */
#include "OdbcHandle.h"

#include "Exceptions.h"

#include <QCoreApplication>
#include <QStringList>
#include <vector>

namespace
{

QString unknownFailure()
{
    return QCoreApplication::translate("DriverError", "The database driver reported an unknown failure");
}

// Adds a diagnostic record's message, unless it is empty or already there (a driver
// manager may hand a driver's record over twice).
void addRecord(QStringList &records, const QString &message)
{
    if (!message.isEmpty() && !records.contains(message))
        records << message;
}

} // namespace

// The constructor throws before it finishes when allocation fails, so the destructor never runs on
// a null handle. The error comes from the parent's diagnostics when there is a parent, and from a
// fixed text for an environment, which has no handle to ask.
OdbcHandle::OdbcHandle(SQLSMALLINT type, std::shared_ptr<OdbcHandle> parent)
    : m_type(type), m_parent(std::move(parent))
{
    const SQLHANDLE input = m_parent ? m_parent->get() : SQL_NULL_HANDLE;
    if (!SQL_SUCCEEDED(SQLAllocHandle(type, input, &m_handle))) {
        m_handle = SQL_NULL_HANDLE;
        if (m_parent)
            throwOdbcError(m_parent.get());
        throw EDatabaseError(QCoreApplication::translate(
            "OdbcEngine", "The ODBC driver manager could not set up its environment."));
    }
}

// The body frees the handle before the members are destroyed, so a child is freed while its parent
// is still alive.
OdbcHandle::~OdbcHandle()
{
    if (m_connected)
        SQLDisconnect(m_handle);
    SQLFreeHandle(m_type, m_handle);
}

std::shared_ptr<OdbcHandle> OdbcHandle::environment()
{
    std::shared_ptr<OdbcHandle> handle(new OdbcHandle(SQL_HANDLE_ENV, nullptr));
    // If the version cannot be set, the exception releases the only owner, so the new environment
    // handle is freed during unwinding.
    if (!SQL_SUCCEEDED(SQLSetEnvAttr(handle->get(), SQL_ATTR_ODBC_VERSION,
                                     reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(SQL_OV_ODBC3)), 0)))
        throwOdbcError(handle.get());
    return handle;
}

std::shared_ptr<OdbcHandle> OdbcHandle::connectionOf(const std::shared_ptr<OdbcHandle> &environment)
{
    return std::shared_ptr<OdbcHandle>(new OdbcHandle(SQL_HANDLE_DBC, environment));
}

std::shared_ptr<OdbcHandle> OdbcHandle::statementOf(const std::shared_ptr<OdbcHandle> &connection)
{
    return std::shared_ptr<OdbcHandle>(new OdbcHandle(SQL_HANDLE_STMT, connection));
}

QString OdbcHandle::diagnostics() const
{
    QStringList records;
    // The buffer size and the returned length are both counted in wide characters. The buffer
    // persists across records, so once it grows for a long message, later records reuse the larger
    // size.
    std::vector<SQLWCHAR> message(SQL_MAX_MESSAGE_LENGTH + 1);
    // Records are numbered from 1. The loop ends at the first call that does not succeed, which is
    // normally SQL_NO_DATA after the last record.
    for (SQLSMALLINT record = 1;; ++record) {
        SQLWCHAR state[SQL_SQLSTATE_SIZE + 1] = {};
        SQLINTEGER nativeCode = 0;
        SQLSMALLINT length = 0;
        SQLRETURN rc = SQLGetDiagRecW(m_type, m_handle, record, state, &nativeCode, message.data(),
                                      SQLSMALLINT(message.size()), &length);
        // When the message is truncated, the length gives its full size. For example, a
        // 600-character message grows the buffer to 601 characters and the record is read again.
        if (rc == SQL_SUCCESS_WITH_INFO && length >= SQLSMALLINT(message.size())) {
            message.resize(std::size_t(length) + 1); // a longer message: read it whole
            rc = SQLGetDiagRecW(m_type, m_handle, record, state, &nativeCode, message.data(),
                                SQLSMALLINT(message.size()), &length);
        }
        if (!SQL_SUCCEEDED(rc))
            return records.join(QLatin1Char(' '));
        // The length is capped to the buffer size minus its terminator, in case the second read
        // still does not fit.
        const auto shown = std::min<qsizetype>(length, qsizetype(message.size()) - 1);
        addRecord(records, QString::fromUtf16(reinterpret_cast<const char16_t *>(message.data()), shown));
    }
}

QString odbcMessage(const OdbcHandle *first, const OdbcHandle *second)
{
    QStringList records;
    // Only null handles are skipped. When both handles report the same whole message, it appears
    // once.
    for (const OdbcHandle *handle : {first, second})
        if (handle)
            addRecord(records, handle->diagnostics());
    return records.join(QLatin1Char(' ')).trimmed();
}

QString odbcFailure(const OdbcHandle *first, const OdbcHandle *second)
{
    const QString message = odbcMessage(first, second);
    return message.isEmpty() ? unknownFailure() : message;
}

void throwOdbcError(const OdbcHandle *first, const OdbcHandle *second)
{
    throw EDatabaseError(odbcFailure(first, second));
}
