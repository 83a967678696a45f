/*
 * Measures three grid operations on the largest SQLite register against the smallest: jumping to
 * the last row, stepping to the next row, and repainting the grid. Both grids are shown offscreen
 * at 1280x720. Each size gets a fixture that opens its register under a bound grid. Each operation
 * is timed alternately on the two fixtures, and the two medians are reported with figure(). The
 * ratio of large to small is given to target() with the value 1.2.
 */
#include "GridFigures.h"

#include "Connections.h"
#include "DBGrid.h"
#include "Measure.h"
#include "ProgramDesk.h"
#include "Report.h"

#include <QCoreApplication>
#include <QDir>

namespace bench
{

namespace
{

// Lets queued events run, so that the grid's updates caused by a move fall inside the timed block.
void settle()
{
    QCoreApplication::processEvents();
}

// The register open under a grid of the search form's size, offscreen.
struct GridFixture {
    GridFixture(const Options &options, int rowCount)
        : n(rowCount),
          desk(sqliteSettings(QDir(options.dataDir).filePath(benchdata::sqliteFileName(rowCount))),
               QStringLiteral("bench"))
    {
        grid.setDataSource(&desk.source);
        grid.resize(1280, 720);
        grid.show();
        desk.query.Open();
        settle();
    }
    ~GridFixture() { grid.setDataSource(nullptr); }

    double last()
    {
        // Starting from the first row, outside the timing, makes every measured Last cross the
        // whole register.
        desk.query.First();
        settle();
        return measure::seconds([&] {
            desk.query.Last();
            settle();
        });
    }
    double next()
    {
        // Keeps Next in the middle of the register: once the cursor falls below n/2 or runs more
        // than 1000 rows past it, it is put back near n/2, untimed; for n = 10000, Next always
        // runs between rows 5000 and 6000.
        if (desk.query.RecNo() < n / 2 || desk.query.RecNo() > n / 2 + 1000) {
            desk.query.First();
            desk.query.MoveBy(n / 2);
            settle();
        }
        return measure::seconds([&] {
            desk.query.Next();
            settle();
        });
    }
    double repaint()
    {
        return measure::seconds([&] { grid.viewport()->repaint(); });
    }

    int n;
    ProgramDesk desk;
    TDBGrid grid;
};

// Runs `operation` on both fixtures in turn, `repetitions` times, so that whatever else
// the machine does weighs on both sizes alike; returns the two medians.
template <class Operation>
std::pair<double, double> interleaved(int repetitions, GridFixture &small, GridFixture &large,
                                      Operation operation)
{
    std::vector<double> atSmall, atLarge;
    for (int rep = 0; rep < repetitions; ++rep) {
        atSmall.push_back(operation(small));
        atLarge.push_back(operation(large));
    }
    return {measure::median(atSmall), measure::median(atLarge)};
}
} // namespace

void gridFigures(const Options &options, int small, int large)
{
    GridFixture atSmall(options, small);
    GridFixture atLarge(options, large);
    const auto one = [&](const std::string &what, std::pair<double, double> times) {
        const auto [s, l] = times;
        figure(what + " (grid bound), " + rows(large) + " rows", l, ms(l), "the same at " + rows(small), s,
               ms(s));
        // The ratio is large over small, e.g. 3 ms at the large size and 2.5 ms at the small one
        // give 1.2.
        target(what + " at " + rows(large) + " / at " + rows(small), l / s, 1.2, "x");
    };
    // Smoke runs take 3 repetitions of each operation, so the whole section finishes quickly.
    const int reps = options.smoke ? 3 : 151;
    one("Last", interleaved(reps, atSmall, atLarge, [](GridFixture &f) { return f.last(); }));
    one("Next",
        interleaved(options.smoke ? 3 : 801, atSmall, atLarge, [](GridFixture &f) { return f.next(); }));
    one("Grid repaint",
        interleaved(options.smoke ? 3 : 301, atSmall, atLarge, [](GridFixture &f) { return f.repaint(); }));
}

} // namespace bench
