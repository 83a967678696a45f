#pragma once
// Timing and memory helpers of the benchmark: monotonic time, resident memory read from
// /proc/self/statm, medians and percentiles of repeated runs.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <vector>

namespace measure
{

using Clock = std::chrono::steady_clock; // CLOCK_MONOTONIC: comparable across processes

inline std::int64_t nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

// Resident memory of this process, in bytes.
std::int64_t residentBytes();
// Gives freed heap memory back to the system, so that resident memory shows what is held.
void trimHeap();

double median(std::vector<double> values);
// The value below which `fraction` (0 to 1) of `values` lie, by the nearest rank; a low
// one is an estimate of a short operation's own time that other load hardly moves.
double percentile(std::vector<double> values, double fraction);

// Seconds taken by `body`.
template <class Body> double seconds(Body &&body)
{
    const auto start = Clock::now();
    body();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The median time of `repetitions` runs of `body`, each preceded by `prepare` (not timed).
inline double medianSeconds(int repetitions, const std::function<void()> &prepare,
                            const std::function<void()> &body)
{
    std::vector<double> times;
    for (int i = 0; i < repetitions; ++i) {
        prepare();
        times.push_back(seconds(body));
    }
    return median(times);
}

} // namespace measure
