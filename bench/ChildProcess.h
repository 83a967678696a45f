#pragma once
// Runs one of the benchmark's helper programs and times it: when it was started, when it
// ended, and the "bench-<name> <value>" lines it printed.

#include <QString>
#include <QStringList>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

struct ChildRun {
    std::int64_t startedNs = 0; // just before the process was created
    std::int64_t endedNs = 0;   // when it had exited
    int exitStatus = -1;
    std::map<std::string, long long> notes; // "bench-first-paint" -> its value...
};

// Runs `program` with `arguments`; `environment` entries ("NAME=value") are added to (or
// replace those of) this process's environment. Throws std::runtime_error when it cannot
// be started or does not end normally.
ChildRun runChild(const QString &program, const QStringList &arguments,
                  const std::vector<std::pair<std::string, std::string>> &environment);
