/*
 * Holds one process-wide wait observer; installing one returns the previous observer.
 */
#include "CommandWait.h"

#include <utility>

namespace
{

CommandWaitObserver *installed = nullptr;

} // namespace

CommandWaitObserver *setCommandWaitObserver(CommandWaitObserver *observer)
{
    return std::exchange(installed, observer);
}

CommandWaitObserver *commandWaitObserver()
{
    return installed;
}
