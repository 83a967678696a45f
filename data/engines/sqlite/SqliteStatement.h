#pragma once
// One statement prepared on a SQLite connection, its values bound in order; finalized when
// it goes. Every failure throws EDatabaseError with SQLite's own message (sqlite3_errmsg).

#include <QString>
#include <QVariantList>
#include <memory>

struct sqlite3;
struct sqlite3_stmt;

class SqliteStatement
{
public:
    // What follows the first statement in the SQL text: ignored (a read), or refused (a
    // write or a script's statement, so that nothing after it is silently left unrun).
    enum class Rest { Ignored, Refused };

    SqliteStatement(sqlite3 *db, const QString &sql, const QVariantList &values, Rest rest);

    sqlite3_stmt *get() const { return m_statement.get(); }

    // Steps to the end, rows passed over; returns the rows it inserted, changed or deleted.
    qint64 run();

private:
    void bind(int index, const QVariant &value);

    struct Finalizer {
        void operator()(sqlite3_stmt *statement) const;
    };

    sqlite3 *m_db;
    std::unique_ptr<sqlite3_stmt, Finalizer> m_statement;
};

// The connection's last statement failed because another connection (another program)
// holds the file locked.
bool failedOnLock(sqlite3 *db);
// Throws EDatabaseError with the connection's last message; a lock held by another
// program is named as such, with the file.
[[noreturn]] void throwSqliteError(sqlite3 *db);
