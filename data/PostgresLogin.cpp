/*
 * Turns the connection settings into libpq's keyword/value login pairs. Each non-empty setting is
 * stored as a UTF-8 pair, then parallel pointer arrays ending in nullptr are built over the stored
 * bytes. The session's server settings travel in "options".
 */
#include "PostgresLogin.h"

#include "ServerList.h"

#include <QStringList>

PostgresLogin::PostgresLogin(const ConnectionSettings &settings, const QString &databaseName)
{
    add("host", serverHosts(settings.server).join(QLatin1Char(',')));
    // A list of ports takes precedence over the single port; the ports {5432, 5433} become
    // "5432,5433".
    if (!settings.ports.isEmpty()) {
        QStringList ports;
        for (const int port : settings.ports)
            ports << QString::number(port);
        add("port", ports.join(QLatin1Char(',')));
    } else if (settings.port) {
        add("port", QString::number(*settings.port));
    }
    add("dbname", databaseName);
    add("user", settings.user);
    add("password", settings.password);
    add("target_session_attrs", QStringLiteral("read-write"));
    add("sslmode", settings.sslMode);
    add("sslrootcert", settings.sslRootCert);
    add("connect_timeout", QString::number(connectTimeoutSeconds));
    add("application_name", QStringLiteral("cadastro"));
    add("client_encoding", QStringLiteral("UTF8"));
    add("options", sessionOptions(settings.commandTimeoutSeconds));
    add("keepalives", QStringLiteral("1"));
    add("keepalives_idle", QStringLiteral("5"));
    add("keepalives_interval", QStringLiteral("2"));
    add("keepalives_count", QStringLiteral("3"));
    add("tcp_user_timeout", QString::number(tcpUserTimeoutMs));

    // The pointer arrays are built only after every pair has been added. Each points into the
    // stored byte arrays, and the nullptr at the end marks the end that libpq looks for.
    for (std::size_t i = 0; i < m_keywords.size(); ++i) {
        m_keywordPointers.push_back(m_keywords[i].constData());
        m_valuePointers.push_back(m_values[i].constData());
    }
    m_keywordPointers.push_back(nullptr);
    m_valuePointers.push_back(nullptr);
}

// Linear search by keyword; a keyword that was skipped because its value was empty yields an empty
// string.
QString PostgresLogin::value(const char *keyword) const
{
    for (std::size_t i = 0; i < m_keywords.size(); ++i)
        if (m_keywords[i] == keyword)
            return QString::fromUtf8(m_values[i]);
    return QString();
}

void PostgresLogin::add(const char *keyword, const QString &value)
{
    if (value.isEmpty())
        return; // libpq's default (and its PG* variable) holds
    m_keywords.emplace_back(keyword);
    m_values.push_back(value.toUtf8());
}

// The server's settings for this session, as "-c name=value" options.
QString PostgresLogin::sessionOptions(int commandTimeoutSeconds)
{
    QStringList options;
    if (commandTimeoutSeconds > 0) {
        // qint64 keeps the product from overflowing; a 30 s command time-out gives 30*1000 + 5000
        // = 35000 ms. With no command time-out, neither server time-out is set.
        const qint64 serverTimeout = qint64(commandTimeoutSeconds) * 1000 + serverGraceMs;
        options << QStringLiteral("-c statement_timeout=%1").arg(serverTimeout)
                << QStringLiteral("-c idle_in_transaction_session_timeout=%1").arg(serverTimeout);
    }
    // The same keepalive and user time-out values are set on the server's side of the link, so
    // both ends drop a dead link.
    options << QStringLiteral("-c tcp_keepalives_idle=5") << QStringLiteral("-c tcp_keepalives_interval=2")
            << QStringLiteral("-c tcp_keepalives_count=3")
            << QStringLiteral("-c tcp_user_timeout=%1").arg(tcpUserTimeoutMs);
    return options.join(QLatin1Char(' '));
}
