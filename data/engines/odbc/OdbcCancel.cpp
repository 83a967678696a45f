#include "OdbcCancel.h"

#include <atomic>
#include <cstdlib>
#include <thread>

namespace
{

// Set once the program has left main(): a cancel that returns after that frees nothing, as
// the drivers' libraries may be taking their own state down by then.
std::atomic<bool> programEnding{false};

void markProgramEnding()
{
    programEnding = true;
}

// What a cancel's thread holds: its engine's cancel and the statement's handle.
struct CancelShares {
    std::shared_ptr<OdbcCancel> cancel;
    std::shared_ptr<OdbcHandle> statement;
};

} // namespace

std::shared_ptr<OdbcCancel> OdbcCancel::make()
{
    static const bool watchingTheEnd = std::atexit(markProgramEnding) == 0;
    static_cast<void>(watchingTheEnd);
    return std::shared_ptr<OdbcCancel>(new OdbcCancel);
}

OdbcCancel::Running::Running(OdbcCancel &cancel, std::shared_ptr<OdbcHandle> statement) : m_cancel(cancel)
{
    m_cancel.set(std::move(statement));
}

OdbcCancel::Running::~Running()
{
    m_cancel.set(nullptr);
}

void OdbcCancel::set(std::shared_ptr<OdbcHandle> statement)
{
    {
        const std::lock_guard lock(m_mutex);
        m_statement.swap(statement);
    }
    // `statement` holds the one before, freed here: freeing calls the driver, never under the lock.
}

void OdbcCancel::request() noexcept
{
    if (m_inFlight.exchange(true))
        return;
    std::shared_ptr<OdbcHandle> statement;
    {
        const std::lock_guard lock(m_mutex);
        statement = m_statement;
    }
    if (!statement) {
        m_inFlight = false;
        return;
    }
    try {
        auto *shares = new CancelShares{shared_from_this(), std::move(statement)};
        try {
            std::thread([shares] {
                SQLCancel(shares->statement->get());
                if (programEnding)
                    return; // the shares stay: nothing is freed while the program ends
                shares->cancel->m_inFlight = false;
                delete shares; // the last share frees the handle here, outside any lock
            }).detach();
        } catch (...) {
            delete shares;
            throw;
        }
    } catch (...) {
        m_inFlight = false; // no thread: the query time-out alone ends the statement
    }
}
