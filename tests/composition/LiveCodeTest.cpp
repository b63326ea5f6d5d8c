/*
 * Drives a LiveCode node in small clock steps and checks the notes, loop callbacks and parse
 * status that come back. Text enters by two roads: a saved tree given to setState plays from the
 * first step, while setText leaves an edit waiting for the next cycle boundary, a reset or a
 * switch back to its state. process then moves the clock on and calls onNoteEvent and
 * onLoopComplete, which RecordingNode gathers in events and loops. Events pile up over successive
 * runs, so a test that wants only later ones clears them first. In the patterns c4 is pitch 72 and
 * e4 is 76.
 */
#include "composition/LiveCode.h"
#include "composition/mininotation/MiniNotation.h"
#include "engine/OutsideText.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using zarpo::LiveCode;
using zarpo::NoteEvent;
namespace mn = zarpo::mininotation;

namespace
{
// 8 ms of a clock at 120 beats per minute.
constexpr double stepBeats = 0.016;

/** A LiveCode node with its note callback recording everything it sends. */
struct RecordingNode
{
    // The callbacks capture this, so a RecordingNode must stay where it was built: a copy's
    // callbacks would still record into the first one. A test may put its own onNoteEvent in
    // place, and events then stops growing.
    RecordingNode()
    {
        // Room for 65536 events, so that recording does not have to reallocate in the middle of a
        // run.
        events.reserve (1 << 16);
        node.onNoteEvent = [this] (const NoteEvent& e) { events.push_back (e); };
        node.onLoopComplete = [this] { ++loops; };
    }

    /** Loads code that plays at once, as a saved state does. */
    void load (const juce::String& text, float cycleLength)
    {
        // The tree has one state and leaves out activeState, the mode and the parameters, so
        // setState also has to cope with those being absent.
        juce::ValueTree tree ("CompositionNode");
        juce::ValueTree states ("States");
        states.setProperty ("numStates", 1, nullptr);
        juce::ValueTree state ("State");
        state.setProperty ("index", 0, nullptr);
        state.setProperty ("text", text, nullptr);
        states.appendChild (state, nullptr);
        tree.appendChild (states, nullptr);
        node.setState (tree);
        // Set after setState, so the length asked for stands whatever loading the tree did to the
        // parameters.
        node.setParamValue ("cycleLength", cycleLength);
    }

    /** Whole 8 ms steps, then the rest, so the node moves on by `beats`. */
    void run (double beats)
    {
        // The 1e-9 keeps a quotient that rounding left a hair below a whole number from losing a
        // step. For 1.59 beats the quotient is 99.375, which gives 99 steps, or 1.584 beats.
        const auto steps = (int) std::floor (beats / stepBeats + 1e-9);
        for (int i = 0; i < steps; ++i)
            node.process (stepBeats);
        // In the same example 0.006 beats are left for one short step. When the beats are a whole
        // number of steps the rest is only rounding noise, possibly negative, and the test against
        // 1e-12 keeps it away from process.
        const auto rest = beats - steps * stepBeats;
        if (rest > 1e-12)
            node.process (rest);
    }

    // Returns a copy in the order of sending, so it stays valid when later steps add events.
    std::vector<NoteEvent> noteOns() const
    {
        std::vector<NoteEvent> ons;
        for (const auto& e : events)
            if (e.noteOn)
                ons.push_back (e);
        return ons;
    }

    LiveCode node;
    std::vector<NoteEvent> events;
    int loops = 0;
};

// Keeps the order of the events, so that one comparison with a vector checks pitches, order and
// count together.
std::vector<int> pitchesOf (const std::vector<NoteEvent>& events)
{
    std::vector<int> pitches;
    for (const auto& e : events)
        pitches.push_back (e.note.pitch);
    return pitches;
}
} // namespace

// Without text the node must stay silent and must not report loops either: 16 beats are four
// cycles of the default length, and the loop count still ends at 0.
TEST (LiveCode, FreshNodeHasOneEmptyStateAndPlaysNothing)
{
    RecordingNode r;
    EXPECT_EQ (r.node.getType(), zarpo::CompositionNode::Type::LiveCode);
    EXPECT_EQ (r.node.name, juce::String ("LiveCode"));
    EXPECT_EQ (r.node.getNumStates(), 1);
    EXPECT_EQ (r.node.getActiveStateIndex(), 0);
    EXPECT_TRUE (r.node.getText().isEmpty());
    EXPECT_TRUE (r.node.getParseStatus().ok);
    EXPECT_EQ (r.node.getParseStatus().errorPosition, -1);
    EXPECT_DOUBLE_EQ (r.node.getCycleLength(), 4.0);
    EXPECT_TRUE (r.node.acceptsControlInput());
    EXPECT_EQ (r.node.getOutputSignalType(), zarpo::CompositionNode::SignalType::Midi);

    const char* ids[] = { "cycleLength", "transpose", "velocity", "swing" };
    ASSERT_EQ (r.node.getParameters().size(), 4u);
    for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ (r.node.getParameters()[i].id, juce::String (ids[i]));

    r.run (16.0);
    EXPECT_TRUE (r.events.empty());
    EXPECT_EQ (r.loops, 0);
}

// Compares what the node plays step by step with the same pattern evaluated directly, one whole
// cycle at a time. A cycle of 0.25 beats is 15.625 steps, so most boundaries fall inside a step,
// where an onset could be lost or played twice. In the last text e4 starts at 0.97 of the cycle,
// 0.2425 beats in, within the step from 0.24 to 0.256 that also crosses the boundary.
TEST (LiveCode, ShortCyclesWithEightMillisecondStepsPlayEveryEventOfEveryCycle)
{
    // The last one has an onset inside the steps that cross a boundary.
    const char* texts[] = { "c4 e4 g4 b4", "c4 [e4 g4] <a4 b4>*2", "rev [c4 e4 g4]", "c4(3,8) [e4,g4]", "{c4 e4 g4}%5", "c4@9.7 e4@0.3" };
    for (const auto* text : texts)
    {
        SCOPED_TRACE (text);
        RecordingNode r;
        r.load (text, 0.25f);
        constexpr int cycles = 40;
        // Stops at 9.995 beats, just short of the boundary at 10, so that exactly 40 cycles have
        // begun and no note of a 41st is played.
        constexpr double end = cycles * 0.25 - 0.005;
        r.run (end);

        const auto root = mn::parse (text).root;
        // Pairs of onset in beats since the start and pitch. The expected ones past the end are
        // dropped, because the node has not got that far.
        std::vector<std::pair<double, int>> expected, played;
        for (int cycle = 0; cycle < cycles; ++cycle)
            for (const auto& e : mn::evaluate (*root, 0.25, cycle * 0.25, cycle * 0.25 + 0.25, cycle))
                if (e.time < end)
                    expected.emplace_back (e.time, e.note);
        for (const auto& e : r.noteOns())
            played.emplace_back (e.note.start, e.note.pitch);

        // Notes that start together, as in [e4,g4], may be sent in either order, so both lists are
        // sorted by onset and then pitch before they are compared.
        std::sort (expected.begin(), expected.end());
        std::sort (played.begin(), played.end());
        ASSERT_EQ (played.size(), expected.size());
        for (size_t i = 0; i < played.size(); ++i)
        {
            EXPECT_NEAR (played[i].first, expected[i].first, 1e-9);
            EXPECT_EQ (played[i].second, expected[i].second);
        }
        // Forty cycles have 39 boundaries between them; the start of the first cycle is not
        // reported as a loop.
        EXPECT_EQ (r.loops, cycles - 1);
    }
}

// Follows each note from on to off over 500 steps, which is 8 beats or 32 cycles. A note-off in
// the same step as its note-on would leave a note with no length for whatever receives it, so the
// step numbers must differ.
TEST (LiveCode, EveryNoteOnGetsItsNoteOffInALaterStep)
{
    RecordingNode r;
    r.load ("c4 [e4 g4] c5~0.1", 0.25f);
    std::vector<std::pair<int, int>> onSteps;   // pitch, step
    int step = 0;
    // Replaces the recording callback. It captures step by reference and so sees the number of the
    // step that is running when the event is sent.
    r.node.onNoteEvent = [&] (const NoteEvent& e)
    {
        if (e.noteOn)
            onSteps.emplace_back (e.note.pitch, step);
        else
        {
            // Takes the oldest open note of that pitch. Finding none means a note-off without a
            // note-on, and the ASSERT then leaves only this lambda, before the end iterator is
            // read.
            auto found = std::find_if (onSteps.begin(), onSteps.end(), [&] (const auto& on) { return on.first == e.note.pitch; });
            ASSERT_NE (found, onSteps.end());
            EXPECT_LT (found->second, step);
            // A note-off may come late, since it waits for the step that reaches the note's end,
            // but never early.
            EXPECT_GE (e.beat, e.note.start + e.note.duration);
            onSteps.erase (found);
        }
    };
    for (; step < 500; ++step)
        r.node.process (stepBeats);
    // Whatever is still open after the last step is what the node counts as sounding, so its
    // activity counter must agree with this list.
    EXPECT_LE (onSteps.size(), 3u);
    EXPECT_EQ (r.node.getActivityCounter(), (int) onSteps.size());
}

// The edit is made at beat 0.4, in the middle of a cycle. Text and parse status change at once,
// but the sound changes only at beat 1.0.
TEST (LiveCode, EditTakesOverExactlyAtTheNextCycleBoundary)
{
    RecordingNode r;
    r.load ("c4*4", 1.0f);
    r.run (0.4);

    r.node.setText ("e4*4");
    EXPECT_TRUE (r.node.hasPendingSwap());
    EXPECT_EQ (r.node.getText(), juce::String ("e4*4"));
    EXPECT_TRUE (r.node.getParseStatus().ok);
    EXPECT_EQ (r.node.getParseStatus().eventsPerCycle, 4);

    // Brings the clock to 1.99, just before the third cycle. Onsets at 0, 0.25, 0.5 and 0.75 are
    // the old c4, those from 1.0 to 1.75 the new e4, eight in all.
    r.run (1.59);
    EXPECT_FALSE (r.node.hasPendingSwap());
    for (const auto& e : r.noteOns())
        EXPECT_EQ (e.note.pitch, e.note.start < 1.0 ? 72 : 76) << e.note.start;
    EXPECT_EQ (r.noteOns().size(), 8u);   // the cycle in progress finished with the old code
}

TEST (LiveCode, TextTypedWhileStoppedStartsAtTheFirstBoundaryAfterPlay)
{
    RecordingNode r;
    r.node.setParamValue ("cycleLength", 1.0f);
    r.node.setText ("c4 e4");
    r.run (0.99);
    EXPECT_TRUE (r.events.empty());
    r.run (0.9);
    EXPECT_EQ (pitchesOf (r.noteOns()), (std::vector<int> { 72, 76 }));
}

// A failed parse must not touch the playing tree or leave a swap waiting, yet getText returns the
// failing text so that the user can go on editing it.
TEST (LiveCode, ParseErrorKeepsTheOldTreePlayingAndReportsThePosition)
{
    struct Case { const char* text; const char* error; int position; };
    // Positions count characters from 0: the bracket that is never closed stands at 3. The second
    // text is well formed but repeats 64 * 64 * 64 = 262144 times, and is refused as a whole, at
    // position 0.
    const Case cases[] = {
        { "c4 [e4", "Missing closing bracket", 3 },
        { "[c4?0]*64*64*64", "Pattern too complex", 0 },    // beyond the evaluation budget
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        RecordingNode r;
        r.load ("c4*2", 1.0f);
        r.node.setText (c.text);
        const auto status = r.node.getParseStatus();
        EXPECT_FALSE (status.ok);
        EXPECT_EQ (status.error, juce::String (c.error));
        EXPECT_EQ (status.errorPosition, c.position);
        EXPECT_FALSE (r.node.hasPendingSwap());
        EXPECT_EQ (r.node.getText(), juce::String (c.text));

        // c4*2 goes on over two cycles, with onsets at 0, 0.5, 1.0 and 1.5.
        r.run (1.9);
        EXPECT_EQ (pitchesOf (r.noteOns()), (std::vector<int> { 72, 72, 72, 72 }));

        r.node.setText ("c4 [e4]");
        EXPECT_TRUE (r.node.getParseStatus().ok);
        EXPECT_TRUE (r.node.hasPendingSwap());
    }
}

// Only text that parses can replace a waiting edit. e4 therefore still takes over at beat 1.0,
// although the text typed after it has an error.
TEST (LiveCode, ErrorAfterAnUnswappedEditLeavesThatEditPending)
{
    RecordingNode r;
    r.load ("c4", 1.0f);
    r.run (0.5);
    r.node.setText ("e4");
    r.node.setText ("e4 [");
    EXPECT_FALSE (r.node.getParseStatus().ok);
    EXPECT_TRUE (r.node.hasPendingSwap());

    r.run (1.0);
    EXPECT_EQ (pitchesOf (r.noteOns()), (std::vector<int> { 72, 76 }));
    // The swap to e4 makes the status ok again, while the text stays the one typed last.
    EXPECT_TRUE (r.node.getParseStatus().ok);
    EXPECT_EQ (r.node.getText(), juce::String ("e4 ["));
}

// Blank text is a valid edit and not an error. It waits like any other, so the cycle in progress
// still plays all four notes; the three cycles after it are silent.
TEST (LiveCode, ClearingTheTextSwapsToSilenceAtTheBoundary)
{
    RecordingNode r;
    r.load ("c4*4", 1.0f);
    r.run (0.5);
    r.node.setText ("   ");
    EXPECT_TRUE (r.node.getParseStatus().ok);
    EXPECT_EQ (r.node.getParseStatus().eventsPerCycle, 0);
    r.run (3.5);
    EXPECT_EQ (r.noteOns().size(), 4u);
}

// A reset does not wait for a boundary: the clock is back at 0, so the waiting code can start with
// a full cycle.
TEST (LiveCode, ResetEndsNotesAndInstallsAWaitingSwapAtOnce)
{
    RecordingNode r;
    r.load ("c4", 4.0f);
    r.run (0.5);
    ASSERT_EQ (r.node.getActivityCounter(), 1);
    r.node.setText ("e4");
    r.events.clear();

    r.node.reset();
    ASSERT_EQ (r.events.size(), 1u);
    EXPECT_FALSE (r.events[0].noteOn);
    // The note-off carries beat 0 and not 0.5, the beat at which the reset was called.
    EXPECT_EQ (r.events[0].beat, 0.0);
    EXPECT_EQ (r.node.getActivityCounter(), 0);
    EXPECT_FALSE (r.node.hasPendingSwap());

    r.events.clear();
    r.run (0.5);
    EXPECT_EQ (pitchesOf (r.noteOns()), (std::vector<int> { 76 }));   // the new code from cycle 0
}

// A switch of state ends the sounding note and starts the other state at the beginning of its
// cycle. The edit typed for state 0 must neither leak into state 1 nor get lost.
TEST (LiveCode, SwitchingStateEndsNotesRestartsAtZeroAndKeepsAWaitingEditWithItsState)
{
    RecordingNode r;
    r.load ("c4", 4.0f);
    // Adding a state returns its index but leaves state 0 active, so the run below still plays c4.
    ASSERT_EQ (r.node.addState(), 1);
    r.run (1.0);
    r.node.setText ("e4");          // made for state 0
    r.events.clear();

    r.node.setActiveState (1);
    ASSERT_EQ (r.events.size(), 1u);
    EXPECT_FALSE (r.events[0].noteOn);
    // Here the note-off carries the beat the clock had reached, unlike the one from reset. The
    // tolerance takes up the rounding of the summed steps.
    EXPECT_NEAR (r.events[0].beat, 1.0, 1e-9);
    EXPECT_FALSE (r.node.hasPendingSwap());
    EXPECT_DOUBLE_EQ (r.node.getVisualState().phase, 0.0);

    // Coming back installs the edit that was waiting: e4 sounds within the next half beat, long
    // before a 4 beat cycle would have ended.
    r.node.setActiveState (0);
    r.events.clear();
    r.run (0.5);
    EXPECT_EQ (pitchesOf (r.noteOns()), (std::vector<int> { 76 }));

    r.events.clear();
    r.node.setActiveState (0);   // already active: nothing
    r.node.setActiveState (5);   // out of range: nothing
    EXPECT_TRUE (r.events.empty());
}

// Changes the cycle length before every step, so that the place in the cycle is measured against a
// new length each time. Over 320 beats notes must keep coming without a long gap.
TEST (LiveCode, ModulatedCycleLengthNeverSilencesTheNode)
{
    RecordingNode r;
    r.load ("c4*4", 4.0f);
    double previousOn = 0.0, longestGap = 0.0;
    for (int step = 0; step < 20000; ++step)
    {
        // Sweeps the whole range back and forth, fast enough to cross many lengths per cycle.
        const auto offset = (float) (7.9 * std::sin (step * 0.013)) + 4.0f;
        r.node.applyModulation ("cycleLength", offset);
        const auto before = r.events.size();
        r.node.process (stepBeats);
        for (auto i = before; i < r.events.size(); ++i)
            if (r.events[i].noteOn)
            {
                longestGap = std::max (longestGap, r.events[i].beat - previousOn);
                previousOn = r.events[i].beat;
            }
    }
    EXPECT_GT (r.noteOns().size(), 100u);
    EXPECT_LT (longestGap, 16.0);   // never longer than the longest cycle's quarter plus a little
}

// Every case plays one note and checks the number and velocity sent. Pitches without a velocity of
// their own come out at 0.8, so a velocity parameter of 0.8 gives 0.64.
TEST (LiveCode, PitchAndVelocityFollowModeTransposeAndVelocity)
{
    struct Case { const char* name; const char* text; int mode; float transpose; float velocity; int pitch; float vel; };
    // Transpose is rounded on its own, before it is added: -0.5 becomes -1 and 72 becomes 71,
    // whereas rounding the sum 71.5 would give 72. Clamping comes after the sum: 120 + 24 = 144 is
    // held at 127, and 3 - 24 = -21 at 0.
    const Case cases[] = {
        { "slices mode adds 48", "0", 1, 0, 0.8f, 48, 0.64f },
        { "transpose clamps to 127", "120", 0, 24, 0.8f, 127, 0.64f },
        { "transpose clamps to 0", "3", 0, -24, 0.8f, 0, 0.64f },
        { "velocity scales", "c4:1", 0, 0, 0.5f, 72, 0.5f },
        { "half a semitone rounds away from zero", "c4", 0, 0.5f, 1.0f, 73, 0.8f },
        { "minus half rounds away from zero", "c4", 0, -0.5f, 1.0f, 71, 0.8f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        RecordingNode r;
        r.load (c.text, 1.0f);
        r.node.mode = c.mode;
        r.node.setParamValue ("transpose", c.transpose);
        r.node.setParamValue ("velocity", c.velocity);
        r.node.process (0.01);
        const auto ons = r.noteOns();
        ASSERT_EQ (ons.size(), 1u);
        EXPECT_EQ (ons[0].note.pitch, c.pitch);
        EXPECT_FLOAT_EQ (ons[0].note.velocity, c.vel);
        EXPECT_EQ (ons[0].note.channel, 1);
        EXPECT_EQ (ons[0].port, 0);
        // The onset lies at beat 0, but the event is stamped with the end of the step that sent
        // it.
        EXPECT_DOUBLE_EQ (ons[0].beat, 0.01);
    }
}

TEST (LiveCode, LoopCompleteIsCalledOncePerNewCycleOnlyWithAPattern)
{
    RecordingNode r;
    r.node.setParamValue ("cycleLength", 0.25f);
    r.run (1.0);
    EXPECT_EQ (r.loops, 0);   // no pattern, no calls

    r.load ("c4", 0.25f);
    // The first run moved the clock on by a beat, so it is put back to 0 for the boundaries to
    // fall where they are counted.
    r.node.reset();
    r.run (0.9);
    EXPECT_EQ (r.loops, 3);   // boundaries at 0.25, 0.5 and 0.75
}

// Adding or copying beyond maxStates, or copying an index that does not exist, returns -1.
// Deleting ignores bad indices and keeps the last remaining state, so there is always one to be
// active.
TEST (LiveCode, StateOperationsKeepTheirBounds)
{
    LiveCode node;
    EXPECT_EQ (node.duplicateState (0), 1);
    EXPECT_EQ (node.duplicateState (5), -1);
    EXPECT_EQ (node.duplicateState (-1), -1);
    while (node.getNumStates() < LiveCode::maxStates)
        ASSERT_GE (node.addState(), 0);
    EXPECT_EQ (node.addState(), -1);
    EXPECT_EQ (node.duplicateState (0), -1);

    node.setActiveState (15);
    // The deleted state was both active and last, so the active index moves down to the new last
    // one.
    node.deleteState (15);
    EXPECT_EQ (node.getNumStates(), 15);
    EXPECT_EQ (node.getActiveStateIndex(), 14);

    while (node.getNumStates() > 1)
        node.deleteState (0);
    node.deleteState (0);
    EXPECT_EQ (node.getNumStates(), 1);
    node.deleteState (-3);
    node.deleteState (4);
    EXPECT_EQ (node.getNumStates(), 1);
}

// A copy takes over the text together with its failed status. Deleting state 1 moves state 2 down
// a place, and the active index must follow it from 2 to 1, or another state would become active.
TEST (LiveCode, DuplicateAndDeleteMoveTextAndStatus)
{
    LiveCode node;
    node.setText ("c4 [e4");
    ASSERT_EQ (node.duplicateState (0), 1);
    ASSERT_EQ (node.addState(), 2);
    node.setActiveState (1);
    EXPECT_EQ (node.getText(), juce::String ("c4 [e4"));
    EXPECT_FALSE (node.getParseStatus().ok);

    node.setActiveState (2);
    node.setText ("g4");
    node.deleteState (1);
    EXPECT_EQ (node.getNumStates(), 2);
    EXPECT_EQ (node.getActiveStateIndex(), 1);
    EXPECT_EQ (node.getText(), juce::String ("g4"));
}

// Goes through XML and not just through the tree, because XML turns the properties into strings
// and setState has to read numbers back from them. The text with an error must survive as well and
// be parsed again on loading.
TEST (LiveCode, StateRoundTripsThroughItsSavedTree)
{
    LiveCode node;
    node.setText ("c4 e4");
    node.addState();
    node.setActiveState (1);
    node.setText ("[g4");
    node.mode = 1;
    node.setParamValue ("swing", 0.3f);

    const auto saved = juce::ValueTree::fromXml (*node.getState().createXml());
    EXPECT_EQ (saved["nodeType"].toString(), juce::String ("LiveCode"));
    EXPECT_EQ ((int) saved["liveCodeMode"], 1);

    LiveCode loaded;
    loaded.setState (saved);
    EXPECT_EQ (loaded.id, node.id);
    EXPECT_EQ (loaded.mode.load(), 1);
    EXPECT_EQ (loaded.getNumStates(), 2);
    EXPECT_EQ (loaded.getActiveStateIndex(), 1);
    EXPECT_EQ (loaded.getText(), juce::String ("[g4"));
    EXPECT_FALSE (loaded.getParseStatus().ok);
    EXPECT_EQ (loaded.getParseStatus().error, juce::String ("Missing closing bracket"));
    EXPECT_NEAR (loaded.findParam ("swing")->value, 0.3f, 1e-6);
    EXPECT_FALSE (loaded.hasPendingSwap());

    loaded.setActiveState (0);
    EXPECT_EQ (loaded.getText(), juce::String ("c4 e4"));
    EXPECT_EQ (loaded.getParseStatus().eventsPerCycle, 2);
    // The active state is part of what is saved, so the first node is switched to state 0 too
    // before the two are compared.
    EXPECT_EQ (loaded.getState().toXmlString(), [&] { node.setActiveState (0); return node.getState().toXmlString(); }());
}

// Numbers from a saved file may be anything. The count is held between 1 and 16, the active index
// below the count and the mode between 0 and 1.
TEST (LiveCode, DamagedTreesAreClampedOrIgnored)
{
    // The number of State children is separate from numStates, so that a tree can promise more
    // states than it holds.
    const auto treeWith = [] (const juce::var& numStates, const juce::var& activeState, const juce::var& mode, int stateChildren)
    {
        juce::ValueTree tree ("CompositionNode");
        tree.setProperty ("liveCodeMode", mode, nullptr);
        juce::ValueTree states ("States");
        states.setProperty ("numStates", numStates, nullptr);
        states.setProperty ("activeState", activeState, nullptr);
        for (int i = 0; i < stateChildren; ++i)
        {
            juce::ValueTree state ("State");
            state.setProperty ("index", i, nullptr);
            state.setProperty ("text", "c" + juce::String (i), nullptr);
            states.appendChild (state, nullptr);
        }
        tree.appendChild (states, nullptr);
        return tree;
    };

    struct Case { const char* name; juce::ValueTree tree; int states, active, mode; };
    const Case cases[] = {
        { "too many states", treeWith (40, 0, 0, 20), 16, 0, 0 },
        { "active beyond the count", treeWith (3, 9, 0, 3), 3, 2, 0 },
        { "mode out of range", treeWith (1, 0, 5, 1), 1, 0, 1 },
        { "negative numbers", treeWith (-4, -2, -1, 1), 1, 0, 0 },
        { "text where numbers belong", treeWith ("many", "first", "notes", 1), 1, 0, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        LiveCode node;
        node.setState (c.tree);
        EXPECT_EQ (node.getNumStates(), c.states);
        EXPECT_EQ (node.getActiveStateIndex(), c.active);
        EXPECT_EQ (node.mode.load(), c.mode);
    }

    // A slot without its child keeps what it had; a tree without "States" changes no state.
    LiveCode node;
    node.setText ("g4");
    auto sparse = treeWith (2, 0, 0, 0);
    node.setState (sparse);
    EXPECT_EQ (node.getNumStates(), 2);
    EXPECT_EQ (node.getText(), juce::String ("g4"));
    node.setState (juce::ValueTree ("CompositionNode"));
    EXPECT_EQ (node.getNumStates(), 2);

    // An empty saved text leaves the slot without a tree, silent and ok.
    RecordingNode r;
    r.load ("", 1.0f);
    r.run (2.0);
    EXPECT_TRUE (r.events.empty());
    EXPECT_TRUE (r.node.getParseStatus().ok);
    EXPECT_EQ (r.node.getParseStatus().eventsPerCycle, 0);
}

// Counts allocations over process alone. setText may allocate for parsing and runs before the
// counter is created, while the swap it prepares happens at the first boundary, inside the counted
// steps.
TEST (LiveCode, ProcessAllocatesNothingAcrossNotesBoundariesAndSwaps)
{
    LiveCode node;
    int received = 0;
    node.onNoteEvent = [&received] (const NoteEvent&) { ++received; };
    node.onLoopComplete = [] {};
    node.setParamValue ("cycleLength", 0.25f);
    node.setText ("c4 [e4 g4] <a4 b4>*2 rev [c4 e4]");
    node.process (0.3);   // first boundary, installs the first code

    for (int round = 0; round < 4; ++round)
    {
        node.setText (round % 2 == 0 ? "degrade [c4 e4 g4 b4]*4 struct [1 0 1] [c4 e4 g4]" : "c4(5,8) {e4 g4}%3");
        zarpo::testing::ScopedAllocationCount allocations;
        // 200 steps are 3.2 beats, almost 13 cycles of the new code after the old one is swapped
        // out.
        for (int step = 0; step < 200; ++step)
            node.process (stepBeats);
        EXPECT_EQ (allocations.get().total(), 0) << "round " << round;
    }
    // Makes sure that notes really were sent; a silent node would pass the count of zero without
    // proving anything.
    EXPECT_GT (received, 100);
}

TEST (LiveCode, ASequencerSwitchingStatesFromTheLoopCallbackStepsThroughThem)
{
    // The loop callback runs inside process(), as a sequencer's does on the clock thread.
    juce::CriticalSection clockLock;
    LiveCode node;
    node.connectionLock = &clockLock;
    node.setParamValue ("cycleLength", 0.25f);
    node.setText ("c4");
    node.addState();
    node.setActiveState (1);
    node.setText ("e4");
    node.reset();   // installs the waiting edit of state 1

    std::vector<int> pitches;
    node.onNoteEvent = [&] (const NoteEvent& e) { if (e.noteOn) pitches.push_back (e.note.pitch); };
    // Switches the state while process is still running, so process must not rely on the state it
    // began the step with once the callback returns.
    node.onLoopComplete = [&] { node.setActiveState ((node.getActiveStateIndex() + 1) % node.getNumStates()); };

    // Held for the whole loop, as by a clock thread. A juce::CriticalSection is re-entrant, so
    // taking it again on this thread from inside the callback does not block.
    const juce::ScopedLock sl (clockLock);
    std::vector<int> activeStates, switchSteps;
    for (int step = 0; step < 80; ++step)
    {
        node.process (stepBeats);
        // Notes a state only when it differs from the last one seen, together with the step it
        // appeared in. 80 steps are 1.28 beats, enough for five boundaries after the first entry.
        if (activeStates.empty() || activeStates.back() != node.getActiveStateIndex())
        {
            activeStates.push_back (node.getActiveStateIndex());
            switchSteps.push_back (step);
        }
    }
    EXPECT_EQ (activeStates, (std::vector<int> { 1, 0, 1, 0, 1, 0 }));
    // Each switch keeps the step's overshoot, so they fall in the steps that reach 0.25, 0.5, ...
    // beats (15.625, 31.25, 46.875, 62.5 and 78.125 steps in), not one every 16 steps.
    EXPECT_EQ (switchSteps, (std::vector<int> { 0, 15, 31, 46, 62, 78 }));
    ASSERT_FALSE (pitches.empty());
    // State 1 was active at the start, so its e4 comes first; c4 turning up later shows that the
    // waiting edit of state 0 was installed by the switch.
    EXPECT_EQ (pitches.front(), 76);
    EXPECT_NE (std::find (pitches.begin(), pitches.end(), 72), pitches.end());
}

// The factory has only the saved tree to tell it which class to build, so the cast checks the
// type. The pointer from the cast does not own the node and is good only while built exists.
TEST (LiveCode, FactoryRebuildsASavedLiveCodeNode)
{
    LiveCode node;
    node.setText ("c4 <e4 g4>");
    const auto saved = juce::ValueTree::fromXml (*node.getState().createXml());

    const auto built = zarpo::CompositionNode::createFromState (saved);
    ASSERT_NE (built, nullptr);
    auto* liveCode = dynamic_cast<LiveCode*> (built.get());
    ASSERT_NE (liveCode, nullptr);
    EXPECT_EQ (liveCode->id, node.id);
    EXPECT_EQ (liveCode->getText(), juce::String ("c4 <e4 g4>"));
    EXPECT_TRUE (liveCode->getParseStatus().ok);
}

TEST (LiveCode, ASavedTextEndingInAStrayLeadByteIsAParseError)
{
    // Built the way the framework copies unchecked file bytes into a string: byte for byte. The
    // last byte 0xFB announces four more that are not there.
    const char bytes[] = "c4 e4 \xfb";
    // The range ends before the terminating zero, which sizeof counts, so the string ends with the
    // stray byte itself.
    const juce::String damaged (juce::CharPointer_UTF8 (bytes), juce::CharPointer_UTF8 (bytes + sizeof (bytes) - 1));

    RecordingNode r;
    // Valid text first, so that the failure below can only come from the damaged text.
    r.load ("c4", 1.0f);
    ASSERT_TRUE (r.node.getParseStatus().ok);
    r.load (damaged, 1.0f);
    EXPECT_FALSE (r.node.getParseStatus().ok);
    EXPECT_EQ (r.node.getParseStatus().error, juce::String ("Invalid text encoding"));
    EXPECT_EQ (r.node.getParseStatus().errorPosition, 0);
    EXPECT_TRUE (zarpo::engine::outsidetext::isValidString (r.node.getText()));
    // The text that is kept is valid UTF-8: the stray byte has become U+FFFD, which is EF BF BD,
    // and the characters before it are unchanged.
    EXPECT_EQ (std::string (r.node.getText().toRawUTF8()), std::string ("c4 e4 \xef\xbf\xbd"));
}
