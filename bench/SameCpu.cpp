/*
 * Pins the current process and the given server processes to the CPU it is running on. Each one's
 * former affinity is kept so the destructor can restore it, and a note records the outcome.
 */
#include "SameCpu.h"

#include <cerrno>
#include <cstring>

namespace
{

cpu_set_t onlyCpu(int cpu)
{
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    return set;
}

} // namespace

SameCpu::SameCpu(const std::vector<pid_t> &servers)
{
    // When the CPU cannot be learned, nothing is pinned and the destructor has nothing to restore.
    const int cpu = sched_getcpu();
    if (cpu < 0) {
        m_note = "not pinned: the current CPU is unknown";
        return;
    }
    const cpu_set_t only = onlyCpu(cpu);
    int error = pin(0, only);
    // After the first failure no further process is tried, but the processes already pinned are
    // still restored later.
    for (pid_t server : servers)
        error = error ? error : pin(server, only);
    const std::string with =
        servers.empty() ? "" : ", with the server's " + std::to_string(servers.size()) + " processes";
    m_note = error ? "not all pinned: " + std::string(std::strerror(error))
                   : "on CPU " + std::to_string(cpu) + with;
}

SameCpu::~SameCpu()
{
    for (const Pinned &pinned : m_pinned)
        sched_setaffinity(pinned.process, sizeof pinned.former, &pinned.former);
}

int SameCpu::pin(pid_t process, const cpu_set_t &cpu)
{
    Pinned pinned{process, {}};
    if (sched_getaffinity(process, sizeof pinned.former, &pinned.former) != 0 ||
        sched_setaffinity(process, sizeof cpu, &cpu) != 0)
        return errno;
    m_pinned.push_back(pinned);
    return 0;
}
