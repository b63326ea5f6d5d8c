#pragma once

#include <juce_events/juce_events.h>

#include <functional>

namespace zarpo
{
/** The millisecond clock and delayed calls of the user interface, which tests step by hand. [msg] */
class UiTime
{
public:
    /** What stands in for the system's clock and timers while installed. */
    class Source
    {
    public:
        virtual ~Source() = default;
        virtual double getMillisecondCounterHiRes() = 0;
        virtual void callAfterDelay (int milliseconds, std::function<void()> call) = 0;
    };

    static juce::uint32 getMillisecondCounter();
    static double getMillisecondCounterHiRes();
    /** Runs the call on the message thread after the delay (juce::Timer::callAfterDelay). */
    static void callAfterDelay (int milliseconds, std::function<void()> call);

    /** Installs a source (null: the system's clock again); the caller keeps it alive meanwhile. */
    static void setSource (Source* source) noexcept;
};
} // namespace zarpo
