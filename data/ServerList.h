#pragma once
// libpq's multi-host form of the server setting (postgres): several hosts separated by
// commas, with one port for all of them or a list of ports of the same length. libpq
// tries the hosts in order and keeps the first one that accepts writes, so after a
// failover the next connection reaches the promoted standby by itself, and a standby
// that is still read-only is never written to.

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

struct ConnectionSettings;

// The hosts of a server setting, each trimmed ("a, b" gives "a" and "b"); an empty
// entry stays as an empty text.
QStringList serverHosts(const QString &server);
// The ports of a port setting ("5432" or "5432,5433"), or nothing when an entry is not
// a port number from 1 to 65535.
std::optional<QList<int>> parsePorts(const QString &text);
// The libpq connect options for the settings' server: always a session that accepts
// writes (target_session_attrs=read-write), and the port list when there is one.
// Options are separated by ";", as Qt's QPSQL driver takes them.
QString postgresServerOptions(const ConnectionSettings &settings);
