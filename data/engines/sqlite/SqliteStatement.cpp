/*
 * Wraps one prepared SQLite statement. The constructor prepares the first statement of the text,
 * ignores or refuses whatever follows it, checks the parameter count and binds each value by
 * position. The unique_ptr with Finalizer finalizes the handle on every path, including when the
 * constructor throws after preparing. run steps to the end and reports the rows changed. Every
 * failure goes through throwSqliteError, which reports a lock held by another connection
 * separately from other errors.
 */
#include "SqliteStatement.h"

#include "Exceptions.h"

#include <QCoreApplication>
#include <sqlite3.h>

bool failedOnLock(sqlite3 *db)
{
    // Extended result codes keep the primary code in their low byte. For example,
    // SQLITE_BUSY_SNAPSHOT, which is 517, masks to 5, which is SQLITE_BUSY.
    const int code = sqlite3_errcode(db) & 0xFF;
    return code == SQLITE_BUSY || code == SQLITE_LOCKED;
}

void throwSqliteError(sqlite3 *db)
{
    if (failedOnLock(db))
        throw EDatabaseError(QCoreApplication::translate("SqliteStatement",
                                                         "The register file %1 is in use by another program, "
                                                         "which holds it locked; nothing was changed. Try "
                                                         "again in a moment")
                                 .arg(QString::fromUtf8(sqlite3_db_filename(db, "main"))));
    throw EDatabaseError(QString::fromUtf8(sqlite3_errmsg(db)));
}

SqliteStatement::SqliteStatement(sqlite3 *db, const QString &sql, const QVariantList &values, Rest rest)
    : m_db(db)
{
    const QByteArray text = sql.toUtf8();
    const char *tail = nullptr;
    sqlite3_stmt *prepared = nullptr;
    // The length is given in bytes. tail points into `text`, which stays alive until the check on
    // the rest below.
    const int rc = sqlite3_prepare_v2(db, text.constData(), static_cast<int>(text.size()), &prepared, &tail);
    // The handle is owned before rc is checked, so it is finalized even when preparation throws.
    m_statement.reset(prepared);
    if (rc != SQLITE_OK)
        throwSqliteError(db);
    // Preparation succeeds with no statement when the text holds only whitespace or comments.
    if (!m_statement)
        throw EDatabaseError(
            QCoreApplication::translate("SqliteRowLoader", "The SQL text holds no statement"));
    if (rest == Rest::Refused && !QByteArrayView(tail).trimmed().isEmpty())
        throw EDatabaseError(QCoreApplication::translate(
            "SqliteStatement", "The SQL text holds more than one statement; send them one at a time"));
    // The count is the highest parameter index. A text that uses ?3 twice therefore takes exactly
    // three values, bound to indexes 1 to 3 in order.
    const int expected = sqlite3_bind_parameter_count(prepared);
    if (expected != values.size())
        throw EDatabaseError(
            QCoreApplication::translate("SqliteRowLoader", "The statement takes %1 parameters, %2 given")
                .arg(expected)
                .arg(values.size()));
    for (int i = 0; i < expected; ++i)
        bind(i + 1, values[i]);
}

void SqliteStatement::Finalizer::operator()(sqlite3_stmt *statement) const
{
    sqlite3_finalize(statement);
}

qint64 SqliteStatement::run()
{
    // Compared with the total after stepping, so a statement that changed nothing does not report
    // the count left by an earlier write.
    const sqlite3_int64 changesBefore = sqlite3_total_changes64(m_db);
    int rc = sqlite3_step(m_statement.get());
    while (rc == SQLITE_ROW)
        rc = sqlite3_step(m_statement.get());
    if (rc != SQLITE_DONE)
        throwSqliteError(m_db);
    // sqlite3_changes64 keeps the count of the last INSERT, UPDATE or DELETE: a statement
    // of any other kind touched no row.
    return sqlite3_total_changes64(m_db) == changesBefore ? 0 : sqlite3_changes64(m_db);
}

void SqliteStatement::bind(int index, const QVariant &value)
{
    int rc = SQLITE_OK;
    // Both an invalid QVariant and a null one are bound as SQL NULL.
    if (!value.isValid() || value.isNull()) {
        rc = sqlite3_bind_null(m_statement.get(), index);
    } else {
        switch (value.typeId()) {
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::Short:
        case QMetaType::UShort:
        case QMetaType::Long:
        case QMetaType::Bool:
            // Each of these types, bool included, is bound as a 64-bit integer, so true becomes 1.
            rc = sqlite3_bind_int64(m_statement.get(), index, value.toLongLong());
            break;
        case QMetaType::Double:
        case QMetaType::Float:
            rc = sqlite3_bind_double(m_statement.get(), index, value.toDouble());
            break;
        case QMetaType::QByteArray: {
            const QByteArray bytes = value.toByteArray();
            // SQLITE_TRANSIENT makes SQLite copy the bytes, which is needed because `bytes` is
            // destroyed at the break.
            rc = sqlite3_bind_blob64(m_statement.get(), index, bytes.constData(),
                                     sqlite3_uint64(bytes.size()), SQLITE_TRANSIENT);
            break;
        }
        default: {
            // Any other type is bound as its string form in UTF-8, and that text is also copied.
            const QByteArray utf8 = value.toString().toUtf8();
            rc = sqlite3_bind_text64(m_statement.get(), index, utf8.constData(), sqlite3_uint64(utf8.size()),
                                     SQLITE_TRANSIENT, SQLITE_UTF8);
            break;
        }
        }
    }
    if (rc != SQLITE_OK)
        throwSqliteError(m_db);
}
