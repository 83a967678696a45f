#pragma once
// Connection settings, read once. Each comes from the first of: its environment variable
// (CADASTRO_*), the user's settings file $XDG_CONFIG_HOME/cadastro/cadastro.ini (keys in
// lower case without the prefix), the system-wide settings file (cadastro/cadastro.ini in
// the first folder of $XDG_CONFIG_DIRS that has one, /etc/xdg by default), and the
// default, which is the register's fixed value. A path that starts with "~/" is in the
// home folder.

#include <QList>
#include <QString>
#include <cstddef>
#include <optional>

enum class Backend { Odbc, Sqlite, Postgres };

// The defaults of server, user and password are the register's fixed values for odbc
// (and the settings of a test that makes its own); for postgres, load() leaves them empty,
// which libpq fills its own way (PGHOST, PGUSER, PGPASSWORD, ~/.pgpass, a service file,
// the local socket, the desk user's login name).
struct ConnectionSettings {
    Backend backend = Backend::Odbc;
    QString server = QStringLiteral("127.0.0.1");
    std::optional<int> port; // the engine's own when absent
    QList<int> ports;        // postgres: one port per host of a server list (empty: `port`)
    QString user = QStringLiteral("sa");
    // Never logged, shown or written. Empty: none is given, and libpq looks it up itself
    // (PGPASSWORD, then the file PGPASSFILE or ~/.pgpass).
    QString password = QStringLiteral("vopu");
    QString odbcDriver = QStringLiteral("SQL Server Native Client 11.0");
    QString sqliteFile; // empty: $XDG_DATA_HOME/cadastro/<database name>.sqlite
    // postgres: libpq's sslmode and sslrootcert; empty: libpq's own defaults (prefer).
    QString sslMode;
    QString sslRootCert;
    // postgres: a libpq service name (pg_service.conf); what it names fills the settings
    // left empty. Empty: none (libpq still reads PGSERVICE).
    QString service;
    // postgres: libpq's require_auth, the login methods the server may ask for. Empty: with
    // libpq 16 or newer "!password" (never the password in clear, which any man in the
    // middle can ask for); "any": libpq's own default, every method.
    QString requireAuth;
    // Seconds a statement may wait for the server before it fails; 0 waits forever.
    int commandTimeoutSeconds = 30;
    // The most memory one result's rows may take, in MB (2^20 bytes): a register of
    // millions of rows fits, an endless stream of rows from a server stops there.
    int resultMemoryMb = 1024;
    std::size_t resultMemoryBytes() const { return std::size_t(resultMemoryMb) << 20; }
    // A setting whose value is unusable: a clear message naming the setting (never its
    // value when that is the password). Opening a connection with it fails with this text.
    std::optional<QString> problem;

    // Reads the environment and the settings files. Never throws: problems go to `problem`.
    static ConnectionSettings load();
    // postgres: server, user and password empty, for libpq to fill.
    void leaveLoginToLibpq();
    // The path of the user's settings file, whether it exists or not.
    static QString settingsFilePath();
    // The folders searched, in order, for the system-wide file cadastro/cadastro.ini: the
    // absolute ones of $XDG_CONFIG_DIRS, or /etc/xdg when it is unset or empty.
    static QStringList systemSettingsFolders();
    // The system-wide settings file that load() reads: the first of those folders that has
    // one wins. Empty when none has.
    static QString systemSettingsFilePath();
    // The SQLite file of a database: `sqliteFile` when set, otherwise
    // $XDG_DATA_HOME/cadastro/<database name>.sqlite (~/.local/share when unset).
    QString sqliteFileFor(const QString &databaseName) const;
};
