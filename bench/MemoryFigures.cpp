/*
 * Measures resident memory per row of one Open by starting cadastro_open_memory from the
 * application's own folder. It passes the engine, the reader, n and the source, and starts one new
 * process per sample. From each child's notes the row count is checked against n and the resident
 * growth is divided by n. The median across the processes is returned.
 */
#include "MemoryFigures.h"

#include "ChildProcess.h"
#include "Connections.h"
#include "Measure.h"

#include <QCoreApplication>
#include <stdexcept>
#include <vector>

namespace bench
{

namespace
{

const char *engineArgument(OpenEngine engine)
{
    return engine == OpenEngine::Sqlite ? "sqlite" : "postgres";
}

const char *readerArgument(OpenReader reader)
{
    switch (reader) {
    case OpenReader::Program:
        return "program";
    case OpenReader::RawDriver:
        return "raw";
    case OpenReader::QueryModel:
        break;
    }
    return "model";
}

// Throws unless the child exited with status 0 and reported the note, so a failed child never adds
// a sample.
long long note(const ChildRun &run, const std::string &name)
{
    const auto found = run.notes.find(name);
    if (found == run.notes.end() || run.exitStatus != 0)
        throw std::runtime_error("cadastro_open_memory did not report " + name);
    return found->second;
}

} // namespace

double openBytesPerRow(OpenEngine engine, OpenReader reader, const QString &source, int n, int processes)
{
    const QString probe = QCoreApplication::applicationDirPath() + QStringLiteral("/cadastro_open_memory");
    const QStringList arguments{QLatin1String(engineArgument(engine)), QLatin1String(readerArgument(reader)),
                                QString::number(n), source};
    std::vector<double> perRow;
    for (int i = 0; i < processes; ++i) {
        const ChildRun run = runChild(probe, arguments, {});
        checkCount(static_cast<int>(note(run, "bench-rows")), n, readerArgument(reader));
        perRow.push_back(static_cast<double>(note(run, "bench-resident-growth")) / n);
    }
    return measure::median(perRow);
}

} // namespace bench
