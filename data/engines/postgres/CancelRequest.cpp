#include "CancelRequest.h"

#include <libpq-fe.h>

#ifdef LIBPQ_HAS_ASYNC_CANCEL

#include <cerrno>
#include <memory>
#include <poll.h>

namespace
{

using Clock = std::chrono::steady_clock;

struct CancelCloser {
    void operator()(PGcancelConn *cancel) const { PQcancelFinish(cancel); }
};

// Waits until `cancel`'s socket is ready for what libpq asks, at most until `until`.
bool waitForCancelSocket(const PGcancelConn *cancel, PostgresPollingStatusType step, Clock::time_point until)
{
    for (;;) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now()).count();
        if (left <= 0)
            return false;
        pollfd socket{PQcancelSocket(cancel),
                      static_cast<short>(step == PGRES_POLLING_READING ? POLLIN : POLLOUT), 0};
        const int ready = ::poll(&socket, 1, static_cast<int>(left));
        if (ready > 0)
            return true;
        if (ready < 0 && errno != EINTR)
            return false;
    }
}

} // namespace

void cancelRunningStatement(PGconn *connection) noexcept
{
    const std::unique_ptr<PGcancelConn, CancelCloser> cancel(PQcancelCreate(connection));
    if (!cancel || PQcancelStatus(cancel.get()) == CONNECTION_BAD || !PQcancelStart(cancel.get()))
        return;
    const Clock::time_point until = Clock::now() + cancelAnswerWait;
    // As with a login, libpq first waits for the socket to take what it writes.
    PostgresPollingStatusType step = PGRES_POLLING_WRITING;
    while (step != PGRES_POLLING_OK && step != PGRES_POLLING_FAILED &&
           waitForCancelSocket(cancel.get(), step, until))
        step = PQcancelPoll(cancel.get());
}

#else

#include "HelperThreads.h"

#include <atomic>
#include <future>
#include <memory>
#include <thread>

namespace
{

std::atomic<int> cancelHelpers{0}; // alive now

// A slot among the cancel helpers, held by the helper thread for its whole life.
class HelperSlot
{
public:
    HelperSlot() : m_taken(cancelHelpers.fetch_add(1) < cancelHelperLimit) {}
    ~HelperSlot() { cancelHelpers.fetch_sub(1); }
    HelperSlot(const HelperSlot &) = delete;
    HelperSlot &operator=(const HelperSlot &) = delete;
    bool taken() const { return m_taken; }

private:
    bool m_taken;
};

} // namespace

void cancelRunningStatement(PGconn *connection) noexcept
{
    std::future<void> answer;
    try {
        auto slot = std::make_shared<HelperSlot>();
        if (!slot->taken())
            return;
        PGcancel *cancel = PQgetCancel(connection);
        if (!cancel)
            return;
        auto answered = std::make_shared<std::promise<void>>();
        answer = answered->get_future();
        auto enrolment = std::make_shared<HelperEnrolment>();
        try {
            std::thread([cancel, answered, enrolment, slot] {
                char reason[256];
                PQcancel(cancel, reason, sizeof reason);
                enrolment->parkIfProgramEnded();
                PQfreeCancel(cancel);
                answered->set_value();
            }).detach();
        } catch (...) {
            PQfreeCancel(cancel); // no thread: closing the session alone ends the statement
            return;
        }
    } catch (...) {
        return; // out of memory: the same
    }
    answer.wait_for(cancelAnswerWait);
}

#endif
