#include "core/SceneTimeline.h"

#include <algorithm>
#include <cmath>

namespace zarpo
{
std::uint64_t SceneTimeline::pack (int index, double crossfadeBeats) noexcept
{
    // The index in the low byte, the length in 1/65536 beats above it; 0 for none, negative or NaN.
    const auto units = crossfadeBeats > 0.0 ? (std::uint64_t) std::min (crossfadeBeats * 65536.0, 1.0e15) : 0;
    return (units << 8) | (std::uint64_t) (index & 0xff);
}

bool SceneTimeline::takeAsked (int& index, double& crossfadeBeats) noexcept
{
    const auto word = asked.exchange (none);
    if (word == none)
        return false;
    index = indexOf (word);
    crossfadeBeats = beatsOf (word);
    return true;
}

//==============================================================================
// Real-time: [clock] -------------------------------------------------------
void SceneTimeline::step (double beat, int beatsPerBar, double stepBeats) noexcept
{
    const auto barBeats = (double) std::max (1, beatsPerBar);

    // A recall asked for earlier in this very step (a song section starting here) is judged by
    // this step's bar line, so it is taken at the bar it was asked for.
    if (const auto word = asked.exchange (none); word != none)
    {
        if (beatsOf (word) > 0.0)
        {
            pending.store (word);
        }
        else
        {
            // As on the message thread, a recall that applies at once ends the one waiting.
            pending.store (none);
            publish (word, beat, false);
        }
    }

    if (lastStepBeat >= 0.0 && std::floor (beat / barBeats) > std::floor (lastStepBeat / barBeats))
        if (const auto word = pending.exchange (none); word != none)
            publish (word, beat, true);

    lastStepBeat = beat;
    elapsedBeats.store (elapsedBeats.load (std::memory_order_relaxed) + std::max (0.0, stepBeats),
                        std::memory_order_release);
}

void SceneTimeline::publish (std::uint64_t word, double beat, bool atBarLine) noexcept
{
    const auto n = written.load (std::memory_order_relaxed);
    auto& slot = slots[(size_t) (n % capacity)];
    slot.word.store (word, std::memory_order_relaxed);
    slot.beat.store (beat, std::memory_order_relaxed);
    slot.fadeStartBeats.store (elapsedBeats.load (std::memory_order_relaxed), std::memory_order_relaxed);
    slot.atBarLine.store (atBarLine, std::memory_order_relaxed);
    written.store (n + 1, std::memory_order_release);
}

//==============================================================================
bool SceneTimeline::takeChange (Change& change) noexcept
{
    for (;;)
    {
        const auto available = written.load (std::memory_order_acquire);
        if (read == available)
            return false;
        // The slot of the change `capacity` places back may already be in rewriting.
        constexpr auto safeLag = (std::uint64_t) capacity - 1;
        read = std::max (read, available > safeLag ? available - safeLag : 0);

        const auto& slot = slots[(size_t) (read % capacity)];
        const auto word = slot.word.load (std::memory_order_relaxed);
        change.index = indexOf (word);
        change.crossfadeBeats = beatsOf (word);
        change.beat = slot.beat.load (std::memory_order_relaxed);
        change.fadeStartBeats = slot.fadeStartBeats.load (std::memory_order_relaxed);
        change.atBarLine = slot.atBarLine.load (std::memory_order_relaxed);

        // The slot may have been written again while it was read: then it is skipped.
        std::atomic_thread_fence (std::memory_order_acquire);
        const auto after = written.load (std::memory_order_relaxed);
        if (after - read++ <= safeLag)
            return true;
    }
}

void SceneTimeline::returnUnreadChanges() noexcept
{
    Change change, lastAtBarLine;
    while (takeChange (change))
        if (change.atBarLine)
            lastAtBarLine = change;

    if (lastAtBarLine.index >= 0 && pending.load() == none)
        setPending (lastAtBarLine.index, lastAtBarLine.crossfadeBeats);
}

void SceneTimeline::restart() noexcept
{
    Change change;
    while (takeChange (change)) {}
    pending.store (none);
    asked.store (none);
    lastStepBeat = -1.0;
}
} // namespace zarpo
