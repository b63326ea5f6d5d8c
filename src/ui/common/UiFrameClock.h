#pragma once

#include <juce_events/juce_events.h>

#include <cstdint>
#include <vector>

namespace zarpo
{
/** The one 60 Hz tick that drives every animation of the user interface, divided per listener. [msg] */
class UiFrameClock : private juce::Timer
{
public:
    /** Something that animates; it removes itself from the clock before it is destroyed. */
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void uiFrameTick() = 0;
        /** Asked before each due tick; an invisible listener is skipped, its counter still advances. */
        virtual bool isUiFrameVisible() const { return true; }
    };

    struct Entry
    {
        Listener* listener = nullptr;
        int rateHz = 60;  // 1..60
        int counter = 0;  // ticks seen since added or re-rated
    };

    static constexpr int tickRateHz = 60;

    static UiFrameClock& getInstance();

    /** Appends the listener at the rate (clamped to 1..60 Hz), replacing an earlier entry of it,
        and starts the timer when stopped. Null does nothing. Allocates when the list grows. */
    void addListener (Listener* listener, int rateHz);
    /** Removes every entry of the listener, then stops the timer when none is left. */
    void removeListener (Listener* listener);
    /** Re-rates a registered listener in place with its counter reset (so it fires on the next
        tick); adds an unregistered one as addListener does. */
    void setListenerRate (Listener* listener, int rateHz);

    bool isRunning() const noexcept { return isTimerRunning(); }
    const std::vector<Entry>& getEntries() const noexcept { return entries; }

    /** One tick, as the timer runs it; for tests, which step the clock by hand. Allocates nothing. */
    void tickForTesting() noexcept { tick(); }

private:
    UiFrameClock() = default;

    void timerCallback() override { tick(); }
    void tick() noexcept;
    void refreshTimerState();
    static int clampRate (int rateHz) noexcept;

    std::vector<Entry> entries;
    // The listeners as a tick began, walked so that a listener may change the list from its tick;
    // its capacity follows the list's, so a tick never allocates.
    std::vector<Listener*> walking;
    std::uint64_t changes = 0; // counts every change of the list
    bool ticking = false;
};
} // namespace zarpo
