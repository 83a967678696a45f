/*
 * Times the program's start-up and its quit, each run in a child process. It writes the sample
 * database into the work folder, then runs the probe and the minimal window, without and with a
 * label, 21 times each in turn, taking each child's first-paint mark against the start time
 * runChild records. Then it times quitting at the largest size with the register loaded and
 * without, 5 times each. Children draw offscreen and use the work folder for settings and runtime
 * files, and their medians feed figures and two ratio and difference targets.
 */
#include "StartupFigures.h"

#include "ChildProcess.h"
#include "DataGenerator.h"
#include "Measure.h"
#include "Report.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <stdexcept>

namespace bench
{

namespace
{

std::vector<std::pair<std::string, std::string>> childEnvironment(const QString &sqliteFile,
                                                                  const QString &configDir)
{
    return {{"QT_QPA_PLATFORM", "offscreen"},
            {"CADASTRO_BACKEND", "sqlite"},
            {"CADASTRO_SQLITE_FILE", QFile::encodeName(sqliteFile).toStdString()},
            {"XDG_CONFIG_HOME", QFile::encodeName(configDir).toStdString()},
            {"XDG_RUNTIME_DIR", QFile::encodeName(configDir).toStdString()}};
}

// A child that exited non-zero or printed no such line counts as not reporting; the value is the
// noted mark in nanoseconds.
long long note(const ChildRun &run, const std::string &name)
{
    const auto found = run.notes.find(name);
    if (found == run.notes.end() || run.exitStatus != 0)
        throw std::runtime_error("a helper program did not report " + name);
    return found->second;
}
} // namespace

void startupFigures(const Options &options, int large, const QString &workDir)
{
    const QString binDir = QCoreApplication::applicationDirPath();
    const QString probe = binDir + QStringLiteral("/cadastro_startup_probe");
    const QString minimal = binDir + QStringLiteral("/cadastro_minimal_window");
    const QString samples = QDir(workDir).filePath(QStringLiteral("samples.sqlite"));
    benchdata::writeSqliteSamples(samples);
    const auto sampleEnv = childEnvironment(samples, workDir);

    const auto firstPaint = [&](const QString &program, const QStringList &arguments) {
        const ChildRun run = runChild(program, arguments, sampleEnv);
        // A child started at 1,000,000,000 ns that noted its paint at 1,180,000,000 ns gives 0.18
        // s.
        return static_cast<double>(note(run, "bench-first-paint") - run.startedNs) / 1e9;
    };
    std::vector<double> program, yardstick, withLabel;
    const int reps = options.smoke ? 1 : 21;
    // The three programs alternate within each repetition, so a slow moment on the machine falls
    // on all of them alike.
    for (int rep = 0; rep < reps; ++rep) {
        program.push_back(firstPaint(probe, {}));
        yardstick.push_back(firstPaint(minimal, {}));
        withLabel.push_back(firstPaint(minimal, {QStringLiteral("--label")}));
    }
    const double start = measure::median(program);
    const double minimalStart = measure::median(yardstick);
    const double labelStart = measure::median(withLabel);
    figure("Start-up to first paint (sample database)", start, ms(start), "minimal Qt window", minimalStart,
           ms(minimalStart));
    // What drawing any text at all costs a window's start, and the program against that:
    // the target, since a form of labels and boxes cannot start without drawing text.
    figure("Minimal Qt window with one text label", labelStart, ms(labelStart), "minimal Qt window",
           minimalStart, ms(minimalStart));
    figure("Start-up to first paint (sample database)", start, ms(start),
           "minimal Qt window with one text label", labelStart, ms(labelStart));
    // Label window 0.20 s and program 0.22 s give 1.1, within 1.15.
    target("Start-up / minimal Qt window with one text label", start / labelStart, 1.15, "x");

    const QString largeFile = QDir(options.dataDir).filePath(benchdata::sqliteFileName(large));
    const auto largeEnv = childEnvironment(largeFile, workDir);
    std::vector<double> loaded, empty;
    for (int rep = 0; rep < (options.smoke ? 1 : 5); ++rep) {
        const ChildRun withRows = runChild(probe, {QStringLiteral("--load")}, largeEnv);
        // From the quit mark, noted just before the form closes, to the child's end; with --load
        // the register was opened first, so this less the run without shows what the loaded rows
        // add.
        loaded.push_back(static_cast<double>(withRows.endedNs - note(withRows, "bench-quit")) / 1e9);
        const ChildRun without = runChild(probe, {}, largeEnv);
        empty.push_back(static_cast<double>(without.endedNs - note(without, "bench-quit")) / 1e9);
    }
    const double quitLoaded = measure::median(loaded);
    const double quitEmpty = measure::median(empty);
    figure("Quit with " + rows(large) + " rows loaded", quitLoaded, ms(quitLoaded), "quit with none",
           quitEmpty, ms(quitEmpty));
    // The difference goes to the target in milliseconds, against 100.
    target("Quit with " + rows(large) + " rows loaded minus quit with none", (quitLoaded - quitEmpty) * 1000,
           100, " ms");
}

} // namespace bench
