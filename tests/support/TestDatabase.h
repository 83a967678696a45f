#pragma once
// A fresh register database on a real engine, for one test.
//
// The backend comes from CADASTRO_TEST_BACKEND (sqlite when unset):
//  - sqlite: a new file in a temporary folder;
//  - postgres: the test server that the test script started (CADASTRO_TEST_PG_PORT,
//    CADASTRO_TEST_PG_SOCKET), in the register's own database; each test program logs in
//    as a role of its own whose schema holds its table (dropped and created anew per
//    instance), so programs running in parallel never meet;
//  - odbc: unixODBC with a private odbcinst.ini (ODBCSYSINI) that registers SQLite's ODBC
//    driver under the name "SQL Server Native Client 11.0", so the register's own
//    connection string is used; the database is a file named after the database name in
//    a temporary folder that becomes the working directory.

#include "ADOConnection.h"
#include "RowSnapshot.h"
#include "Settings.h"

#include <QSqlDatabase>
#include <QString>
#include <QTemporaryDir>
#include <memory>

class TestDatabase
{
public:
    // A fresh, empty register table; with samples, the sample airlines of sql/.
    explicit TestDatabase(bool withSamples = false);
    ~TestDatabase();

    static Backend backend();     // from CADASTRO_TEST_BACKEND
    static QString backendName(); // "sqlite", "postgres" or "odbc"
    // The script that makes the register table on the backend (SQLite's over ODBC).
    static QString schemaScript();

    // Settings that reach this database; the database name to pass to the connection
    // string (SetupConnection's argument).
    ConnectionSettings settings() const;
    QString databaseName() const;
    // Makes the process-wide settings (environment) point at this database, so that
    // ConnectionSettings::load() and the real forms reach it.
    void exportToEnvironment() const;

    // A new connection to it, open.
    std::unique_ptr<TADOConnection> connect() const;

    // Direct access for checking what the database holds (its own connection).
    void exec(const QString &sql) const;
    int count(const QString &where = QString()) const; // rows of the register table
    // The register's rows ordered by id: each "id|codigo|cidadeSede|aeroportoSede|quantidadeDeAvioes",
    // null as "<null>".
    QStringList rows() const;
    // The test's own Qt connection to the database (on the test's thread).
    QSqlDatabase checkDatabase() const;

private:
    QTemporaryDir m_dir;
    QString m_databaseName;
    QString m_checkConnection;          // name of the Qt connection used by exec/count/rows
    QString m_previousWorkingDirectory; // odbc: restored when the database goes
};

// Opens a connection of `settings` to `database` as the record form does; returns the
// failure's message, "<opened>", or "<connected after a failure>".
QString openOutcome(const ConnectionSettings &settings, const QString &database);

// The program's own connection, as a test looks at it: each call is one command of its own.
// Runs one statement; returns the rows it touched.
qint64 execOn(TADOConnection &connection, const QString &sql, const QVariantList &values = {});
// The rows a query returns on it, each value as text ("" for null).
QList<QStringList> rowsOn(TADOConnection &connection, const QString &sql, const QStringList &columns,
                          const QVariantList &values = {});
