#pragma once
// What libpq needs to log in: the servers, the login, TLS, and the session's settings,
// all in the start-up packet so that nothing is sent after the login.
//
// The session gives up on a desk that gave up: statement_timeout and
// idle_in_transaction_session_timeout a little above the command time-out, and TCP
// keepalives with a user time-out on both ends, so that a transaction whose desk
// vanished (its COMMIT or ROLLBACK lost in a partition) has its locks released within
// the command time-out and about ten seconds.

#include "HostLookup.h"
#include "Settings.h"

#include <QByteArray>
#include <QString>
#include <vector>

class PostgresLogin
{
public:
    // `hosts`: the settings' server entries with their looked-up addresses (HostLookup),
    // passed to libpq as hostaddr so that libpq itself never waits for the resolver; a
    // host whose look-up failed is left out.
    PostgresLogin(const ConnectionSettings &settings, const QString &databaseName,
                  const std::vector<HostLookup::Host> &hosts);

    // For PQconnectStartParams (expand_dbname 0): null-terminated, parallel arrays.
    const char *const *keywords() const { return m_keywordPointers.data(); }
    const char *const *values() const { return m_valuePointers.data(); }

    // libpq's own belt when the budget leaves no limit: seconds per host.
    static constexpr int connectTimeoutSeconds = 15;
    // Milliseconds of unacknowledged data after which either end drops the link.
    static constexpr int tcpUserTimeoutMs = 10000;
    // Added to the command time-out for the server's own time-outs.
    static constexpr int serverGraceMs = 5000;

private:
    void addServers(const ConnectionSettings &settings, const std::vector<HostLookup::Host> &hosts);
    void add(const char *keyword, const QString &value); // an empty value is not passed
    static QString sessionOptions(int commandTimeoutSeconds);
    static QString requireAuth(const QString &setting);

    std::vector<QByteArray> m_keywords;
    std::vector<QByteArray> m_values;
    std::vector<const char *> m_keywordPointers;
    std::vector<const char *> m_valuePointers;
};
