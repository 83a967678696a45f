#pragma once
// unixODBC's handles (environment, connection, statement) and the driver's diagnostics.
//
// A handle lives as long as anyone holds it, and keeps its parent alive until then: a
// statement its connection, a connection its environment. A statement handle that another
// thread holds for SQLCancel is therefore never freed, nor its connection closed, under it.

#include <QString>
#include <memory>
#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

static_assert(sizeof(SQLWCHAR) == sizeof(char16_t), "unixODBC's wide characters are UTF-16");

class OdbcHandle
{
public:
    // An environment for ODBC 3 (parent empty), a connection of an environment, or a
    // statement of a connection. Throws EDatabaseError when the driver manager refuses.
    static std::shared_ptr<OdbcHandle> environment();
    static std::shared_ptr<OdbcHandle> connectionOf(const std::shared_ptr<OdbcHandle> &environment);
    static std::shared_ptr<OdbcHandle> statementOf(const std::shared_ptr<OdbcHandle> &connection);

    // A connection handle: disconnects first when it was connected.
    ~OdbcHandle();
    OdbcHandle(const OdbcHandle &) = delete;
    OdbcHandle &operator=(const OdbcHandle &) = delete;

    SQLHANDLE get() const { return m_handle; }
    SQLSMALLINT type() const { return m_type; }
    // A connection: SQLDriverConnect succeeded, so the last owner disconnects.
    void markConnected() { m_connected = true; }

    // The driver's diagnostic records of this handle's last call, as one text: each
    // record's message once, in the driver manager's order, separated by a blank; empty
    // when there are none.
    QString diagnostics() const;

private:
    OdbcHandle(SQLSMALLINT type, std::shared_ptr<OdbcHandle> parent);

    SQLSMALLINT m_type;
    std::shared_ptr<OdbcHandle> m_parent;
    SQLHANDLE m_handle = SQL_NULL_HANDLE;
    bool m_connected = false;
};

// The wide-character form of a text for the driver manager's W functions.
inline SQLWCHAR *odbcText(QString &text)
{
    return reinterpret_cast<SQLWCHAR *>(text.data());
}

// The diagnostics of `first` and then `second` (either may be null), joined as above;
// empty when they say nothing.
QString odbcMessage(const OdbcHandle *first, const OdbcHandle *second = nullptr);
// The same, or the driver's unknown failure when they say nothing.
QString odbcFailure(const OdbcHandle *first, const OdbcHandle *second = nullptr);
// Throws EDatabaseError with odbcFailure().
[[noreturn]] void throwOdbcError(const OdbcHandle *first, const OdbcHandle *second = nullptr);
