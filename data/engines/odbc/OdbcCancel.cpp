#include "OdbcCancel.h"

#include <thread>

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
        std::thread([self = shared_from_this(), statement]() mutable {
            SQLCancel(statement->get());
            statement.reset(); // the last share frees the handle here, outside any lock
            self->m_inFlight = false;
        }).detach();
    } catch (...) {
        m_inFlight = false; // no thread: the query time-out alone ends the statement
    }
}
