#pragma once
// What a connection knows while it reads from a standby because no server that accepts
// writes answered: since when, and how far behind the standby's data is.

#include <QDateTime>
#include <optional>

struct ReadOnlyServer {
    // When the writable server was first found not answering (local time).
    QDateTime since;
    // How old the last change the standby replayed is, in whole seconds, as of the
    // latest read; empty when the standby has replayed nothing since it started.
    std::optional<qint64> lagSeconds;

    bool operator==(const ReadOnlyServer &) const = default;
};
