/*
 * Collects the benchmark's output. say prints a line and flushes at once; figure and tableRow add
 * markdown rows; target records a measured value with its limit. Everything is kept in two
 * file-scope vectors that only grow. printTargets, called at the end, prints every target and row
 * gathered during the run, in the order they were added.
 */
#include "Report.h"

#include <cstdio>
#include <vector>

namespace bench
{

namespace
{

// A figure with its limit; it passes when measured is at most limit, and decimals sets the places
// shown for both values.
struct Target {
    std::string name;
    double measured;
    double limit;
    std::string unit; // "x" for a ratio, " B/row", " ms"
    int decimals;
};

std::vector<Target> targets;
std::vector<std::string> tableRows; // markdown rows for the README's performance table

} // namespace

void say(const std::string &line)
{
    std::printf("%s\n", line.c_str());
    // Flushing makes each progress line visible as soon as it is said, even when stdout is a pipe.
    std::fflush(stdout);
}

std::string fixed(double value, int decimals)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

std::string ms(double secondsValue)
{
    const double millis = secondsValue * 1000;
    // Precision shrinks as the value grows: 0.4567 ms prints as 0.457 ms, 12.345 ms as 12.35 ms,
    // and 250.6 ms as 251 ms.
    return fixed(millis, millis < 1 ? 3 : millis < 100 ? 2 : 0) + " ms";
}

std::string rows(int n)
{
    const std::string digits = std::to_string(n);
    std::string grouped;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // A comma goes before each digit whose remaining digit count is a multiple of three:
        // 1234567 gives 1,234,567.
        if (i > 0 && (digits.size() - i) % 3 == 0)
            grouped.push_back(',');
        grouped.push_back(digits[i]);
    }
    return grouped;
}

void figure(const std::string &what, double program, const std::string &programText,
            const std::string &against, double baseline, const std::string &baselineText)
{
    // A zero or negative baseline gives a ratio of 0 instead of dividing by it.
    const double ratio = baseline > 0 ? program / baseline : 0;
    say("  " + what + ": " + programText + "  vs " + against + " " + baselineText + "  -> " +
        fixed(ratio, 2) + "x");
    tableRows.push_back("| " + what + " | " + programText + " | " + against + ": " + baselineText + " | " +
                        fixed(ratio, 2) + "x |");
}

void tableRow(const std::string &row)
{
    tableRows.push_back(row);
}

void target(const std::string &name, double measured, double limit, const std::string &unit, int decimals)
{
    // A negative decimals picks 2 for the ratio unit "x" and 0 for any other unit.
    targets.push_back({name, measured, limit, unit, decimals >= 0 ? decimals : unit == "x" ? 2 : 0});
}

bool printTargets(bool smoke)
{
    say("");
    say(smoke ? "Targets (smoke run at 10,000 rows: not judged)" : "Targets");
    bool all = true;
    for (const Target &t : targets) {
        // Pass or fail is still judged in a smoke run and counts toward the return value, even
        // though the line prints ----.
        const bool pass = t.measured <= t.limit;
        all = all && pass;
        say("  " +
            std::string(smoke  ? "----"
                        : pass ? "PASS"
                               : "FAIL") +
            "  " + t.name + ": " + fixed(t.measured, t.decimals) + t.unit + " (at most " +
            fixed(t.limit, t.decimals) + t.unit + ")");
    }
    say("");
    say("Markdown table:");
    say("| Figure | Program | Baseline | Ratio |");
    say("|---|---|---|---|");
    for (const std::string &row : tableRows)
        say(row);
    say("");
    say("| Target | Measured | Limit | Result |");
    say("|---|---|---|---|");
    // Unlike the lines above, this markdown table shows PASS or FAIL even in a smoke run.
    for (const Target &t : targets)
        say("| " + t.name + " | " + fixed(t.measured, t.decimals) + t.unit + " | " +
            fixed(t.limit, t.decimals) + t.unit + " | " + (t.measured <= t.limit ? "PASS" : "FAIL") + " |");
    return all;
}

} // namespace bench
