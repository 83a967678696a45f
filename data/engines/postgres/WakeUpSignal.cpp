/*
 * Wraps a non-blocking eventfd counter: raise() adds one, which makes the descriptor readable to
 * poll(); clear() reads the count back to zero; the destructor closes the descriptor.
 */
#include "WakeUpSignal.h"

#include "Exceptions.h"

#include <QCoreApplication>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <sys/eventfd.h>
#include <unistd.h>

WakeUpSignal::WakeUpSignal() : m_fd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{
    if (m_fd < 0)
        throw EDatabaseError(
            QCoreApplication::translate("WakeUpSignal", "Cannot make the connection's wake-up signal: %1")
                .arg(QString::fromLocal8Bit(std::strerror(errno))));
}

WakeUpSignal::~WakeUpSignal()
{
    ::close(m_fd);
}

void WakeUpSignal::raise() noexcept
{
    const std::uint64_t one = 1;
    // Fails only when the counter is full, and then the descriptor is readable anyway.
    [[maybe_unused]] const ssize_t written = ::write(m_fd, &one, sizeof one);
}

void WakeUpSignal::clear() noexcept
{
    std::uint64_t count = 0;
    // One read takes and resets the whole count, so a single clear() undoes any number of raises.
    [[maybe_unused]] const ssize_t read = ::read(m_fd, &count, sizeof count);
}
