/*
 * Prepares one SQL text on a new statement handle of the given connection, then binds each value
 * as an input parameter. Each value is bound by kind: whole numbers, reals, or text for everything
 * else. The parameter buffers are sized once in the constructor, before any binding, so the
 * addresses handed to the driver stay valid for the statement's life. Execution sets the query
 * time-out first, and every failure throws the statement's diagnostics.
 */
#include "OdbcStatement.h"

#include <limits>

namespace
{

bool isWholeNumber(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Bool:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
        return true;
    case QMetaType::ULongLong:
        // Only an unsigned value that fits a signed 64-bit integer counts as whole. A larger one
        // falls through to the text binding.
        return value.toULongLong() <= qulonglong(std::numeric_limits<qint64>::max());
    default:
        return false;
    }
}

bool isRealNumber(const QVariant &value)
{
    return value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Float;
}

} // namespace

OdbcStatement::OdbcStatement(const std::shared_ptr<OdbcHandle> &connection, const QString &sql,
                             const QVariantList &values)
    : m_handle(OdbcHandle::statementOf(connection)), m_parameters(std::size_t(values.size()))
{
    // The text is copied because odbcText needs a mutable QString. Its length is passed in UTF-16
    // units.
    QString text = sql;
    if (!SQL_SUCCEEDED(SQLPrepareW(get(), odbcText(text), SQLINTEGER(text.size()))))
        fail();
    for (qsizetype i = 0; i < values.size(); ++i)
        bind(SQLUSMALLINT(i + 1), m_parameters[std::size_t(i)], values[i]);
}

void OdbcStatement::bind(SQLUSMALLINT number, Parameter &parameter, const QVariant &value)
{
    SQLRETURN rc = SQL_SUCCESS;
    if (isWholeNumber(value)) {
        parameter.integer = value.toLongLong();
        // A null value of a numeric type is bound with its type but with SQL_NULL_DATA, so the
        // driver ignores the buffer.
        parameter.indicator = value.isNull() ? SQL_NULL_DATA : 0;
        // For example, 3000000000 does not survive the round trip through 32 bits, so it is bound
        // as SQL_BIGINT, while 42 is bound as SQL_INTEGER.
        const bool small = parameter.integer == qint64(qint32(parameter.integer));
        rc = SQLBindParameter(get(), number, SQL_PARAM_INPUT, SQL_C_SBIGINT, small ? SQL_INTEGER : SQL_BIGINT,
                              0, 0, &parameter.integer, 0, &parameter.indicator);
    } else if (isRealNumber(value)) {
        parameter.real = value.toDouble();
        parameter.indicator = value.isNull() ? SQL_NULL_DATA : 0;
        rc = SQLBindParameter(get(), number, SQL_PARAM_INPUT, SQL_C_DOUBLE, SQL_DOUBLE, 0, 0, &parameter.real,
                              0, &parameter.indicator);
    } else {
        const QString text = value.toString();
        parameter.text.assign(reinterpret_cast<const char16_t *>(text.constData()), std::size_t(text.size()));
        parameter.text.push_back(u'\0');
        // For example, "abc" gives 6 bytes in the indicator and a buffer length of 8, which
        // includes the terminator. Its column size is 3, bound as SQL_WVARCHAR.
        const auto bytes = SQLLEN((parameter.text.size() - 1) * sizeof(char16_t));
        parameter.indicator = value.isNull() ? SQL_NULL_DATA : bytes;
        const auto characters = SQLULEN(text.size());
        rc = SQLBindParameter(get(), number, SQL_PARAM_INPUT, SQL_C_WCHAR,
                              characters > 254 ? SQL_WLONGVARCHAR : SQL_WVARCHAR,
                              std::max<SQLULEN>(characters, 1), 0, parameter.text.data(),
                              bytes + SQLLEN(sizeof(char16_t)), &parameter.indicator);
    }
    if (!SQL_SUCCEEDED(rc))
        fail();
}

void OdbcStatement::execute(int timeoutSeconds)
{
    // The return value is not checked, so a driver that refuses the time-out still runs the
    // statement.
    SQLSetStmtAttr(get(), SQL_ATTR_QUERY_TIMEOUT,
                   reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(timeoutSeconds)), 0);
    const SQLRETURN rc = SQLExecute(get());
    // SQL_NO_DATA is what ODBC 3 returns for a searched UPDATE or DELETE that touches no rows, so
    // it is not treated as a failure.
    if (!SQL_SUCCEEDED(rc) && rc != SQL_NO_DATA)
        fail();
}

qint64 OdbcStatement::rowsTouched() const
{
    SQLLEN rows = -1;
    // Drivers may also report -1 themselves, for example after a SELECT.
    if (!SQL_SUCCEEDED(SQLRowCount(get(), &rows)))
        return -1;
    return rows;
}

void OdbcStatement::fail() const
{
    throwOdbcError(m_handle.get());
}
