#pragma once
// Keeps the benchmark's thread and the database server's processes that serve it on one
// CPU while it lives, and gives them back their former CPUs when it ends.
//
// A search is a round trip of a few tens of microseconds. When the server's process runs
// on another CPU than the benchmark, waking it up costs about as much again, and the
// scheduler picks that placement anew for every connection. Two registers, two
// connections: one may land on the same CPU and the other not, which doubles or halves the
// ratio between them whatever the register's size. On one CPU both pay the same.

#include <sched.h>
#include <string>
#include <sys/types.h>
#include <vector>

class SameCpu
{
public:
    // `servers`: the processes of the server that answer this thread's connections.
    explicit SameCpu(const std::vector<pid_t> &servers);
    ~SameCpu();
    SameCpu(const SameCpu &) = delete;
    SameCpu &operator=(const SameCpu &) = delete;

    // What was pinned, or why not, for the report.
    const std::string &note() const { return m_note; }

private:
    struct Pinned {
        pid_t process; // 0: this thread
        cpu_set_t former;
    };
    int pin(pid_t process, const cpu_set_t &cpu); // 0, or the error number

    std::vector<Pinned> m_pinned;
    std::string m_note;
};
