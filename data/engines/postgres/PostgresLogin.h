#pragma once
// What libpq needs to log in: the servers, the login, TLS. A setting left empty (server,
// port, user, password) is not passed, so libpq fills it its own way: PGHOST, PGPORT,
// PGUSER, PGPASSWORD, ~/.pgpass, the service file named by `service` or PGSERVICE, else
// the local socket and the desk user's login name. The program names itself with
// fallback_application_name, so PGAPPNAME or a service's application_name wins.
//
// No server setting travels in the start-up packet (its `options`): a connection pooler
// in transaction mode refuses that. The server's own time-outs reach it inside each
// write's transaction instead (PostgresEngine::transactionLimitsStatement). TCP
// keepalives with a user time-out on the desk's end drop a link that died.
//
// The password: the UTF-8 copy made here is wiped when the login object goes, right after
// the connection attempt. libpq keeps its own copy in the PGconn while the connection
// lives (it must, to answer the server's requests for it) and wipes it with explicit_bzero
// when PQfinish frees the connection (libpq 12 and later); the settings keep theirs for
// the reconnect after a dropped connection.

#include "HostLookup.h"
#include "Settings.h"

#include <QByteArray>
#include <QString>
#include <vector>

class PostgresLogin
{
public:
    // Which server the login takes: the first that accepts writes (libpq's
    // target_session_attrs=read-write), or the first that answers at all (a standby too).
    enum class Target { Writable, Any };

    // `hosts`: the settings' server entries with their looked-up addresses (HostLookup),
    // passed to libpq as hostaddr so that libpq itself never waits for the resolver; a
    // host whose look-up failed is left out.
    PostgresLogin(const ConnectionSettings &settings, const QString &databaseName,
                  const std::vector<HostLookup::Host> &hosts, Target target = Target::Writable);
    ~PostgresLogin();
    PostgresLogin(const PostgresLogin &) = delete;
    PostgresLogin &operator=(const PostgresLogin &) = delete;

    // For PQconnectStartParams (expand_dbname 0): null-terminated, parallel arrays.
    const char *const *keywords() const { return m_keywordPointers.data(); }
    const char *const *values() const { return m_valuePointers.data(); }

    // libpq's own belt when the budget leaves no limit: seconds per host.
    static constexpr int connectTimeoutSeconds = 15;
    // Milliseconds of unacknowledged data after which either end drops the link.
    static constexpr int tcpUserTimeoutMs = 10000;
    // Added to the command time-out for the server's own time-outs.
    static constexpr int serverGraceMs = 5000;

    // libpq's warning about the password file it skipped, in libpq's own words (libpq
    // writes it to standard error, which a desk started from the menu never shows): the
    // file (PGPASSFILE, else ~/.pgpass) is not a plain file, or others may read it. Empty
    // when no file was looked for (a password was given) or the file is fine.
    static QString passwordFileWarning(const ConnectionSettings &settings);

private:
    void addServers(const ConnectionSettings &settings, const std::vector<HostLookup::Host> &hosts);
    void add(const char *keyword, const QString &value); // an empty value is not passed
    static QString requireAuth(const QString &setting);

    std::vector<QByteArray> m_keywords;
    std::vector<QByteArray> m_values;
    std::vector<const char *> m_keywordPointers;
    std::vector<const char *> m_valuePointers;
};
