#pragma once

#include <atomic>

#include <juce_core/juce_core.h>

namespace zarpo::engine
{
class AbletonLink;

/** Where a host's play head stood at the start of its last process call. */
struct HostPosition
{
    double bpm = 0.0;
    double seconds = 0.0;
    double quarterNotes = 0.0;
    bool playing = false;
    bool valid = false;
};

/** What clocks outside an edit tell its blocks: the host's play head in the plug-in builds and the
    Link phase check in the standalone program. One per edit; every member is lock-free. */
class ExternalTimeSync
{
public:
    /** At the start of every engine block. A host position that this block has not seen yet sets
        the block's start; while a host position is valid it decides whether the edit plays. Then
        the Link glue checks its phase. [audio] */
    void beginBlock (double& blockStartSeconds, bool& playing) noexcept;

    /** The host's position for the next engine block; an invalid one ends the override. [audio: host] */
    void setHostPosition (const HostPosition&) noexcept;
    void clearHostPosition() noexcept { setHostPosition ({}); }
    /** The last position set, invalid when none. [any: retries while a write is under way] */
    HostPosition getHostPosition() const noexcept;
    /** The host's tempo while its position is valid, else 0. [any] */
    double getHostBpm() const noexcept;

    /** The Link glue whose phase is checked at each block; null for none. The glue must outlive
        the edit's playback context. [msg] */
    void setLinkPhaseCheck (AbletonLink* link) noexcept { linkPhaseCheck.store (link); }

private:
    // shared: the host thread writes, any thread reads (a sequence lock over atomic fields)
    std::atomic<juce::uint32> sequence { 0 };
    std::atomic<double> bpm { 0.0 }, seconds { 0.0 }, quarterNotes { 0.0 };
    std::atomic<bool> playing { false }, valid { false };
    // audio only
    juce::uint32 lastAppliedSequence = 0;
    // shared: msg writes, audio reads
    std::atomic<AbletonLink*> linkPhaseCheck { nullptr };
};
} // namespace zarpo::engine
