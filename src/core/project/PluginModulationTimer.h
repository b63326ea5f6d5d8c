#pragma once

#include <juce_events/juce_events.h>

#include <functional>

namespace zarpo
{
/** The 60 Hz writer of modulated values into hosted plug-in parameters, ticking only while it has
    work: from a wake (playback starts, the routes change) until a pass finds `hasWork` false. That
    pass still writes, so what a stop or a removed route left behind reaches the plug-in. [msg] */
class PluginModulationTimer : private juce::Timer
{
public:
    static constexpr int rateHz = 60;

    /** apply: one pass of the writer. hasWork: whether the next pass has something to do. */
    PluginModulationTimer (std::function<void()> apply, std::function<bool()> hasWork);
    ~PluginModulationTimer() override;

    /** Work began: ticks from now on, unless paused. */
    void wake();
    /** While paused it never ticks; resuming wakes it. */
    void setPaused (bool shouldPause);
    bool isPaused() const noexcept { return paused; }
    bool isTicking() const noexcept { return isTimerRunning(); }

private:
    void timerCallback() override;

    std::function<void()> applyPass;
    std::function<bool()> workLeft;
    bool paused = false;
};
} // namespace zarpo
