/*
 * Turns the benchmark's command line into Options, starting from the defaults in Options.h, and
 * sets how many timed repetitions each size gets. Arguments are read left to right, so a later
 * flag overrides an earlier one: --smoke sets generate and a single size, but a --sizes after it
 * replaces that size. The PostgreSQL server comes from the environment, not from the command line.
 */
#include "Options.h"

#include <algorithm>
#include <stdexcept>

namespace bench
{

Options parseOptions(const QStringList &arguments)
{
    Options options;
    for (int i = 1; i < arguments.size(); ++i) {
        const QString &a = arguments[i];
        // Takes the next argument as this flag's value and advances i so the outer loop skips it;
        // a flag in last place has no value and throws.
        const auto value = [&] {
            if (i + 1 >= arguments.size())
                throw std::runtime_error(a.toStdString() + " needs a value");
            return arguments[++i];
        };
        if (a == QLatin1String("--data")) {
            options.dataDir = value();
        } else if (a == QLatin1String("--sizes")) {
            options.sizes.clear();
            // Each comma-separated piece goes through toInt, so a piece that is not a number
            // becomes 0.
            for (const QString &size : value().split(u','))
                options.sizes.push_back(size.toInt());
        } else if (a == QLatin1String("--only")) {
            options.parts = value().split(u',');
        } else if (a == QLatin1String("--load-seconds")) {
            options.loadSeconds = value().toDouble();
        } else if (a == QLatin1String("--load-pause-ms")) {
            options.loadPauseMs = value().toInt();
        } else if (a == QLatin1String("--generate")) {
            options.generate = true;
        } else if (a == QLatin1String("--smoke")) {
            options.smoke = true;
            options.generate = true;
            options.sizes = {10000};
        } else {
            throw std::runtime_error(
                "unknown argument " + a.toStdString() +
                " (use --data DIR, --sizes N,N,..., --only "
                "open,data,grid,startup,load,roundtrips,standby,notices, --generate, --smoke, "
                "--load-seconds S, --load-pause-ms MS)");
        }
    }
    // Sorting puts the smallest size at front(), the only one the minimum check has to look at.
    std::sort(options.sizes.begin(), options.sizes.end());
    if (options.sizes.empty() || options.sizes.front() < benchdata::probeHits * 2)
        throw std::runtime_error("sizes must be at least 40 rows");
    benchdata::PgServer server;
    if (benchdata::PgServer::fromEnvironment(server))
        options.pg = server;
    return options;
}

// Smaller registers get more repetitions: 10,000 rows are timed 15 times, 100,000 rows 7 times and
// 1,000,000 rows 5 times; a smoke run times each size once.
int repetitionsFor(int n, const Options &options)
{
    if (options.smoke)
        return 1;
    return n <= 10000 ? 15 : n <= 100000 ? 7 : 5;
}

} // namespace bench
