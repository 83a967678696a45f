#include "SqliteRegisterUpgrade.h"

#include "Exceptions.h"
#include "SqlScript.h"
#include "SqliteCollation.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QStringList>
#include <sqlite3.h>

namespace
{

const QString registerTable = QStringLiteral("CadastroCompanhiaAerea2");
const QString movingTable = QStringLiteral("CadastroCompanhiaAerea2_moving");
const QStringList registerColumns = {QStringLiteral("id"), QStringLiteral("codigo"),
                                     QStringLiteral("cidadeSede"), QStringLiteral("aeroportoSede"),
                                     QStringLiteral("quantidadeDeAvioes")};

void exec(sqlite3 *db, const QString &sql)
{
    char *error = nullptr;
    if (sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, &error) != SQLITE_OK) {
        const QString message = QString::fromUtf8(error ? error : sqlite3_errmsg(db));
        sqlite3_free(error);
        throw EDatabaseError(message);
    }
}

// The text in column `column` of every row that `sql` returns.
QStringList textColumn(sqlite3 *db, const QString &sql, int column)
{
    sqlite3_stmt *statement = nullptr;
    if (sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &statement, nullptr) != SQLITE_OK)
        throw EDatabaseError(QString::fromUtf8(sqlite3_errmsg(db)));
    QStringList values;
    int rc = SQLITE_ROW;
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW)
        values << QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(statement, column)));
    sqlite3_finalize(statement);
    if (rc != SQLITE_DONE)
        throw EDatabaseError(QString::fromUtf8(sqlite3_errmsg(db)));
    return values;
}

// Whether the register table is there with a text column that lacks the collation.
bool needsUpgrade(sqlite3 *db)
{
    const QByteArray table = registerTable.toUtf8();
    for (const char *column : {"cidadeSede", "aeroportoSede"}) {
        const char *collation = nullptr;
        if (sqlite3_table_column_metadata(db, "main", table.constData(), column, nullptr, &collation, nullptr,
                                          nullptr, nullptr) != SQLITE_OK)
            return false; // no register table (a new file): nothing to move
        if (collation == nullptr || sqlite3_stricmp(collation, registerCollationName) != 0)
            return true;
    }
    return false;
}

// A table's columns as "name type notnull default pk", and how many indexes its
// constraints make (its key, UNIQUE).
QString tableShape(sqlite3 *db, const QString &table)
{
    const QStringList columns = textColumn(
        db,
        QStringLiteral("SELECT lower(name) || ' ' || upper(type) || ' ' || \"notnull\" || ' ' || "
                       "ifnull(dflt_value, '-') || ' ' || pk FROM pragma_table_info('%1') ORDER BY cid")
            .arg(table),
        0);
    const QStringList constraintIndexes = textColumn(
        db, QStringLiteral("SELECT count(*) FROM pragma_index_list('%1') WHERE origin <> 'c'").arg(table), 0);
    return columns.join(QStringLiteral(", ")) + QStringLiteral("; constraint indexes: ") +
           constraintIndexes.join(QString());
}

// The old table must be the one older versions made (the shipped columns with their
// types, NOT NULL, defaults and key, no CHECK or foreign key), so that the move changes
// nothing but the collation of the text columns.
void checkShape(sqlite3 *db)
{
    const QString old = tableShape(db, registerTable);
    const QString shipped = tableShape(db, movingTable);
    if (old != shipped)
        throw EDatabaseError(
            QCoreApplication::translate("SqliteRegisterUpgrade",
                                        "its table is not the one this program makes (%1, not %2)")
                .arg(old, shipped));
    static const QRegularExpression ownConstraint(QStringLiteral("\\b(CHECK|REFERENCES)\\b"),
                                                  QRegularExpression::CaseInsensitiveOption);
    const QStringList definition = textColumn(
        db,
        QStringLiteral("SELECT sql FROM sqlite_master WHERE type = 'table' AND name = '%1' COLLATE NOCASE")
            .arg(registerTable),
        0);
    if (definition.join(QString()).contains(ownConstraint))
        throw EDatabaseError(
            QCoreApplication::translate("SqliteRegisterUpgrade", "its table has constraints of its own"));
}

// The shipped schema's CREATE TABLE, naming the table that receives the rows.
QString movingTableDefinition()
{
    static const QRegularExpression createRegister(
        QStringLiteral("^CREATE TABLE (IF NOT EXISTS )?%1\\b").arg(registerTable),
        QRegularExpression::CaseInsensitiveOption);
    for (QString statement : sqlStatements(sqlScript(QStringLiteral("sqlite/schema.sql"))))
        if (statement.contains(createRegister))
            return statement.replace(createRegister, QStringLiteral("CREATE TABLE ") + movingTable);
    throw EDatabaseError(QCoreApplication::translate(
        "SqliteRegisterUpgrade", "the program's SQLite schema creates no register table"));
}

// Inside the transaction: the rows into a table of the shipped schema, which then takes
// the old one's name, indexes and triggers. Row ids are kept, and with them the order in
// which the register returns its rows.
void moveRows(sqlite3 *db)
{
    const QStringList dependents =
        textColumn(db,
                   QStringLiteral("SELECT sql FROM sqlite_master WHERE type IN ('index', 'trigger') AND "
                                  "sql IS NOT NULL AND tbl_name = '%1' COLLATE NOCASE ORDER BY type")
                       .arg(registerTable),
                   0);
    const QString columns = registerColumns.join(QStringLiteral(", "));
    exec(db, movingTableDefinition());
    checkShape(db);
    exec(db, QStringLiteral("INSERT INTO %1 (rowid, %2) SELECT rowid, %2 FROM %3")
                 .arg(movingTable, columns, registerTable));
    exec(db, QStringLiteral("DROP TABLE ") + registerTable);
    exec(db, QStringLiteral("ALTER TABLE %1 RENAME TO %2").arg(movingTable, registerTable));
    for (const QString &statement : dependents)
        exec(db, statement);
}

EDatabaseError conversionFailed(const EDatabaseError &reason)
{
    return EDatabaseError(QCoreApplication::translate(
                              "SqliteRegisterUpgrade",
                              "The register could not be converted for searches that ignore letter case: %1. "
                              "Nothing was changed.")
                              .arg(reason.Message()));
}

} // namespace

void upgradeRegisterCollation(sqlite3 *db)
{
    if (!needsUpgrade(db))
        return;
    try {
        exec(db, QStringLiteral("BEGIN IMMEDIATE"));
    } catch (const EDatabaseError &error) {
        throw conversionFailed(error);
    }
    try {
        // Views that name the register must not stop the renaming while it is away.
        exec(db, QStringLiteral("PRAGMA legacy_alter_table = ON"));
        // Another desk may have converted it before this one got the lock: look again.
        textColumn(db, QStringLiteral("SELECT sql FROM sqlite_master"), 0);
        if (needsUpgrade(db))
            moveRows(db);
        exec(db, QStringLiteral("COMMIT"));
    } catch (const EDatabaseError &error) {
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_exec(db, "PRAGMA legacy_alter_table = OFF", nullptr, nullptr, nullptr);
        throw conversionFailed(error);
    }
    exec(db, QStringLiteral("PRAGMA legacy_alter_table = OFF"));
}
