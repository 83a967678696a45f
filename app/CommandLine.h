#pragma once
// The program's command line, read before any window or database is touched: --help and
// --version are answered on the spot, anything else that is not one of Qt's own GUI
// options (-platform, -style...) is refused. Qt's options stay in argv for the
// application object, which reads them itself.

#include <QString>

class TCommandLine
{
public:
    // The exit status of a wrong command line (an unknown option, an argument).
    static constexpr int UsageError = 2;

    // Reads the arguments; with none (the usual start) nothing is parsed at all.
    TCommandLine(int argc, char **argv);

    // True when the program goes on to its window: no arguments, or Qt's options only.
    bool RunsProgram() const { return m_request == Request::Run; }
    // Answers a command line that does not run the program: prints the help or the
    // version on standard output, or the error on standard error, and returns the exit
    // status (0, or UsageError).
    int Answer() const;

private:
    enum class Request { Run, Help, Version, Error };

    void parse(int argc, char **argv);

    Request m_request = Request::Run;
    QString m_error;
};
