#include "engine/ExternalTimeSync.h"

#include "engine/AbletonLink.h"

namespace zarpo::engine
{
// Real-time: [audio] -----------------------------------------------------------------------------
void ExternalTimeSync::setHostPosition (const HostPosition& position) noexcept
{
    // One writer: odd while the fields change, even once they are whole again.
    const auto start = sequence.load (std::memory_order_relaxed);
    sequence.store (start + 1, std::memory_order_relaxed);
    std::atomic_thread_fence (std::memory_order_release);
    bpm.store (position.bpm, std::memory_order_relaxed);
    seconds.store (position.seconds, std::memory_order_relaxed);
    quarterNotes.store (position.quarterNotes, std::memory_order_relaxed);
    playing.store (position.playing, std::memory_order_relaxed);
    valid.store (position.valid, std::memory_order_relaxed);
    sequence.store (start + 2, std::memory_order_release);
}

HostPosition ExternalTimeSync::getHostPosition() const noexcept
{
    for (;;)
    {
        const auto before = sequence.load (std::memory_order_acquire);
        HostPosition p;
        p.bpm = bpm.load (std::memory_order_relaxed);
        p.seconds = seconds.load (std::memory_order_relaxed);
        p.quarterNotes = quarterNotes.load (std::memory_order_relaxed);
        p.playing = playing.load (std::memory_order_relaxed);
        p.valid = valid.load (std::memory_order_relaxed);
        std::atomic_thread_fence (std::memory_order_acquire);
        if ((before & 1u) == 0 && sequence.load (std::memory_order_relaxed) == before)
            return p;
    }
}

double ExternalTimeSync::getHostBpm() const noexcept
{
    const auto p = getHostPosition();
    return p.valid ? p.bpm : 0.0;
}

void ExternalTimeSync::beginBlock (double& blockStartSeconds, bool& isPlaying) noexcept
{
    const auto seen = sequence.load (std::memory_order_acquire);
    if (seen != lastAppliedSequence)
    {
        const auto host = getHostPosition();
        lastAppliedSequence = seen;
        // Only the first engine block after a host call starts where the host stands; the blocks
        // after it within the same call advance on their own, so clips never repeat audio.
        if (host.valid)
            blockStartSeconds = host.seconds;
    }
    const auto host = getHostPosition();
    if (host.valid)
        isPlaying = host.playing;

    if (auto* link = linkPhaseCheck.load())
        link->checkPhase (blockStartSeconds, isPlaying);
}
} // namespace zarpo::engine
