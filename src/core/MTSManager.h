#pragma once

#include <array>
#include <atomic>

namespace zarpo
{
/** How the program takes part in MTS-ESP microtuning. */
enum class MTSMode
{
    Off,
    Client,
    Master
};

/** The process-wide microtuning state that built-in instruments read per note.

    The mode and the per-note tables are atomics: written on the message thread (by the tuning
    service, or a test), read on the clock thread without locks or allocation. While the mode is Off
    every note has no retuning and none is filtered. */
class MTSManager
{
public:
    static MTSManager& getInstance() noexcept;

    MTSMode getMode() const noexcept { return mode.load (std::memory_order_relaxed); }
    void setMode (MTSMode newMode) noexcept { mode.store (newMode, std::memory_order_relaxed); }

    /** Semitones to add to the note in Client or Master mode; 0 when Off or out of 0..127. [any] */
    double getRetuningForInternalPlugin (int noteNumber) const noexcept;
    /** Whether the tuning asks to leave the note out; false when Off or out of 0..127. [any] */
    bool shouldFilterNoteForInternalPlugin (int noteNumber) const noexcept;

    /** The tuning that Client and Master mode report; notes outside 0..127 are ignored. [msg] */
    void setRetuning (int noteNumber, double semitones) noexcept;
    void setNoteFiltered (int noteNumber, bool shouldFilter) noexcept;
    /** Every note back to no retuning and no filter. [msg] */
    void clearTuning() noexcept;

private:
    MTSManager() = default;

    std::atomic<MTSMode> mode { MTSMode::Off };
    std::array<std::atomic<float>, 128> retuningSemitones {};
    std::array<std::atomic<bool>, 128> filtered {};
};
} // namespace zarpo
