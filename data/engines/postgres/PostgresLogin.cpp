/*
 * Builds the keyword and value arrays that PQconnectStartParams takes, from the connection
 * settings and the servers' looked-up addresses, and checks the password file libpq would read.
 * The constructor calls add() once per setting; add() keeps only non-empty values, so the order of
 * the calls is the order of the arrays. The pointer arrays are built only after the last add() and
 * end with nullptr. The destructor wipes every value, the password among them.
 */
#include "PostgresLogin.h"

#include "Exceptions.h"
#include "HiddenPassword.h"

#include <QCoreApplication>
#include <QFile>
#include <QStringList>
#include <algorithm>
#include <libpq-fe.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

// The password file libpq reads when no password is given: PGPASSFILE, else .pgpass in
// the home folder (HOME, else the user's entry in the password database).
QString passwordFilePath()
{
    // A PGPASSFILE that is set but empty counts as unset and falls through to HOME.
    const QString named = qEnvironmentVariable("PGPASSFILE");
    if (!named.isEmpty())
        return named;
    QString home = qEnvironmentVariable("HOME");
    if (home.isEmpty()) {
        // Looked up by the effective user id; with no entry or no home folder the path is empty,
        // and passwordFileWarning() then warns of nothing.
        const passwd *entry = getpwuid(geteuid());
        if (!entry || !entry->pw_dir)
            return QString();
        home = QFile::decodeName(entry->pw_dir);
    }
    return home + QStringLiteral("/.pgpass");
}

} // namespace

PostgresLogin::PostgresLogin(const ConnectionSettings &settings, const QString &databaseName,
                             const std::vector<HostLookup::Host> &hosts, Target target)
{
    // Servers go first, so host, hostaddr and port head the arrays.
    addServers(settings, hosts);
    add("dbname", databaseName);
    add("user", settings.user);
    add("password", settings.password);
    add("target_session_attrs",
        target == Target::Writable ? QStringLiteral("read-write") : QStringLiteral("any"));
    add("sslmode", settings.sslMode);
    add("sslrootcert", settings.sslRootCert);
    // requireAuth() may give an empty value (nothing passed) or throw before anything is
    // connected.
    add("require_auth", requireAuth(settings.requireAuth));
    add("connect_timeout", QString::number(connectTimeoutSeconds));
    add("service", settings.service);
    add("fallback_application_name", QStringLiteral("cadastro"));
    add("client_encoding", QStringLiteral("UTF8"));
    add("keepalives", QStringLiteral("1"));
    add("keepalives_idle", QStringLiteral("5"));
    add("keepalives_interval", QStringLiteral("2"));
    add("keepalives_count", QStringLiteral("3"));
    add("tcp_user_timeout", QString::number(tcpUserTimeoutMs));

    // Filled after the last add(), so each pointer array mirrors m_keywords and m_values index by
    // index; the trailing nullptr tells libpq where the pairs end.
    for (std::size_t i = 0; i < m_keywords.size(); ++i) {
        m_keywordPointers.push_back(m_keywords[i].constData());
        m_valuePointers.push_back(m_values[i].constData());
    }
    m_keywordPointers.push_back(nullptr);
    m_valuePointers.push_back(nullptr);
}

PostgresLogin::~PostgresLogin()
{
    // Every value is wiped, not only the password, since add() keeps no record of which one it
    // was.
    for (QByteArray &value : m_values)
        wipe(value);
}

QString PostgresLogin::passwordFileWarning(const ConnectionSettings &settings)
{
    // With a password given here or in PGPASSWORD, libpq does not read the file, so there is
    // nothing to warn about.
    if (!settings.password.isEmpty() || qEnvironmentVariableIsSet("PGPASSWORD"))
        return QString();
    const QString path = passwordFilePath();
    struct stat status = {};
    // A missing file, or one stat() cannot reach, gives no warning; stat() follows a symbolic
    // link, so a link to a plain file counts as plain.
    if (path.isEmpty() || stat(QFile::encodeName(path).constData(), &status) != 0)
        return QString();
    if (!S_ISREG(status.st_mode))
        return QStringLiteral("WARNING: password file \"%1\" is not a plain file").arg(path);
    // Any group or other bit warns: 0640 has group read and is reported, while 0600 and 0400 pass.
    if (status.st_mode & (S_IRWXG | S_IRWXO))
        return QStringLiteral("WARNING: password file \"%1\" has group or world access; permissions should "
                              "be u=rw (0600) or less")
            .arg(path);
    return QString();
}

// libpq 16 and later refuse a server that asks for the password in clear (any man in the
// middle can ask for it) unless the setting says otherwise; libpq 15 knows no require_auth.
QString PostgresLogin::requireAuth(const QString &setting)
{
    // "any" drops require_auth entirely, so libpq's default applies.
    if (setting == QLatin1String("any"))
        return QString();
    // PQlibVersion() is major × 10000 + minor, so 16.2 gives 160002 and passes; an empty setting
    // becomes "!password", which refuses a clear-text password.
    if (PQlibVersion() >= 160000)
        return setting.isEmpty() ? QStringLiteral("!password") : setting;
    // Older libpq cannot honour a non-empty setting, so the login is refused; 150007 / 10000 names
    // libpq 15 in the message.
    if (!setting.isEmpty())
        throw EDatabaseError(QCoreApplication::translate(
                                 "PostgresLogin",
                                 "Setting require_auth needs libpq 16 or newer; this desk has libpq %1. "
                                 "Remove the setting, or set it to any.")
                                 .arg(PQlibVersion() / 10000));
    return QString();
}

// One entry per address: a name with two addresses is given twice, with each address and
// the host's port; libpq tries them in order.
void PostgresLogin::addServers(const ConnectionSettings &settings, const std::vector<HostLookup::Host> &hosts)
{
    const bool portPerHost = !settings.ports.isEmpty();
    QStringList names;
    QStringList addresses;
    QStringList ports;
    // The host's index i, not a count of kept entries, picks its port, so ports stay matched to
    // the settings' entries even when a failed host is skipped.
    for (std::size_t i = 0; i < hosts.size(); ++i) {
        const HostLookup::Host &host = hosts[i];
        if (!host.error.isEmpty())
            continue;
        // A host with no address still gets one entry, with an empty address, so the names,
        // addresses and ports lists stay parallel: host a (x, y) plus host b (none) gives host
        // "a,a,b" and hostaddr "x,y,".
        const QStringList found = host.addresses.isEmpty() ? QStringList{QString()} : host.addresses;
        for (const QString &address : found) {
            names << host.name;
            addresses << address;
            if (portPerHost)
                ports << QString::number(settings.ports.value(static_cast<qsizetype>(i)));
        }
    }
    add("host", names.join(QLatin1Char(',')));
    // hostaddr is passed only when some address is known; a list of empties would add nothing.
    if (std::any_of(addresses.cbegin(), addresses.cend(), [](const QString &a) { return !a.isEmpty(); }))
        add("hostaddr", addresses.join(QLatin1Char(',')));
    // Per-host ports take precedence over the single port setting.
    if (portPerHost)
        add("port", ports.join(QLatin1Char(',')));
    else if (settings.port)
        add("port", QString::number(*settings.port));
}

void PostgresLogin::add(const char *keyword, const QString &value)
{
    if (value.isEmpty())
        return; // libpq's default (and its PG* variable) holds
    m_keywords.emplace_back(keyword);
    m_values.push_back(value.toUtf8());
}
