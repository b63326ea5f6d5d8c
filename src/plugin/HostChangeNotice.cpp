/*
 * Rate-limits a callback: the running timer marks an open interval, and one flag folds requests
 * made meanwhile together.
 */
#include "plugin/HostChangeNotice.h"

namespace zarpo
{
HostChangeNotice::HostChangeNotice (std::function<void()> notify) : notifyHost (std::move (notify)) {}

HostChangeNotice::~HostChangeNotice()
{
    stopTimer();
}

void HostChangeNotice::request()
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (isTimerRunning())
    {
        waiting = true;
        return;
    }
    notifyHost();
    startTimer (intervalMs);
}

void HostChangeNotice::timerCallback()
{
    if (! waiting)
    {
        stopTimer();
        return;
    }
    // The interval starts again with this notice.
    waiting = false;
    // The flag is already down, so a request from inside this call waits another interval.
    notifyHost();
}
} // namespace zarpo
