#include "OdbcHandle.h"

#include "Exceptions.h"

#include <QCoreApplication>
#include <vector>

namespace
{

QString unknownFailure()
{
    return QCoreApplication::translate("DriverError", "The database driver reported an unknown failure");
}

// Appends `part` after a blank, unless it is empty or repeats the text so far.
void appendMessage(QString &text, const QString &part)
{
    if (part.isEmpty() || part == text)
        return;
    if (!text.isEmpty())
        text += QLatin1Char(' ');
    text += part;
}

} // namespace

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

OdbcHandle::~OdbcHandle()
{
    if (m_connected)
        SQLDisconnect(m_handle);
    SQLFreeHandle(m_type, m_handle);
}

std::shared_ptr<OdbcHandle> OdbcHandle::environment()
{
    std::shared_ptr<OdbcHandle> handle(new OdbcHandle(SQL_HANDLE_ENV, nullptr));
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
    QString text;
    std::vector<SQLWCHAR> message(SQL_MAX_MESSAGE_LENGTH + 1);
    for (SQLSMALLINT record = 1;; ++record) {
        SQLWCHAR state[SQL_SQLSTATE_SIZE + 1] = {};
        SQLINTEGER nativeCode = 0;
        SQLSMALLINT length = 0;
        SQLRETURN rc = SQLGetDiagRecW(m_type, m_handle, record, state, &nativeCode, message.data(),
                                      SQLSMALLINT(message.size()), &length);
        if (rc == SQL_SUCCESS_WITH_INFO && length >= SQLSMALLINT(message.size())) {
            message.resize(std::size_t(length) + 1); // a longer message: read it whole
            rc = SQLGetDiagRecW(m_type, m_handle, record, state, &nativeCode, message.data(),
                                SQLSMALLINT(message.size()), &length);
        }
        if (!SQL_SUCCEEDED(rc))
            return text;
        const auto shown = std::min<qsizetype>(length, qsizetype(message.size()) - 1);
        appendMessage(text, QString::fromUtf16(reinterpret_cast<const char16_t *>(message.data()), shown));
    }
}

QString odbcMessage(const OdbcHandle *first, const OdbcHandle *second)
{
    QString text;
    for (const OdbcHandle *handle : {first, second})
        if (handle)
            appendMessage(text, handle->diagnostics());
    return text.trimmed();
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
