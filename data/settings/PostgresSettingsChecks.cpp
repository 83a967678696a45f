/*
 * Each function reads one key through the SettingsReader and either stores a normalised value in
 * the ConnectionSettings or writes a badValueMessage into `problem`. None of them replaces a
 * problem that is already set, so the user sees only the first one found. checkServerList does not
 * read the server or port values itself: it compares what load() already stored, so it must run
 * after the server and port settings are read. readSslRootCert never reports a problem.
 */
#include "PostgresSettingsChecks.h"

#include "ServerList.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QStringList>

namespace PostgresSettingsChecks
{

void checkServerList(const SettingsReader &reader, ConnectionSettings &settings)
{
    // An earlier problem may come from the port setting itself, and then `ports` is empty, so the
    // list check below would prove nothing.
    if (settings.problem)
        return;
    const auto server = reader.read(QStringLiteral("server"));
    const QStringList hosts = serverHosts(settings.server);
    // A single empty host passes, since "" splits to one entry; "db1, " gives "db1" and "" and is
    // refused.
    if (server && hosts.size() > 1 && hosts.contains(QString())) {
        settings.problem = badValueMessage(
            *server, QCoreApplication::translate("ConnectionSettings",
                                                 "server names separated by commas, none of them empty"));
    } else if (!settings.ports.isEmpty() && settings.ports.size() != hosts.size()) {
        // `ports` is filled only from this setting, so reading it again always finds it here.
        const SettingValue port = *reader.read(QStringLiteral("port"));
        settings.problem =
            QCoreApplication::translate("ConnectionSettings",
                                        "Setting %1 (%2) lists %3 ports, but the server setting names %4; "
                                        "give one port for each server, in the same order, or one port "
                                        "for all.")
                .arg(port.name, port.origin)
                .arg(settings.ports.size())
                .arg(hosts.size() == 1
                         ? QCoreApplication::translate("ConnectionSettings", "1 server")
                         : QCoreApplication::translate("ConnectionSettings", "%1 servers").arg(hosts.size()));
    }
}

void readSslMode(const SettingsReader &reader, ConnectionSettings &settings)
{
    const auto setting = reader.read(QStringLiteral("sslmode"));
    if (!setting)
        return;
    // Trimmed and lowercased, so " Require " is kept as "require"; an unknown word leaves sslMode
    // as it was.
    const QString mode = setting->value.trimmed().toLower();
    const QStringList known{QStringLiteral("disable"),   QStringLiteral("allow"),
                            QStringLiteral("prefer"),    QStringLiteral("require"),
                            QStringLiteral("verify-ca"), QStringLiteral("verify-full")};
    if (mode.isEmpty() || known.contains(mode))
        settings.sslMode = mode;
    else if (!settings.problem)
        settings.problem = badValueMessage(
            *setting,
            QCoreApplication::translate("ConnectionSettings",
                                        "one of libpq's sslmode values: disable, allow, prefer, require, "
                                        "verify-ca or verify-full"));
}

// As written: it reaches libpq as a keyword's value of its own, never inside a connection
// string, so any character may stand in it.
void readSslRootCert(const SettingsReader &reader, ConnectionSettings &settings)
{
    if (const auto setting = reader.read(QStringLiteral("sslrootcert")))
        settings.sslRootCert = withHomeFolder(setting->value);
}

// libpq checks the methods it names.
void readRequireAuth(const SettingsReader &reader, ConnectionSettings &settings)
{
    const auto setting = reader.read(QStringLiteral("require_auth"));
    if (!setting)
        return;
    const QString methods = setting->value.trimmed().toLower();
    // Accepts an empty value, or names of letters, digits and "-" joined by commas with no blanks,
    // each optionally preceded by "!"; "!password,scram-sha-256" matches, "md5, password" does
    // not.
    static const QRegularExpression list(QStringLiteral("^(any|!?[a-z0-9-]+(,!?[a-z0-9-]+)*)?$"));
    if (list.match(methods).hasMatch())
        settings.requireAuth = methods;
    else if (!settings.problem)
        settings.problem = badValueMessage(
            *setting, QCoreApplication::translate(
                          "ConnectionSettings",
                          "any, or libpq's require_auth: login methods separated by commas, such as "
                          "!password or scram-sha-256"));
}

} // namespace PostgresSettingsChecks
