#pragma once
// SQLCancel of an engine's running statement from any thread, without a lock the worker
// waits for.
//
// The worker registers the statement it runs; a cancel takes a share of its handle under a
// short lock and calls SQLCancel on a thread of its own, since a driver's cancel may wait
// on a frozen server for ever. The share keeps the handle (and its connection) alive until
// SQLCancel returns, so the worker frees nothing under it and never waits for it. At most
// one cancel per engine is in flight: while one waits, further requests are dropped (the
// query time-out and the budget end the command anyway). A cancel that returns once the
// program has ended parks and frees nothing (HelperThreads.h).

#include "OdbcHandle.h"

#include <atomic>
#include <memory>
#include <mutex>

class OdbcCancel : public std::enable_shared_from_this<OdbcCancel>
{
public:
    static std::shared_ptr<OdbcCancel> make();

    // Worker: `statement` runs from now until the Running object goes.
    class Running
    {
    public:
        Running(OdbcCancel &cancel, std::shared_ptr<OdbcHandle> statement);
        ~Running();
        Running(const Running &) = delete;
        Running &operator=(const Running &) = delete;

    private:
        OdbcCancel &m_cancel;
    };

    // Any thread; never blocks on the driver.
    void request() noexcept;

private:
    OdbcCancel() = default;
    void set(std::shared_ptr<OdbcHandle> statement);

    std::mutex m_mutex; // guards m_statement only, never held while calling the driver
    std::shared_ptr<OdbcHandle> m_statement;
    std::atomic<bool> m_inFlight{false};
};
