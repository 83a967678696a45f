#pragma once
// One statement prepared on an ODBC connection, its "?" parameters bound to buffers that
// live as long as it does: texts as UTF-16 (SQL_C_WCHAR), whole numbers as 64-bit
// integers (SQL_C_SBIGINT), nulls as SQL_NULL_DATA.

#include "OdbcHandle.h"

#include <QString>
#include <QVariantList>
#include <memory>
#include <vector>

class OdbcStatement
{
public:
    // Allocates, prepares and binds; throws EDatabaseError with the driver's message.
    OdbcStatement(const std::shared_ptr<OdbcHandle> &connection, const QString &sql,
                  const QVariantList &values);
    OdbcStatement(const OdbcStatement &) = delete;
    OdbcStatement &operator=(const OdbcStatement &) = delete;

    // Runs the statement with the driver's query time-out (0: none); throws EDatabaseError
    // with the driver's message when it fails.
    void execute(int timeoutSeconds);
    // Rows the statement touched; -1 when the driver cannot tell.
    qint64 rowsTouched() const;
    // Throws EDatabaseError with the statement's diagnostics.
    [[noreturn]] void fail() const;

    // Shared with a cancel from another thread (OdbcCancel).
    const std::shared_ptr<OdbcHandle> &handle() const { return m_handle; }
    SQLHSTMT get() const { return m_handle->get(); }

private:
    struct Parameter {
        std::u16string text;
        SQLBIGINT integer = 0;
        double real = 0;
        SQLLEN indicator = 0;
    };
    void bind(SQLUSMALLINT number, Parameter &parameter, const QVariant &value);

    std::shared_ptr<OdbcHandle> m_handle;
    std::vector<Parameter> m_parameters; // never resized once bound: the driver holds their addresses
};
