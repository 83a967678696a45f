#include "HelperThreads.h"

#include <QCoreApplication>
#include <QThread>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <unistd.h>

namespace
{

struct Helpers {
    std::mutex mutex;
    std::condition_variable changed;
    int running = 0; // enrolled and not parked
    bool ending = false;
};

// Never destroyed: threads that park, and the process's exit, use it to the very end.
Helpers &helpers()
{
    static Helpers *const all = new Helpers;
    return *all;
}

void endWithTheApplication()
{
    qAddPostRoutine([] { programEnds(); });
}

void endWithTheProgram()
{
    static std::once_flag once;
    std::call_once(once, [] {
        std::atexit([] { programEnds(); });
        QCoreApplication *app = QCoreApplication::instance();
        if (!app)
            return;
        // Qt's list of post routines belongs to the application's thread.
        if (app->thread() == QThread::currentThread())
            endWithTheApplication();
        else
            QMetaObject::invokeMethod(app, &endWithTheApplication, Qt::QueuedConnection);
    });
}

} // namespace

HelperEnrolment::HelperEnrolment()
{
    endWithTheProgram();
    Helpers &all = helpers();
    const std::lock_guard lock(all.mutex);
    ++all.running;
}

HelperEnrolment::~HelperEnrolment()
{
    Helpers &all = helpers();
    const std::lock_guard lock(all.mutex);
    --all.running;
    all.changed.notify_all();
}

void HelperEnrolment::parkIfProgramEnded() const noexcept
{
    Helpers &all = helpers();
    {
        const std::lock_guard lock(all.mutex);
        if (!all.ending)
            return;
        --all.running;
        all.changed.notify_all();
    }
    for (;;)
        ::pause(); // until the process's exit ends this thread
}

void programEnds() noexcept
{
    Helpers &all = helpers();
    std::unique_lock lock(all.mutex);
    if (all.ending)
        return;
    all.ending = true;
    all.changed.wait_for(lock, helperExitWait, [&all] { return all.running == 0; });
}
