#pragma once
// While a desk reads from a standby: a thread of its own that tries, now and then, to log
// in to a server that accepts writes (target_session_attrs=read-write), 5 s after the
// standby was taken and then at intervals growing to 60 s. The first login that succeeds
// is closed at once, having sent nothing, and the hook is called once; the engine's next
// command then connects to that server. It never uses a command's budget and never
// waits on the caller's thread: stop() returns at once and the thread, woken, ends by
// itself (HelperThreads.h).

#include "HostLookup.h"
#include "Settings.h"

#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <vector>

class WritableServerProbe
{
public:
    static constexpr std::chrono::milliseconds firstInterval{5000};
    static constexpr std::chrono::milliseconds longestInterval{60000};

    // The interval after `interval`: twice as long, at most longestInterval.
    static std::chrono::milliseconds nextInterval(std::chrono::milliseconds interval);

    // Starts the thread. `hosts` as the engine looked them up (no look-up is done here).
    WritableServerProbe(const ConnectionSettings &settings, const QString &databaseName,
                        std::vector<HostLookup::Host> hosts, std::function<void()> onAnswer);
    ~WritableServerProbe(); // stop()
    WritableServerProbe(const WritableServerProbe &) = delete;
    WritableServerProbe &operator=(const WritableServerProbe &) = delete;

    // Any thread: whether a writable server took the probe's login.
    bool answered() const;
    // Ends the tries; the hook is not called after this returns. Never blocks for long.
    void stop() noexcept;

private:
    struct Shared;
    std::shared_ptr<Shared> m_shared;
};
