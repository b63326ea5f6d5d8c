#pragma once

#include "modulation/ChunkedPointList.h"
#include "modulation/ModSource.h"

#include <juce_events/juce_events.h>

#include <atomic>

namespace zarpo
{
/** A drawn or recorded curve over the song position; its first route's target follows it, or is
    sampled into it while recording. Breakpoint edits take the matrix lock; curve reads run under it. */
class AutomationSource : public ModSource,
                         private juce::Timer
{
public:
    struct Breakpoint
    {
        double beat = 0.0;
        float value = 0.0f;
    };
    using Points = ChunkedPointList<Breakpoint>;

    /** Points of recording storage reserved at a time: a little over a minute of 1 ms ticks. */
    static constexpr int recordingChunk = 1 << 16;

    AutomationSource();
    ~AutomationSource() override;

    /** The curve at currentBeat. [clock] */
    float getValue() const noexcept override { return interpolateAt (currentBeat.load (std::memory_order_relaxed)); }
    /** Advances currentBeat by the tempo. [clock] */
    void process (double seconds) noexcept override;
    void reset() noexcept override { currentBeat.store (0.0, std::memory_order_relaxed); }
    juce::ValueTree getState() const override;
    /** Runs only on a source no matrix owns yet. [msg] */
    void setState (const juce::ValueTree& state) override;

    // Breakpoint editing [msg]: each takes matrixLock when set.
    /** Value clamped to -1..1; the list stays sorted by beat. */
    void addBreakpoint (double beat, float value);
    /** Out-of-range indices do nothing; the moved point may change index. */
    void moveBreakpoint (int index, double beat, float value);
    void removeBreakpoint (int index);
    void clearBreakpoints();
    std::vector<Breakpoint> getBreakpointsCopy() const;
    int getNumBreakpoints() const noexcept { return numBreakpoints.load (std::memory_order_relaxed); }
    /** With three or more points keeps those the simplification at `tolerance` keeps; does nothing
        while recording. */
    void thinBreakpoints (float tolerance);

    /** Reserves recording storage, then lets the matrix sample from its next tick. [msg] */
    void startRecording();
    /** Stops sampling, then thins the whole list at 0.02. [msg] */
    void stopRecording();
    bool isRecording() const noexcept { return recording.load(); }
    /** Appends a point while recording, keeping the order (in place). Called under the matrix lock;
        allocates only if the reserved storage ran out before the message thread topped it up.
        Stored points never move when the storage grows. [clock] */
    void recordValue (double beat, float value) noexcept;

    /** The curve's value at a beat: before the first point its value, after the last the last's.
        Reads the list without a lock: [clock] under the matrix lock, or [msg] while nothing records. */
    float interpolateAt (double beat) const noexcept;
    /** Sets the curve position and tempo. [clock, msg] */
    void syncToPosition (double beat, double bpm) noexcept;
    /** Sorts by beat; takes no lock. */
    void sortBreakpoints();

    /** Distance of p from the line through a and b, beats and values unscaled. */
    static float perpendicularDistance (const Breakpoint& p, const Breakpoint& a, const Breakpoint& b) noexcept;
    /** Keep flags of the simplification of a sorted list (the ends always kept). */
    static std::vector<bool> rdpSimplify (const std::vector<Breakpoint>& points, float tolerance);

    std::atomic<int> interpolation { 0 };       // 0 linear, 1 step, 2 smooth
    /** Written by song generation, which removes such curves before it writes new ones; the user's
        own curves never carry it. Saved as "songGenerated" when set. [msg] */
    bool songGenerated = false;
    std::atomic<double> currentBeat { 0.0 };
    std::atomic<double> tempoBpm { 120.0 };

private:
    void timerCallback() override;

    /** Grows capacity so at least `spare` more points fit: chunks are allocated outside the lock
        and appended under it, so no recorded point is copied while the clock waits. */
    void ensureSpareCapacity (size_t spare);
    template <typename Edit> void editLocked (Edit&& edit);
    void publishCount() noexcept { numBreakpoints.store ((int) breakpoints.size(), std::memory_order_relaxed); }

    // shared: edited on msg under matrixLock, appended and read on clock under the same lock
    Points breakpoints;
    std::atomic<int> numBreakpoints { 0 };
    std::atomic<bool> recording { false };

    JUCE_DECLARE_WEAK_REFERENCEABLE (AutomationSource)
};
} // namespace zarpo
