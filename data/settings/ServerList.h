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

// The hosts of a server setting, each trimmed ("a, b" gives "a" and "b"); an empty
// entry stays as an empty text.
QStringList serverHosts(const QString &server);
// The ports of a port setting ("5432" or "5432,5433"), or nothing when an entry is not
// a port number from 1 to 65535.
std::optional<QList<int>> parsePorts(const QString &text);
