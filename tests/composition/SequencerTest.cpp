/*
 * Drives a sequencer from the loop completions of the node it targets and checks which state each
 * completion selects. The completion callback first advances the sequencer, then reads the new
 * current step and switches the target to the state it names. Other tests cover step limits,
 * saving and loading, and damaged input. The last ones run real playback and check that switching
 * allocates no memory and that each loop's note is sent once, on time.
 */
#include "composition/LiveCode.h"
#include "composition/Pattern.h"
#include "composition/Rhythm.h"
#include "composition/Sequencer.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <limits>

using zarpo::LiveCode;
using zarpo::NoteEvent;
using zarpo::Pattern;
using zarpo::Rhythm;
using zarpo::Sequencer;

namespace
{
/** Hooks a sequencer to a target's loop completion the way the project does, and records every
    state the target is switched to. */
struct SteppedTarget
{
    explicit SteppedTarget (int numStates)
    {
        // Only ever adds states, so numStates is a minimum if the target already starts with more.
        while (target.getNumStates() < numStates)
            target.addState();

        sequencer.targetNodeId = target.id;
        sequencer.targetStateCount = target.getNumStates();
        // The callback holds this, so a SteppedTarget must not be copied or moved once it is
        // built.
        target.onLoopComplete = [this]
        {
            sequencer.targetStateCount = target.getNumStates();
            // Advancing comes before reading, so the first completion applies step 1; step 0 is
            // taken to be playing already.
            sequencer.advanceStep();
            const auto s = sequencer.getStep (sequencer.currentStep);
            // An empty step reads -1 and a step may name a state the target lacks; in both cases
            // the target keeps its current state.
            if (s >= 0 && s < target.getNumStates())
            {
                target.setActiveState (s);
                applied.push_back (s);
            }
            else
            {
                // Recording a skip as well keeps one entry per completion, so positions in the
                // list match loop numbers.
                applied.push_back (-1);
            }
        };
    }

    /** Plays whole loops of the (4-beat) target. */
    void completeLoops (int count)
    {
        // One call covers exactly one loop only while the target keeps its 4-beat length.
        for (int i = 0; i < count; ++i)
            target.process (4.0);
    }

    Rhythm target;
    Sequencer sequencer;
    std::vector<int> applied;   // -1: nothing applied at that completion
};
} // namespace

TEST (Sequencer, LoopCompletionsApplyStepsByTheEndMode)
{
    struct Case { const char* name; std::vector<int> steps; int endMode, jumpTarget; std::vector<int> expected; bool finished; };
    // Traced for "jump to step 1": completions move to steps 1 and 2, then the end is reached and
    // play returns to step 1, giving 1, 2, 1, 2. Jumping past the row repeats the last step just
    // as HoldLast does, but does not count as finished. With steps { 0, 6 } and four states, step
    // 1 is skipped yet still takes up its loop, hence the alternating -1.
    const Case cases[] = {
        { "loop", { 0, 1, 2 }, Sequencer::Loop, 0, { 1, 2, 0, 1, 2, 0, 1 }, false },
        { "hold last", { 0, 1, 2 }, Sequencer::HoldLast, 0, { 1, 2, 2, 2, 2, 2, 2 }, true },
        { "jump to step 1", { 0, 1, 2 }, Sequencer::JumpToStep, 1, { 1, 2, 1, 2, 1, 2, 1 }, false },
        { "jump past the row clamps to the last step", { 0, 1, 2 }, Sequencer::JumpToStep, 7, { 1, 2, 2, 2, 2, 2, 2 }, false },
        { "negative jump goes to step 0", { 0, 1, 2 }, Sequencer::JumpToStep, -4, { 1, 2, 0, 1, 2, 0, 1 }, false },
        { "only the run before the first empty step plays", { 3, -1, 5 }, Sequencer::Loop, 0, { 3, 3, 3, 3, 3, 3, 3 }, false },
        { "a step naming a missing state is skipped", { 0, 6 }, Sequencer::Loop, 0, { -1, 0, -1, 0, -1, 0, -1 }, false },
        { "all steps empty change nothing", {}, Sequencer::Loop, 0, { -1, -1, -1, -1, -1, -1, -1 }, false },
        { "a damaged end mode loops like mode 0", { 0, 1, -1, 3 }, 9, 0, { 1, 0, 1, 0, 1, 0, 1 }, false },
        { "a negative damaged end mode loops too", { 0, 1, -1, 3 }, -1, 0, { 1, 0, 1, 0, 1, 0, 1 }, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        SteppedTarget t (4);
        for (size_t i = 0; i < c.steps.size(); ++i)
            t.sequencer.setStep ((int) i, c.steps[i]);
        // endMode is a plain int, so values outside the known modes can be stored directly, as a
        // damaged file might leave them.
        t.sequencer.endMode = c.endMode;
        t.sequencer.jumpTarget = c.jumpTarget;

        // Seven completions carry a three-step row past its end at least twice, which shows that
        // the end mode keeps working.
        t.completeLoops (7);
        EXPECT_EQ (t.applied, c.expected);
        EXPECT_EQ (t.sequencer.finished, c.finished);
    }
}

TEST (Sequencer, ResetStartsAFinishedSequenceAgainAtStepZero)
{
    SteppedTarget t (3);
    for (int i = 0; i < 3; ++i)
        t.sequencer.setStep (i, i);
    t.sequencer.endMode = Sequencer::HoldLast;
    // Two completions reach the last step, the third finds the end, and the fourth shows that it
    // stays there.
    t.completeLoops (4);
    // If the sequence had not finished, the reset below would prove nothing.
    ASSERT_TRUE (t.sequencer.finished);

    t.sequencer.reset();
    EXPECT_EQ (t.sequencer.currentStep, 0);
    t.applied.clear();
    t.completeLoops (2);
    // The steps themselves survive the reset, and as step 0 is current again, the next completions
    // apply states 1 and 2.
    EXPECT_EQ (t.applied, (std::vector<int> { 1, 2 }));

    t.sequencer.clearAllSteps();
    EXPECT_EQ (t.sequencer.getNumActiveSteps(), 0);
    EXPECT_FALSE (t.sequencer.finished);
}

TEST (Sequencer, StepsAreClampedAndOutOfRangeIndexesIgnored)
{
    Sequencer s;
    // Values are limited to -1 through 15, where -1 marks an empty step.
    s.setStep (4, 20);
    EXPECT_EQ (s.getStep (4), 15);
    s.setStep (4, -7);
    EXPECT_EQ (s.getStep (4), -1);
    // Valid indexes run from 0 to 31, so 32 is the first one past the end. Such writes are dropped
    // and such reads give -1.
    s.setStep (32, 1);
    s.setStep (-1, 1);
    EXPECT_EQ (s.getStep (32), -1);
    EXPECT_EQ (s.getNumActiveSteps(), 0);

    for (int i = 0; i < Sequencer::numSteps; ++i)
        s.setStep (i, 0);
    EXPECT_EQ (s.getNumActiveSteps(), 32);
}

TEST (Sequencer, StepValidityFollowsTheTargetsStateCount)
{
    Sequencer s;
    s.setStep (0, 3);
    s.setStep (1, 1);
    EXPECT_TRUE (s.isStepValid (0));        // no target seen yet
    // Two states means indexes 0 and 1, so the step naming state 3 becomes invalid while the one
    // naming state 1 stays valid.
    s.targetStateCount = 2;
    EXPECT_FALSE (s.isStepValid (0));
    EXPECT_TRUE (s.isStepValid (1));
    EXPECT_TRUE (s.isStepValid (2));        // empty
    // An index outside the row is accepted in the same way as an empty step.
    EXPECT_TRUE (s.isStepValid (40));
}

TEST (Sequencer, SavedTreeRoundTripsWithThirtyTwoSteps)
{
    Sequencer s;
    s.setStep (0, 0);
    s.setStep (1, 1);
    s.setStep (2, 2);
    s.endMode = Sequencer::JumpToStep;
    s.jumpTarget = 1;
    s.targetNodeId = juce::Uuid ("00112233445566778899aabbccddeeff");
    // Set to something other than 0 so that the check after loading can tell whether the position
    // was saved.
    s.currentStep = 2;

    const auto tree = s.getState();
    EXPECT_EQ (tree["nodeType"].toString(), "Sequencer");
    // All 32 steps are written, with the 29 unused ones as -1.
    EXPECT_EQ (tree["steps"].toString(), "0,1,2" + juce::String::repeatedString (",-1", 29));
    EXPECT_EQ (tree["targetNodeId"].toString(), "00112233445566778899aabbccddeeff");

    Sequencer loaded;
    // Going through XML turns the properties into text, so loading has to parse them as it would
    // from a file.
    loaded.setState (juce::ValueTree::fromXml (*tree.createXml()));
    EXPECT_EQ (loaded.steps, s.steps);
    EXPECT_EQ (loaded.endMode, 2);
    EXPECT_EQ (loaded.jumpTarget, 1);
    EXPECT_EQ (loaded.targetNodeId, s.targetNodeId);
    EXPECT_EQ (loaded.currentStep, 0);      // not saved
    // Saving the loaded node again must give the same tree, which also covers properties not
    // compared one by one above.
    EXPECT_TRUE (loaded.getState().isEquivalentTo (tree));

    // The factory has to pick the class from the tree alone. The cast gives null for any other
    // class, so it is asserted before it is dereferenced.
    const auto built = zarpo::CompositionNode::createFromState (tree);
    ASSERT_NE (dynamic_cast<Sequencer*> (built.get()), nullptr);
    EXPECT_EQ (dynamic_cast<Sequencer*> (built.get())->steps, s.steps);

    Sequencer unconnected;
    // Without a target the property is still written, holding the null id.
    EXPECT_EQ (unconnected.getState()["targetNodeId"].toString(), juce::Uuid::null().toString());
}

TEST (Sequencer, DamagedStepTextsReadAsFarAsTheyGo)
{
    struct Case { const char* name; const char* steps; std::vector<int> firstSteps; int activeSteps; };
    // Loading is looser than setStep: 40 is kept although setStep would limit it to 15. In "40,-9"
    // the negative value counts as empty, which leaves one active step.
    const Case cases[] = {
        { "two values", "1,2", { 1, 2, -1 }, 2 },
        { "forty values use the first 32", "1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,9,9,9,9,9,9,9,9", { 1, 1 }, 32 },
        { "text that is no number reads 0", "x,2", { 0, 2, -1 }, 2 },
        { "empty text clears every step", "", { -1 }, 0 },
        { "values are kept unclamped", "40,-9", { 40, -9 }, 1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Sequencer s;
        s.setStep (5, 5);
        const auto targetBefore = s.targetNodeId;
        juce::ValueTree tree ("CompositionNode");
        tree.setProperty ("type", 9, nullptr);
        tree.setProperty ("steps", c.steps, nullptr);
        // Text that is not a number reads as 0, which is the looping mode.
        tree.setProperty ("endMode", "junk", nullptr);
        s.setState (tree);
        for (size_t i = 0; i < c.firstSteps.size(); ++i)
            EXPECT_EQ (s.getStep ((int) i), c.firstSteps[i]);
        // The forty-value case fills the row to its end, so the last step is only expected to be
        // empty for the shorter texts.
        if (c.activeSteps < 32)
        {
            EXPECT_EQ (s.getStep (31), -1);
        }
        EXPECT_EQ (s.getNumActiveSteps(), c.activeSteps);
        EXPECT_EQ (s.endMode, 0);
        EXPECT_EQ (s.targetNodeId, targetBefore);     // no text: kept

        // A hundred advances is more than three passes over 32 steps, enough to expose an index
        // that keeps growing.
        for (int i = 0; i < 100; ++i)
            s.advanceStep();                          // never leaves the row
        EXPECT_LE (s.currentStep, 31);
    }
}

TEST (Sequencer, AStepIndexAtTheEndOfTheIntRangeGoesBackToTheStartWithoutOverflowing)
{
    Sequencer s;
    s.setStep (0, 0);
    s.setStep (1, 1);
    s.setStep (3, 3);
    s.endMode = 9;
    // Adding 1 to this value would overflow a signed int, which is undefined, so the end of the
    // run has to be detected without that sum. Step 2 is empty, so the run is steps 0 and 1, and
    // the unknown mode 9 loops back to 0.
    s.currentStep = std::numeric_limits<int>::max();
    s.advanceStep();
    EXPECT_EQ (s.currentStep, 0);
}

TEST (Sequencer, SteppingASoundingTargetOnItsLoopAllocatesNothing)
{
    SteppedTarget t (3);
    for (int i = 0; i < 3; ++i)
    {
        t.sequencer.setStep (i, i);
        // A note that crosses the wrap makes the switch deal with a sounding note as well as the
        // new state.
        t.target.states[(size_t) i].lanes[0].hits = { { 3.9, 1.0f } };   // still sounding at the wrap
    }
    int events = 0;
    t.target.onNoteEvent = [&events] (const zarpo::NoteEvent&) { ++events; };
    // Space is set aside in advance so that the callback's own push_back does not show up in the
    // count.
    t.applied.reserve (64);
    // Passes the hit at 3.9 and stops just before the wrap, so a note is already sounding when
    // counting begins.
    t.target.process (3.95);                    // warm-up outside the count

    zarpo::testing::ScopedAllocationCount allocations;
    // The run goes from beat 3.95 to about 43.95 and so wraps at 4, 8 and so on up to 40, ten
    // times.
    for (int i = 0; i < 400; ++i)
        t.target.process (0.1);             // ten loops of the 4-beat target
    EXPECT_EQ (allocations.get().total(), 0);
    EXPECT_GE (t.applied.size(), 10u);
    // Ten loops with one note each give at least ten note-ons and ten note-offs.
    EXPECT_GE (events, 20);
}

namespace
{
constexpr double loopBeats = 3.0;
// twoStateRhythm sets no pitches, so these must equal the pitches that lanes 0 and 1 of a new
// Rhythm play.
constexpr int stateZeroPitch = 36, stateOnePitch = 38;

/** Two 3-beat states, each with one quarter-beat note at its start. */
std::unique_ptr<zarpo::CompositionNode> twoStateRhythm()
{
    auto node = std::make_unique<Rhythm>();
    node->addState();
    for (int i = 0; i < 2; ++i)
    {
        node->states[(size_t) i].length = loopBeats;
        // State i uses lane i, so the pitch of an event tells which state produced it.
        node->states[(size_t) i].lanes[(size_t) i].hits = { { 0.0, 1.0f } };
    }
    return node;
}

std::unique_ptr<zarpo::CompositionNode> twoStateLiveCode()
{
    auto node = std::make_unique<LiveCode>();
    juce::ValueTree tree ("CompositionNode"), states ("States");
    states.setProperty ("numStates", 2, nullptr);
    for (int i = 0; i < 2; ++i)
    {
        juce::ValueTree state ("State");
        state.setProperty ("index", i, nullptr);
        // One note and two rests share the 3-beat cycle, so the only note falls on the loop start,
        // as in the other two nodes.
        state.setProperty ("text", juce::String (i == 0 ? stateZeroPitch : stateOnePitch) + " ~ ~", nullptr);
        states.appendChild (state, nullptr);
    }
    tree.appendChild (states, nullptr);
    node->setState (tree);
    // The tree carries no cycle length, so it is set separately after loading.
    node->setParamValue ("cycleLength", (float) loopBeats);
    return node;
}

std::unique_ptr<zarpo::CompositionNode> twoStatePattern()
{
    auto node = std::make_unique<Pattern>();
    auto noteAt0 = [] (int pitch)
    {
        zarpo::Note n;
        n.start = 0.0;
        // Half a beat is about 31 clock steps, so the note-off falls well after the note-on and
        // long before the loop ends.
        n.duration = 0.5;
        n.pitch = pitch;
        return n;
    };
    node->states[0].length = loopBeats;
    node->states[0].notes = { noteAt0 (stateZeroPitch) };
    node->addStateFromNotes ({ noteAt0 (stateOnePitch) }, loopBeats);
    node->reserveStorage();
    return node;
}
} // namespace

TEST (Sequencer, SwitchingAtEveryLoopPlaysEachEventOnceOnTheBarGrid)
{
    // 8 ms clock steps at 120 BPM; the beat-60 hit may land anywhere inside its step.
    constexpr double stepBeats = 0.016;
    constexpr int totalSteps = 18749;   // just short of 300 beats, so rounding cannot add beat 300

    // Holding a function instead of a node lets each case build its own fresh one.
    struct Case { const char* name; std::unique_ptr<zarpo::CompositionNode> (*make)(); };
    const Case cases[] = {
        { "Rhythm", twoStateRhythm },
        { "LiveCode", twoStateLiveCode },
        { "Pattern", twoStatePattern },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto node = c.make();
        ASSERT_EQ (node->getNumStates(), 2);
        Sequencer sequencer;
        sequencer.setStep (0, 0);
        sequencer.setStep (1, 1);

        struct Sent { bool on; int pitch; int step; };
        std::vector<Sent> sent;
        sent.reserve (1024);
        // Declared outside the playback loop because the recorder captures it by reference and
        // stamps each event with the step being processed.
        int step = 0;
        auto record = [&] (const NoteEvent& e) { sent.push_back ({ e.noteOn, e.note.pitch, step }); };
        // The note callback is set through the concrete class, so each cast is tried in turn and
        // the one that matches installs the recorder.
        if (auto* r = dynamic_cast<Rhythm*> (node.get())) r->onNoteEvent = record;
        if (auto* l = dynamic_cast<LiveCode*> (node.get())) l->onNoteEvent = record;
        if (auto* p = dynamic_cast<Pattern*> (node.get())) p->onNoteEvent = record;

        auto* target = node.get();
        target->onLoopComplete = [&sequencer, target]
        {
            sequencer.advanceStep();
            // No range check is needed here: both steps name existing states, and the default end
            // mode loops between them.
            target->setActiveState (sequencer.getStep (sequencer.currentStep));
        };

        for (step = 0; step < totalSteps; ++step)
            target->process (stepBeats);

        std::vector<Sent> ons;
        for (const auto& e : sent)
            if (e.on)
                ons.push_back (e);

        // Loops start at beats 0, 3 and so on up to 297, which makes 100. A doubled or lost
        // note-on changes the count, and the fixed index 20 below relies on it.
        ASSERT_EQ (ons.size(), 100u);   // one per 3-beat loop
        // Loop 0 plays state 0 and each completion switches to the other state, so even loops give
        // 36 and odd ones 38.
        for (size_t i = 0; i < ons.size(); ++i)
            EXPECT_EQ (ons[i].pitch, i % 2 == 0 ? stateZeroPitch : stateOnePitch) << "note-on " << i;

        // A note-off with the same pitch and step as a note-on would mean a note cut off as it
        // starts, so every pair is compared.
        for (const auto& off : sent)
        {
            if (off.on)
                continue;
            for (const auto& on : ons)
                EXPECT_FALSE (on.pitch == off.pitch && on.step == off.step) << "note-off in its note-on's step " << on.step;
        }

        // The note-on of loop 20 belongs to beat 60: it is sent in the step that reaches it.
        const auto stepEndBeat = (ons[20].step + 1) * stepBeats;
        // 3750 steps of 0.016 make 60 beats, so rounding decides whether the note goes out in the
        // step ending there or in the next. Both are accepted, and 1e-9 absorbs rounding in the
        // check itself.
        EXPECT_GE (stepEndBeat, 60.0 - 1e-9);
        EXPECT_LE (stepEndBeat, 60.0 + stepBeats + 1e-9);
    }
}
