#pragma once

#include <juce_events/juce_events.h>

#include <cstdint>
#include <vector>

namespace zarpo
{
/** The one 60 Hz tick that drives every animation of the user interface, divided per listener.
    It ticks only while something on screen moves: once no showing listener animates it stops,
    and wake() (playback starting, a fade starting, the user's hand) starts it again. [msg] */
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
        /** Asked after each tick: once no showing listener has anything moving, the clock stops until
            wake() or a new listener starts it again. */
        virtual bool isUiFrameAnimating() const { return true; }
    };

    struct Entry
    {
        Listener* listener = nullptr;
        int rateHz = 60;  // 1..60
        int counter = 0;  // ticks seen since added or re-rated
    };

    static constexpr int tickRateHz = 60;
    static constexpr int wakeTicks = 30;

    static UiFrameClock& getInstance();

    /** Appends the listener at the rate (clamped to 1..60 Hz), replacing an earlier entry of it,
        and starts the timer when stopped. Null does nothing. Allocates when the list grows. */
    void addListener (Listener* listener, int rateHz);
    /** Removes every entry of the listener, then stops the timer when none is left. */
    void removeListener (Listener* listener);
    /** Re-rates a registered listener in place with its counter reset (so it fires on the next
        tick); adds an unregistered one as addListener does. */
    void setListenerRate (Listener* listener, int rateHz);

    /** Starts a stopped clock (when listeners exist) and keeps it ticking for at least
        wakeTicks ticks, so listeners that follow state by polling see what just changed. Called
        when something begins to move: playback starts, a fade starts, the user acts. */
    void wake();

    bool isRunning() const noexcept { return isTimerRunning(); }
    const std::vector<Entry>& getEntries() const noexcept { return entries; }

    /** One tick, as the timer runs it; for tests, which step the clock by hand. Allocates nothing. */
    void tickForTesting() noexcept { tick(); }

private:
    UiFrameClock();

    void timerCallback() override { tick(); }
    void tick() noexcept;
    void refreshTimerState();
    static int clampRate (int rateHz) noexcept;
    bool anyAnimating() const noexcept;

    std::vector<Entry> entries;
    // The listeners as a tick began, walked so that a listener may change the list from its tick;
    // its capacity follows the list's, so a tick never allocates.
    std::vector<Listener*> walking;
    std::uint64_t changes = 0; // counts every change of the list
    bool ticking = false;
    int wakeTicksLeft = 0;
};
} // namespace zarpo
