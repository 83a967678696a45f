#pragma once
// Connection settings, read once: an environment variable (CADASTRO_*) wins over the
// settings file $XDG_CONFIG_HOME/cadastro/cadastro.ini (keys in lower case without the
// prefix); a value given by neither takes the default, which is the register's fixed value.

#include <QList>
#include <QString>
#include <optional>

enum class Backend { Odbc, Sqlite, Postgres };

struct ConnectionSettings {
    Backend backend = Backend::Odbc;
    QString server = QStringLiteral("127.0.0.1");
    std::optional<int> port; // the engine's own when absent
    QList<int> ports;        // postgres: one port per host of a server list (empty: `port`)
    QString user = QStringLiteral("sa");
    QString password = QStringLiteral("vopu"); // never logged, shown or written
    QString odbcDriver = QStringLiteral("SQL Server Native Client 11.0");
    QString sqliteFile; // empty: $XDG_DATA_HOME/cadastro/<database name>.sqlite
    // postgres: libpq's sslmode and sslrootcert; empty: libpq's own defaults (prefer).
    QString sslMode;
    QString sslRootCert;
    // Seconds a statement may wait for the server before it fails; 0 waits forever.
    int commandTimeoutSeconds = 30;
    // A setting whose value is unusable: a clear message naming the setting (never its
    // value when that is the password). Opening a connection with it fails with this text.
    std::optional<QString> problem;

    // Reads the environment and the settings file. Never throws: problems go to `problem`.
    static ConnectionSettings load();
    // The path of the settings file that load() reads.
    static QString settingsFilePath();
    // The SQLite file of a database: `sqliteFile` when set, otherwise
    // $XDG_DATA_HOME/cadastro/<database name>.sqlite (~/.local/share when unset).
    QString sqliteFileFor(const QString &databaseName) const;
};
