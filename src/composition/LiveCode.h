#pragma once

#include "composition/CompositionNode.h"
#include "composition/Note.h"
#include "composition/mininotation/MiniNotation.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

namespace zarpo
{
/** A note source that plays mini-notation code, with up to 16 code states.

    The code is parsed on the message thread; a new tree waits as a pending swap and takes over
    at the next cycle boundary, so the cycle in progress finishes with the old one. process()
    runs on the clock thread under the project's clock lock and allocates nothing in steady state.
*/
class LiveCode : public CompositionNode
{
public:
    static constexpr int maxStates = 16;

    struct LiveCodeState
    {
        juce::String text;                          // as the user typed it
        mininotation::PatternNode::ConstPtr pattern; // null: silent
        bool parseOk = true;
        juce::String errorText;
        int errorPosition = -1;
        int eventsPerCycle = 0;
    };

    struct ParseStatus
    {
        bool ok = true;
        juce::String error;
        int errorPosition = -1;
        int eventsPerCycle = 0;
    };

    struct ActiveNote
    {
        Note note;
        double endBeat = 0.0;
    };

    struct VisualState
    {
        int soundingNotes = 0;
        double phase = 0.0;     // position within the cycle, 0 to 1
    };

    LiveCode();
    ~LiveCode() override;

    bool acceptsControlInput() const override { return true; }
    /** The number of sounding notes. [any] */
    int getActivityCounter() const override;
    int getNumStates() const override;
    int getActiveStateIndex() const override;
    /** Ends every sounding note and restarts the node's own position at 0. From onLoopComplete
        inside process, the new state starts at the boundary and keeps the rest of the step.
        [msg, clock] */
    void setActiveState (int index) override;
    int addState() override;
    int duplicateState (int index) override;
    void deleteState (int index) override;

    /** One clock step. [clock] under the clock lock */
    void process (double deltaBeats) override;
    /** Position 0 and every sounding note ended. */
    void reset() override;

    juce::ValueTree getState() const override;
    void setState (const juce::ValueTree& tree) override;

    /** Parses the text into the active state. A good parse waits for the next cycle boundary;
        a failed one keeps the old tree playing and reports the error. [msg] */
    void setText (const juce::String& text);
    juce::String getText() const;
    ParseStatus getParseStatus() const;
    /** The effective "cycleLength" in beats (4 when the parameter is missing). [any] */
    double getCycleLength() const noexcept;
    VisualState getVisualState() const;
    bool hasPendingSwap() const noexcept { return pendingSwap.load(); }

    std::atomic<int> mode { 0 };    // 0 Notes, 1 Slices (note numbers from 48); flipped by the editor

    /** Every note-on and note-off; installed by the project. [clock] */
    std::function<void (const NoteEvent&)> onNoteEvent;

private:
    static constexpr int maxCyclesPerStep = 16;

    /** Installs a waiting swap into the state it was made for. Caller holds `lock`. */
    void installPendingSwapLocked() noexcept;
    void installPendingSwapNow() noexcept;
    void endAllNotes (double sourceBeat) noexcept;
    void compileText (const juce::String& text, LiveCodeState& state);
    void playSegment (const mininotation::PatternNode& tree, int cycle, double cycleLength, double from, double to,
                      int transpose, float velocityScale, int pitchOffset, double sourceBeat) noexcept;
    float effectiveParam (const char* paramId, float fallback) const noexcept;

    // states: written on msg (and by the swap on clock) under `lock`; numStates and activeState
    // change only with the clock lock held as well
    std::array<LiveCodeState, maxStates> states;
    int numStates = 1;
    int activeState = 0;

    // pending swap: set by msg, taken by clock, under `lock`
    std::atomic<bool> pendingSwap { false };
    mininotation::PatternNode::ConstPtr pendingPattern;
    ParseStatus pendingStatus;
    int pendingStateIndex = 0;
    // a tree replaced on the clock thread waits here, so it is freed on msg by the next edit
    mininotation::PatternNode::ConstPtr retiredPattern;
    mutable juce::SpinLock lock;

    // clock only
    double currentPosition = 0.0;
    std::uint32_t stateSwitches = 0;   // setActiveState calls, so process sees a loop-callback switch
    int currentCycle = 0;
    std::vector<ActiveNote> soundingNotes;          // reserved ahead
    std::vector<mininotation::ResolvedEvent> events; // reserved ahead

    // shared: written by clock, read by msg
    std::atomic<int> soundingCount { 0 };
    std::atomic<double> publishedPosition { 0.0 };
};
} // namespace zarpo
