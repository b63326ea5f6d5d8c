#include "core/project/PluginModulationTimer.h"

namespace zarpo
{
PluginModulationTimer::PluginModulationTimer (std::function<void()> apply, std::function<bool()> hasWork)
    : applyPass (std::move (apply)), workLeft (std::move (hasWork))
{
}

PluginModulationTimer::~PluginModulationTimer() { stopTimer(); }

void PluginModulationTimer::wake()
{
    if (! paused && ! isTimerRunning())
        startTimerHz (rateHz);
}

void PluginModulationTimer::setPaused (bool shouldPause)
{
    paused = shouldPause;
    if (paused)
        stopTimer();
    else
        wake();
}

void PluginModulationTimer::timerCallback()
{
    applyPass();
    // The pass that finds nothing left is itself the last one: it wrote what the stop or the
    // route change left behind.
    if (! workLeft())
        stopTimer();
}
} // namespace zarpo
