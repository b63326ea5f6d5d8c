#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace zarpo
{
class CompositionNode;

/** The project's playback scheduler: a 1 ms timer that, while the transport plays, cuts the
    elapsed time into steps of at most 8 ms and advances every node of its ratio tracks in beats.
    It owns the recursive lock that the project and every node share.

    Threads: the timer callback and everything a step runs are [clock], under the lock; start,
    stop, position, tempo and track changes are [msg]. Steps allocate nothing.
*/
class PolyrhythmClock : private juce::HighResolutionTimer
{
public:
    struct Ratio
    {
        int numerator = 1;
        int denominator = 1;
    };

    struct RatioTrack
    {
        juce::String name;
        Ratio ratio;
        double startPhase = 0.0;
        double phase = 0.0;                     // within the track's cycle, [0, 1) while playing
        bool enabled = true;
        std::vector<CompositionNode*> nodes;    // not owned, in the order they were assigned
    };

    struct TimingStats
    {
        std::int64_t callbacks = 0;
        std::int64_t ticks = 0;
        std::int64_t lateCallbacks = 0;
        std::int64_t maxElapsedMs = 0;
    };

    struct PhaseInfo
    {
        double barPhase = 0.0;
        std::vector<double> trackPhases;
    };

    /** What the clock needs of the outside world; tests replace every part. */
    struct Environment
    {
        /** Monotonic milliseconds, with their fraction. */
        std::function<double()> nowMs;
        /** Runs a call later on the message thread. */
        std::function<void (std::function<void()>)> postToMessageThread;
        /** Starts (interval in ms) and stops the thread that calls hiResTimerCallback. */
        std::function<void (int)> startTimerThread;
        std::function<void()> stopTimerThread;
    };

    /** The tempo is stored as given (setMasterTempo limits it). An empty environment part uses the
        system's: the high-resolution millisecond counter, the message queue and the timer thread. */
    explicit PolyrhythmClock (double bpm, Environment environment = {});
    ~PolyrhythmClock() override;

    //==============================================================================
    void start();                       // [msg] starts the timer once, however often called
    void stop();                        // [msg] never while holding getLock()
    void reset();                       // [msg] position 0, tracks at their start phase
    void startAtBeat (double beat);     // [msg] negative for a count-in

    void setMasterTempo (double bpm) noexcept;     // [any] limited to 20..999
    double getMasterTempo() const noexcept { return masterTempo.load (std::memory_order_relaxed); }
    double getCurrentBeat() const noexcept { return currentBeat.load (std::memory_order_relaxed); }
    bool isRunning() const noexcept { return running.load(); }

    /** When above 0, the position at which playback ends. [any] */
    void setEndBeat (double beat) noexcept { endBeat.store (beat); }
    double getEndBeat() const noexcept { return endBeat.load(); }

    void setTimeSignature (int numerator, int denominator);
    int getBeatsPerBar() const noexcept { return beatsPerBar.load (std::memory_order_relaxed); }
    int getBeatUnit() const noexcept { return beatUnit.load (std::memory_order_relaxed); }

    //==============================================================================
    int addRatioTrack (const juce::String& trackName, Ratio ratio, double startPhase);
    /** Track 0 ("Master") is never removed. */
    void removeRatioTrack (int index);
    /** Null for an index out of range; valid until the track list changes. */
    RatioTrack* getRatioTrack (int index) noexcept;
    int getNumRatioTracks() const noexcept { return (int) ratioTracks.size(); }

    /** Moves the node from the track that holds it onto track index and writes that track's ratio
        into the node. An invalid index leaves the node on no track. */
    void assignNodeToTrack (CompositionNode* node, int index);
    void removeNodeFromTrack (CompositionNode* node);
    void removeAllNodes();

    //==============================================================================
    /** One step of the given beats: the tick, the end-beat test, the nodes, the beat report. [clock] */
    void processTick (double beats) noexcept;
    /** Advances by whole milliseconds in steps of at most 8 ms, ignoring the timer. [msg] */
    void advanceManually (double milliseconds) noexcept;

    /** The next beat at which all the given tracks start a cycle together. */
    double getNextAlignmentBeat (const std::vector<int>& trackIndices);
    PhaseInfo getPhaseInfo();

    TimingStats getTimingStats() const noexcept;
    void resetTimingStats() noexcept;

    /** The lock of the graph, recursive. */
    juce::CriticalSection& getLock() noexcept { return lock; }

    /** The timer thread's entry; tests call it directly with an injected millisecond source. [clock] */
    void hiResTimerCallback() override;

    //==============================================================================
    std::function<void (double)> onBeatPosition;    // new beat after each step, and during a count-in
    std::function<void (double)> onTick;            // the project tick, given the step in seconds
    /** Runs on the message thread after the end beat's posted stop has stopped the clock. */
    std::function<void()> onEndBeatReached;

private:
    void postEndStop() noexcept;
    /** On the first callback of a timer thread the clock started itself: asks for SCHED_FIFO at
        a modest priority, and logs once whether the system granted it. [clock] */
    void requestRealtimeScheduling() noexcept;

    std::atomic<double> masterTempo;
    std::atomic<double> currentBeat { 0.0 };
    std::atomic<bool> running { false };
    std::atomic<double> endBeat { -1.0 };
    std::atomic<int> beatsPerBar { 4 };
    std::atomic<int> beatUnit { 4 };
    std::vector<RatioTrack> ratioTracks;
    juce::CriticalSection lock;
    std::shared_ptr<std::atomic<bool>> aliveFlag = std::make_shared<std::atomic<bool>> (true);
    std::atomic<bool> endStopPending { false };
    std::atomic<double> lastCallbackMs { 0.0 };
    std::atomic<bool> realtimeRequestPending { false };
    bool schedulingLogged = false;   // [clock]
    std::atomic<std::int64_t> callbackCount { 0 }, tickCount { 0 }, lateCallbackCount { 0 }, maxElapsedMs { 0 };
    Environment env;

    JUCE_DECLARE_NON_COPYABLE (PolyrhythmClock)
};
} // namespace zarpo
