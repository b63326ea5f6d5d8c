#include "ui/common/UiFrameClock.h"

#include "core/AnimationWake.h"

#include <algorithm>
#include <limits>

namespace zarpo
{
UiFrameClock& UiFrameClock::getInstance()
{
    static UiFrameClock clock;
    return clock;
}

UiFrameClock::UiFrameClock()
{
    AnimationWake::setHandler ([] { getInstance().wake(); });
}

int UiFrameClock::clampRate (int rateHz) noexcept { return juce::jlimit (1, tickRateHz, rateHz); }

void UiFrameClock::addListener (Listener* listener, int rateHz)
{
    if (listener == nullptr)
        return;
    std::erase_if (entries, [listener] (const Entry& e) { return e.listener == listener; });
    entries.push_back ({ listener, clampRate (rateHz), 0 });
    ++changes;
    wakeTicksLeft = wakeTicks;
    if (walking.capacity() < entries.capacity())
        walking.reserve (entries.capacity()); // safe during a tick too: the walk goes by index
    refreshTimerState();
}

void UiFrameClock::removeListener (Listener* listener)
{
    if (std::erase_if (entries, [listener] (const Entry& e) { return e.listener == listener; }) > 0)
        ++changes;
    if (entries.empty())
        stopTimer();
}

void UiFrameClock::setListenerRate (Listener* listener, int rateHz)
{
    if (listener == nullptr)
        return;
    const auto found = std::find_if (entries.begin(), entries.end(), [listener] (const Entry& e) { return e.listener == listener; });
    if (found == entries.end())
    {
        addListener (listener, rateHz);
        return;
    }
    found->rateHz = clampRate (rateHz);
    found->counter = 0;
    refreshTimerState();
}

void UiFrameClock::wake()
{
    wakeTicksLeft = wakeTicks;
    refreshTimerState();
}

bool UiFrameClock::anyAnimating() const noexcept
{
    return std::any_of (entries.begin(), entries.end(), [] (const Entry& e) { return e.listener != nullptr && e.listener->isUiFrameVisible() && e.listener->isUiFrameAnimating(); });
}

void UiFrameClock::refreshTimerState()
{
    if (entries.empty())
        stopTimer();
    else if (! isTimerRunning())
        startTimerHz (tickRateHz);
}

// Real-time: [msg] frame tick, allocates nothing --------------------------------
void UiFrameClock::tick() noexcept
{
    if (ticking)
        return;
    ticking = true;

    // Walked from a copy: a listener that adds, removes or re-rates listeners from its tick
    // leaves the walk intact, and entries removed meanwhile are skipped. The copy has the
    // list's capacity, so filling it allocates nothing.
    const auto startedAt = changes;
    walking.clear();
    jassert (walking.capacity() >= entries.size());
    for (const auto& e : entries)
        walking.push_back (e.listener);

    for (size_t i = 0; i < walking.size(); ++i)
    {
        Entry* entry = nullptr;
        if (changes == startedAt)
            entry = &entries[i];
        else
            for (auto& e : entries)
                if (e.listener == walking[i])
                    entry = &e;
        if (entry == nullptr)
            continue; // removed during this tick

        const int divider = std::max (1, tickRateHz / std::max (1, entry->rateHz));
        const int seen = entry->counter;
        // Keeps the counter's remainder by the divider when it would overflow.
        entry->counter = seen == std::numeric_limits<int>::max() ? seen % divider + 1 : seen + 1;
        if (seen % divider == 0 && entry->listener != nullptr && entry->listener->isUiFrameVisible())
            entry->listener->uiFrameTick();
    }
    walking.clear();
    ticking = false;

    if (wakeTicksLeft > 0)
        --wakeTicksLeft;
    else if (! anyAnimating())
        stopTimer();
}
} // namespace zarpo
