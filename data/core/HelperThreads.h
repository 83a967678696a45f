#pragma once
// Threads that may outlive what started them: a connection's worker given up on, a cancel
// request waiting on a frozen server. None may touch the program's state (Qt's, the
// translator, static objects) once the program has ended.
//
// Such a thread is enrolled for as long as it may come back (HelperEnrolment), and calls
// parkIfProgramEnded() each time it comes back from a wait that may have outlasted the
// program, before it touches anything shared. When the program ends (programEnds(): the
// program's main, the end of QCoreApplication, the process's exit, whichever comes first)
// the process is marked as ending and waits at most helperExitWait for the enrolled threads
// that are about to finish. A thread that comes back after the mark parks for good,
// touching nothing; the process's exit ends it.

#include <chrono>

inline constexpr std::chrono::milliseconds helperExitWait{500};

class HelperEnrolment
{
public:
    // Any thread. The first enrolment has programEnds() called at QCoreApplication's end
    // and at the process's exit.
    HelperEnrolment();
    ~HelperEnrolment();
    HelperEnrolment(const HelperEnrolment &) = delete;
    HelperEnrolment &operator=(const HelperEnrolment &) = delete;

    // The enrolled thread: returns at once while the program goes on; never returns once
    // the program has ended.
    void parkIfProgramEnded() const noexcept;
};

// Marks the program as ending, then waits until no enrolled thread is left running, at
// most helperExitWait. Any thread; the later calls return at once.
void programEnds() noexcept;
