#pragma once

#include <functional>

#include "core/PolyrhythmClock.h"
#include "engine/Engine.h"

namespace zarpo::testing
{
/** An engine behaviour that opens no device and adds no system device types. */
struct HeadlessBehaviour : engine::EngineBehaviour
{
    bool autoInitialiseDeviceManager() override { return false; }
    bool addSystemAudioIODeviceTypes() override { return false; }
};

/** A clock environment the test drives by hand (advanceManually): time stands still, nothing is
    posted to the message thread and no timer thread starts. */
inline PolyrhythmClock::Environment handDrivenClock()
{
    PolyrhythmClock::Environment env;
    env.nowMs = [] { return 0.0; };
    env.postToMessageThread = [] (std::function<void()>) {};
    env.startTimerThread = [] (int) {};
    env.stopTimerThread = [] {};
    return env;
}
} // namespace zarpo::testing
