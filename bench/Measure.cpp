/*
 * Implements the measure helpers on Linux. Resident memory is the second field of /proc/self/statm
 * times the page size, or 0 if the file cannot be read. The heap is trimmed with malloc_trim.
 * Median and nearest-rank percentile work on a sorted copy and give 0 for an empty list.
 */
#include "Measure.h"

#include <cstdio>
#include <malloc.h>
#include <unistd.h>

namespace measure
{

std::int64_t residentBytes()
{
    long long size = 0;
    long long resident = 0;
    if (std::FILE *statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%lld %lld", &size, &resident) != 2)
            resident = 0;
        std::fclose(statm);
    }
    return resident * sysconf(_SC_PAGESIZE);
}

void trimHeap()
{
    malloc_trim(0);
}

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

double percentile(std::vector<double> values, double fraction)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    // Example: five values with fraction 0.9 give rank 3.6, which rounds to index 4, the largest
    // value.
    const double rank = std::clamp(fraction, 0.0, 1.0) * static_cast<double>(values.size() - 1);
    return values[static_cast<std::size_t>(rank + 0.5)];
}

} // namespace measure
