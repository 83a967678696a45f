#pragma once
// The benchmark's report: each figure printed as it is measured, kept for the markdown
// table at the end, and the targets judged against their limits.

#include <string>

namespace bench
{

void say(const std::string &line);
std::string fixed(double value, int decimals);
std::string ms(double seconds);
std::string rows(int n); // 1,000,000

// One figure against its baseline: printed now, kept for the markdown table.
void figure(const std::string &what, double program, const std::string &programText,
            const std::string &against, double baseline, const std::string &baselineText);
// A row of the markdown table that is not a comparison (its cells already written).
void tableRow(const std::string &row);
// A figure with a limit; `decimals` < 0 takes the unit's own (two for a ratio "x", else none).
void target(const std::string &name, double measured, double limit, const std::string &unit,
            int decimals = -1);

// Prints every target with PASS or FAIL (not judged in a smoke run), then the markdown
// tables; true when every target passed.
bool printTargets(bool smoke);

} // namespace bench
