/*
 * Times, on one engine at one size, a Refresh of the open register against a fresh Open, then the
 * Post of an edited row and of a new row. The results are reported through Report's figure, target
 * and tableRow. The desk is opened once and its count checked against n before anything is timed.
 * Afterwards the edited city is put back, and as many rows are deleted from the end as were
 * appended.
 */
#include "RefreshPostFigures.h"

#include "Measure.h"
#include "ProgramDesk.h"
#include "Report.h"

#include <algorithm>
#include <vector>

namespace bench
{

void refreshPostFigures(const Options &options, const Engine &engine, int n, bool largest)
{
    ProgramDesk desk(engine.settings, engine.databaseFor(n));
    const int reps = options.smoke ? 1 : 9;
    desk.query.Open();
    checkCount(desk.query.RecordCount(), n, "Q_Cadastro");
    const std::string at = ", " + engine.name + ", " + rows(n) + " rows";

    // Refresh of the open result, against opening it anew: one of each per round, so that
    // other load on the machine weighs on both alike.
    const int rounds = std::max(1, reps / 2);
    std::vector<double> opens;
    std::vector<double> refreshes;
    for (int round = 0; round < rounds; ++round) {
        // Closing before each timed Open makes it a full open, and the Refresh right after works
        // on the result that Open just produced.
        desk.query.Close();
        opens.push_back(measure::seconds([&] { desk.query.Open(); }));
        refreshes.push_back(measure::seconds([&] { desk.query.Refresh(); }));
    }
    const double open = measure::median(opens);
    const double refresh = measure::median(refreshes);
    figure("Refresh" + at, refresh, ms(refresh), "Open of the same result", open, ms(open));
    // Only the largest size is held to a limit: Refresh must take no longer than Open, a ratio of
    // at most 1.0.
    if (largest)
        target("Refresh of an unchanged result, " + engine.name + " " + rows(n) + " rows / Open",
               refresh / open, 1.0, "x");

    // Post of an edited row (the middle one) and of a new row.
    desk.query.First();
    // From First, MoveBy(n / 2) lands on the middle row; for example, row 50,001 of 100,000.
    desk.query.MoveBy(n / 2);
    const QString original = desk.cidade->AsString();
    int edits = 0;
    const double postEdit = measure::medianSeconds(
        options.smoke ? 2 : 21,
        [&] {
            desk.query.Edit();
            // The city alternates between two names, so each Post writes a value that differs from
            // the one stored.
            desk.cidade->setAsString(++edits % 2 ? QStringLiteral("CAMPINAS") : QStringLiteral("SÃO PAULO"));
        },
        [&] { desk.query.Post(); });
    // Puts back the city read before the edits, so the row ends as it started.
    desk.query.Edit();
    desk.cidade->setAsString(original);
    desk.query.Post();
    int added = 0;
    const double postNew = measure::medianSeconds(
        options.smoke ? 2 : 21,
        [&] {
            desk.query.Append();
            // Each new id is n + 1000 plus a running count, so the appended rows never share an id
            // with one another.
            desk.id->setAsInteger(n + 1000 + ++added);
            desk.codigo->setAsInteger(4321);
            desk.cidade->setAsString(QStringLiteral("FLORIANÓPOLIS"));
            desk.aeroporto->setAsString(QStringLiteral("HERCÍLIO LUZ"));
            desk.quantidade->setAsInteger(12);
        },
        [&] { desk.query.Post(); });
    // added counts every prepared Append, and each pass deletes the current last row once.
    for (int i = 0; i < added; ++i) {
        desk.query.Last();
        desk.query.Delete();
    }
    say("  Post of an edited row" + at + ": " + ms(postEdit) + "; of a new row: " + ms(postNew));
    tableRow("| Post of an edited row" + at + " | " + ms(postEdit) + " | | |");
    tableRow("| Post of a new row" + at + " | " + ms(postNew) + " | | |");
}
} // namespace bench
