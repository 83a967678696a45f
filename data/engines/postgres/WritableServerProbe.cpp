/*
 * Runs the probe on a detached thread that holds its own share of the state, so that state
 * outlives the probe object. The thread sleeps an interval, then tries one non-blocking libpq
 * login to a writable server. On success it marks the probe answered and calls the hook; otherwise
 * the interval doubles. Every wait also polls the stop descriptor, so stop() cuts short a sleep or
 * a login.
 */
#include "WritableServerProbe.h"

#include "HelperThreads.h"
#include "PostgresLogin.h"
#include "WakeUpSignal.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <libpq-fe.h>
#include <mutex>
#include <poll.h>
#include <thread>

namespace
{

using Clock = std::chrono::steady_clock;

int msUntil(Clock::time_point until)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
    // Clamped so that a time already past gives 0, on which poll() returns at once, and the cast
    // to int stays in range.
    return static_cast<int>(std::clamp<long long>(left, 0, 60000));
}

} // namespace

struct WritableServerProbe::Shared {
    Shared(const ConnectionSettings &settings, const QString &databaseName,
           const std::vector<HostLookup::Host> &hosts, std::function<void()> hook)
        : login(settings, databaseName, hosts, PostgresLogin::Target::Writable), onAnswer(std::move(hook))
    {
    }

    void run();
    // Waits until `until` or until stopped; false when stopped.
    bool sleepUntil(Clock::time_point until);
    bool tryLogin();
    void tellAnswered();

    const PostgresLogin login;
    std::function<void()> onAnswer;
    WakeUpSignal stopSignal;
    std::atomic<bool> stopping{false};
    std::atomic<bool> answered{false};
    std::mutex hookMutex; // stop() waits for a hook call in progress
    HelperEnrolment enrolment;
};

std::chrono::milliseconds WritableServerProbe::nextInterval(std::chrono::milliseconds interval)
{
    // From firstInterval this gives 5 s, 10 s, 20 s, 40 s, then 60 s for every later try, since 80
    // s is cut down to longestInterval.
    return std::min(interval * 2, longestInterval);
}

WritableServerProbe::WritableServerProbe(const ConnectionSettings &settings, const QString &databaseName,
                                         std::vector<HostLookup::Host> hosts, std::function<void()> onAnswer)
    : m_shared(std::make_shared<Shared>(settings, databaseName, hosts, std::move(onAnswer)))
{
    // The lambda copies the shared pointer, so the destructor never waits for the thread.
    std::thread([shared = m_shared] { shared->run(); }).detach();
}

WritableServerProbe::~WritableServerProbe()
{
    stop();
}

bool WritableServerProbe::answered() const
{
    return m_shared->answered.load();
}

void WritableServerProbe::stop() noexcept
{
    // Holding the lock means a tellAnswered() already past its check finishes the hook before
    // stop() returns, and any later call sees stopping.
    const std::lock_guard lock(m_shared->hookMutex);
    m_shared->stopping.store(true);
    // Raised after the store, so the woken thread sees stopping.
    m_shared->stopSignal.raise();
}

void WritableServerProbe::Shared::run()
{
    std::chrono::milliseconds interval = firstInterval;
    while (sleepUntil(Clock::now() + interval)) {
        if (tryLogin()) {
            tellAnswered();
            return;
        }
        interval = nextInterval(interval);
    }
}

bool WritableServerProbe::Shared::sleepUntil(Clock::time_point until)
{
    while (!stopping.load()) {
        pollfd wake{stopSignal.descriptor(), POLLIN, 0};
        const int ready = ::poll(&wake, 1, msUntil(until));
        enrolment.parkIfProgramEnded();
        // poll() may time out slightly early because milliseconds round down; the loop then waits
        // out the rest.
        if (ready == 0 && Clock::now() >= until)
            return !stopping.load();
        if (ready < 0 && errno != EINTR)
            return false;
    }
    return false;
}

// One login, as the engine's own, bounded by libpq's connect time-out per server; closed
// as soon as it is made.
bool WritableServerProbe::Shared::tryLogin()
{
    PGconn *connection = PQconnectStartParams(login.keywords(), login.values(), 0);
    if (!connection)
        return false;
    const Clock::time_point deadline =
        Clock::now() + std::chrono::seconds(PostgresLogin::connectTimeoutSeconds);
    // libpq asks callers to start as if PQconnectPoll had last returned PGRES_POLLING_WRITING.
    PostgresPollingStatusType step = PGRES_POLLING_WRITING;
    while (PQstatus(connection) != CONNECTION_BAD && step != PGRES_POLLING_OK &&
           step != PGRES_POLLING_FAILED && !stopping.load() && Clock::now() < deadline) {
        pollfd waits[2] = {
            {PQsocket(connection), static_cast<short>(step == PGRES_POLLING_READING ? POLLIN : POLLOUT), 0},
            {stopSignal.descriptor(), POLLIN, 0}};
        const int ready = ::poll(waits, 2, msUntil(deadline));
        enrolment.parkIfProgramEnded();
        if (ready < 0 && errno != EINTR)
            break;
        // Only socket readiness advances the login; a raised stop signal just lets the condition
        // see stopping.
        if (ready > 0 && waits[0].revents)
            step = PQconnectPoll(connection);
    }
    const bool made = step == PGRES_POLLING_OK && PQstatus(connection) == CONNECTION_OK;
    PQfinish(connection);
    // A login made while stopping counts as none.
    return made && !stopping.load();
}

void WritableServerProbe::Shared::tellAnswered()
{
    const std::lock_guard lock(hookMutex);
    if (stopping.load())
        return;
    answered.store(true);
    if (onAnswer)
        onAnswer();
}
