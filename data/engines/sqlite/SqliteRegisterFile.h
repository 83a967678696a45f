#pragma once
// The register's SQLite file, as the settings choose it: where it is, whether it is a
// register yet to be made, and its folder.

#include "Settings.h"

#include <QString>

class SqliteRegisterFile
{
public:
    // The file the settings choose for `databaseName`, as an absolute path: a name that
    // starts with "/" is never read as a URI ("file:...") or as ":memory:", even where
    // libsqlite3 reads URIs by default. Throws EDatabaseError when the database name
    // cannot be a file name.
    SqliteRegisterFile(const ConnectionSettings &settings, const QString &databaseName);

    const QString &path() const { return m_path; }
    bool exists() const;
    // A file of 0 bytes with no write-ahead log holding pages: a register yet to be made.
    bool isEmpty() const;
    // Whether the file's header marks it as a database in write-ahead-log mode.
    bool usesWal() const;
    // Makes the default location's missing folders, readable by their owner only (0700);
    // a file the settings name must be in a folder that exists (an unmounted share is
    // never replaced by a new empty register). Throws EDatabaseError.
    void makeFolder() const;
    // Removes the file with its write-ahead log, shared memory and journal.
    void remove() const;

private:
    QString m_path;
    bool m_namedBySetting; // sqlite_file, rather than the default location
};
