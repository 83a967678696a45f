// The multi-host form of the server and port settings for libpq.

#include "ServerList.h"

QStringList serverHosts(const QString &server)
{
    // Empty parts are kept, so "a,,b" gives three hosts, the middle one empty.
    QStringList hosts = server.split(QLatin1Char(','));
    for (QString &host : hosts)
        host = host.trimmed();
    return hosts;
}

std::optional<QList<int>> parsePorts(const QString &text)
{
    QList<int> ports;
    // A trailing comma, as in "5432,", leaves an empty entry that is not a number, so the whole
    // list is refused.
    for (const QString &entry : text.split(QLatin1Char(','))) {
        bool isNumber = false;
        const int port = entry.trimmed().toInt(&isNumber, 10);
        if (!isNumber || port < 1 || port > 65535)
            return std::nullopt;
        ports << port;
    }
    return ports;
}
