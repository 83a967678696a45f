#pragma once
// Many desks at once on one register: the load run. It fills the register with a hot set
// of rows, starts the desks (cadastro_load_desk, one process and one connection each, see
// LoadDesk.h), gathers their reports and checks what the register holds afterwards:
//
// - the sum of quantidadeDeAvioes over the hot set is its starting sum plus the
//   increments the desks were told were saved (less: lost updates; more: phantoms);
// - every row a desk was told it appended is there unless that desk deleted it (missing:
//   lost), and no other row is there besides the hot set (phantoms): so a command that
//   reported failure changed nothing;
// - on SQLite, PRAGMA integrity_check answers "ok".

#include "Settings.h"

#include <QString>
#include <QStringList>
#include <string>
#include <utility>
#include <vector>

namespace load
{

struct Engine {
    std::string name;                                     // "PostgreSQL", "SQLite", "ODBC (psqlODBC)"
    ConnectionSettings desk;                              // the desks' settings (given to them as CADASTRO_*)
    ConnectionSettings check;                             // a direct connection for the set-up and the check
    QString databaseName;                                 // the connection string's database, for both
    std::vector<std::pair<QString, QString>> environment; // more for the desks (ODBCSYSINI...)
};

// The register reached through ODBC with psqlODBC registered under the register's driver
// name, in an odbcinst.ini written into `odbcFolder`; `postgres` reaches the same server
// and database directly.
Engine psqlOdbcEngine(const ConnectionSettings &postgres, const QString &databaseName,
                      const QString &odbcFolder);
// Where psqlODBC's driver is; empty when it is not installed.
QString psqlOdbcDriver();

struct RunOptions {
    QString deskProgram; // cadastro_load_desk
    int desks = 4;
    double seconds = 10;
    int hotRows = 50;
    int pauseMicroseconds = 2000; // mean pause between a desk's operations
};

struct Result {
    long long increments = 0; // reported saved
    long long conflicts = 0;  // "Row cannot be located for updating", retried
    long long appends = 0;    // reported saved
    long long deletes = 0;    // reported done
    long long failures = 0;   // commands reported failed
    long long lostUpdates = 0;
    long long phantoms = 0;
    double elapsedSeconds = 0;
    std::vector<double> postMilliseconds; // every Post of every desk
    QStringList failureMessages;          // "desk <n>: <what> <id> <message>" per failed command
    QStringList problems;                 // each broken invariant or desk failure, in words

    long long saves() const { return increments + appends; }
    double savesPerSecond() const
    {
        return elapsedSeconds > 0 ? static_cast<double>(saves()) / elapsedSeconds : 0;
    }
    double postPercentile(double fraction) const; // milliseconds
};

// Runs the desks on `engine` and checks the register. Throws EDatabaseError or
// std::runtime_error when the run cannot be set up.
Result run(const Engine &engine, const RunOptions &options);

} // namespace load
