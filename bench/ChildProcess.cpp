/*
 * Starts a helper program with posix_spawn, with its standard output sent through a pipe. It reads
 * that output to the end, waits for the exit and parses the 'bench-' lines into ChildRun::notes.
 * The child gets this process's environment with any overridden names replaced. startedNs to
 * endedNs spans the spawn, the whole run and the reading of the output.
 */
#include "ChildProcess.h"

#include "Measure.h"

#include <QFile>
#include <cstring>
#include <spawn.h>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace
{

// Entries are matched on the text before the first '='. An overridden name is dropped from the
// inherited list and the override is appended at the end, so with PATH in both, only the
// override's PATH remains.
std::vector<std::string> mergedEnvironment(const std::vector<std::pair<std::string, std::string>> &overrides)
{
    std::vector<std::string> merged;
    for (char **entry = environ; *entry; ++entry) {
        const std::string text = *entry;
        const std::string name = text.substr(0, text.find('='));
        bool replaced = false;
        for (const auto &[overrideName, value] : overrides)
            replaced = replaced || overrideName == name;
        if (!replaced)
            merged.push_back(text);
    }
    for (const auto &[name, value] : overrides)
        merged.push_back(name + '=' + value);
    return merged;
}

// The pointers point into `texts`, which must outlive the result and stay unchanged. The closing
// null marks where argv and envp end for posix_spawn.
std::vector<char *> pointers(std::vector<std::string> &texts)
{
    std::vector<char *> result;
    for (std::string &text : texts)
        result.push_back(text.data());
    result.push_back(nullptr);
    return result;
}

// Only lines starting with 'bench-' count. The name is the text before the first blank and the
// value is read by std::stoll, which throws on a non-number. 'bench-first-paint 120' stores 120,
// and a name seen twice keeps its last value.
void parseNotes(const std::string &output, ChildRun &run)
{
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.rfind("bench-", 0) != 0)
            continue;
        const auto blank = line.find(' ');
        if (blank != std::string::npos)
            run.notes[line.substr(0, blank)] = std::stoll(line.substr(blank + 1));
    }
}

} // namespace

ChildRun runChild(const QString &program, const QStringList &arguments,
                  const std::vector<std::pair<std::string, std::string>> &environment)
{
    std::vector<std::string> argumentTexts{QFile::encodeName(program).toStdString()};
    for (const QString &argument : arguments)
        argumentTexts.push_back(argument.toStdString());
    std::vector<std::string> environmentTexts = mergedEnvironment(environment);
    std::vector<char *> argv = pointers(argumentTexts);
    std::vector<char *> envp = pointers(environmentTexts);

    int output[2];
    if (pipe(output) != 0)
        throw std::runtime_error("cannot make a pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // In the child, fd 1 becomes the pipe's write end, and both original pipe descriptors are
    // closed there.
    posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, output[0]);
    posix_spawn_file_actions_addclose(&actions, output[1]);

    ChildRun run;
    pid_t pid = 0;
    run.startedNs = measure::nowNs();
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // The parent's write end is closed before reading, so that read sees end-of-file once the
    // child's copies are closed.
    close(output[1]);
    if (spawned != 0) {
        close(output[0]);
        throw std::runtime_error("cannot start " + argumentTexts[0] + ": " + std::strerror(spawned));
    }
    std::string text;
    char buffer[4096];
    ssize_t got = 0;
    // Output is read to the end before waitpid, so a child that writes more than the pipe holds is
    // not left blocked while its parent waits.
    while ((got = read(output[0], buffer, sizeof buffer)) > 0)
        text.append(buffer, static_cast<std::size_t>(got));
    close(output[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    run.endedNs = measure::nowNs();
    if (!WIFEXITED(status))
        throw std::runtime_error(argumentTexts[0] + " did not end normally");
    run.exitStatus = WEXITSTATUS(status);
    parseNotes(text, run);
    return run;
}
