#include "OdbcCancel.h"

#include "HelperThreads.h"

#include <thread>

namespace
{

// What a cancel's thread holds: its engine's cancel and the statement's handle, enrolled
// as a helper that may outlive the program (HelperThreads.h).
struct CancelShares {
    std::shared_ptr<OdbcCancel> cancel;
    std::shared_ptr<OdbcHandle> statement;
    HelperEnrolment enrolment;
};

} // namespace

std::shared_ptr<OdbcCancel> OdbcCancel::make()
{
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
        auto *shares = new CancelShares{shared_from_this(), std::move(statement), {}};
        try {
            std::thread([shares] {
                SQLCancel(shares->statement->get());
                shares->enrolment.parkIfProgramEnded(); // nothing is freed once the program ended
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
