/*
 * Checks how Pattern edits, switches, copies and saves its states, with playback used where a
 * change must be heard. A Pattern holds up to 16 states and a separate live set of lanes for the
 * active one; edits to the live lanes are carried into the state when it is duplicated or saved.
 * The tests build notes with noteAt, compare start lists through startsOf and send trees through
 * XML text. Saved trees are also damaged, shortened or laid out in the older form, and must read
 * back with defaults and clamped counts.
 */
#include "composition/Pattern.h"

#include <gtest/gtest.h>

using zarpo::CompositionNode;
using zarpo::Note;
using zarpo::NoteEvent;
using zarpo::Pattern;

namespace
{
// Sets the three fields these tests vary and leaves the others at the defaults of Note.
Note noteAt (double start, int pitch = 60, double duration = 0.5)
{
    Note n;
    n.start = start;
    n.pitch = pitch;
    n.duration = duration;
    return n;
}

// The lists are compared exactly, without a tolerance, so expected values must come from the same
// arithmetic as the code under test.
std::vector<double> startsOf (const std::vector<Note>& notes)
{
    std::vector<double> starts;
    for (const auto& n : notes)
        starts.push_back (n.start);
    return starts;
}

// The text form keeps no types: numbers and flags come back as strings, so the readers must
// convert them. Using the tree in memory directly would not show that.
juce::ValueTree throughXml (const juce::ValueTree& tree)
{
    return juce::ValueTree::fromXml (*tree.createXml());
}
} // namespace

TEST (Pattern, StateOperationsRespectTheirLimits)
{
    Pattern p;
    p.addNote (noteAt (1.0));
    // State 0 exists from the beginning, so the loop adds 15 and gets back their indices, 1 to 15.
    // A full pattern answers -1 to addState and duplicateState alike and keeps its 16 states.
    for (int i = 1; i < Pattern::maxStates; ++i)
        EXPECT_EQ (p.addState(), i);
    EXPECT_EQ (p.addState(), -1);
    EXPECT_EQ (p.duplicateState (0), -1);
    EXPECT_EQ (p.getNumStates(), 16);

    Pattern single;
    single.deleteState (0);                 // the last remaining state stays
    EXPECT_EQ (single.getNumStates(), 1);
    EXPECT_EQ (single.duplicateState (1), -1);
    EXPECT_EQ (single.duplicateState (-1), -1);

    single.addNote (noteAt (2.0, 64));
    single.lanes[1].enabled = true;         // a live edit, saved into the copy
    EXPECT_EQ (single.duplicateState (0), 1);
    EXPECT_EQ (single.states[1].notes.size(), 1u);
    EXPECT_TRUE (single.states[1].lanes[1].enabled);
    EXPECT_EQ (single.getActiveStateIndex(), 0);

    // A new state begins with the defaults and not as a copy of the active one: neither the note
    // nor the enabled lane 1 shows up in it.
    const auto fresh = single.addState();
    EXPECT_TRUE (single.states[(size_t) fresh].notes.empty());
    EXPECT_FALSE (single.states[(size_t) fresh].lanes[1].enabled);
}

TEST (Pattern, DeletingBelowTheActiveStateLeavesTheIndexSoTheNextStatePlays)
{
    Pattern p;
    for (int i = 0; i < 3; ++i)
        p.addState();
    // The lengths 1 to 4 mark the states. Removing the second leaves 1, 3 and 4 while the active
    // index stays 2, so it now points to the state of length 4 instead of the one of length 3.
    for (int i = 0; i < 4; ++i)
        p.states[(size_t) i].length = i + 1.0;
    p.setActiveState (2);

    p.deleteState (1);
    EXPECT_EQ (p.getNumStates(), 3);
    EXPECT_EQ (p.getActiveStateIndex(), 2);
    EXPECT_EQ (p.states[2].length, 4.0);    // the state that followed the old active one
    EXPECT_EQ (p.states[3].length, 4.0);    // the freed slot is back at its defaults

    p.deleteState (2);
    EXPECT_EQ (p.getActiveStateIndex(), 1); // out of range: the last state
    // An index beyond the count is ignored.
    p.deleteState (5);
    EXPECT_EQ (p.getNumStates(), 2);
}

TEST (Pattern, StateSwitchSilencesRestartsAndCapturesTheBaseline)
{
    Pattern p;
    std::vector<NoteEvent> events;
    p.onNoteEvent = [&] (const NoteEvent& e) { events.push_back (e); };
    p.addNote (noteAt (0.0, 60, 2.0));
    p.addState();
    p.states[1].loopStart = 1.0;
    p.states[1].notes = { noteAt (1.0, 72) };
    p.states[1].mutation.enabled = true;
    p.reserveStorage();

    p.process (0.5);                        // the note at 0 sounds
    ASSERT_EQ (events.size(), 1u);

    // The switch ends the sounding note through the callback, puts the lanes at the new state's
    // loop start and, with mutation enabled there, copies its notes as the baseline.
    p.setActiveState (1);
    ASSERT_EQ (events.size(), 2u);
    EXPECT_FALSE (events[1].noteOn);
    EXPECT_EQ (events[1].note.pitch, 60);
    EXPECT_EQ (p.lanes[0].position, 1.0);
    EXPECT_EQ (p.states[1].mutationBaseline.size(), 1u);

    p.process (0.25);                       // the new state plays at once, from its loop start
    ASSERT_EQ (events.size(), 3u);
    EXPECT_TRUE (events[2].noteOn);
    EXPECT_EQ (events[2].note.pitch, 72);

    // Neither call may touch playback. Note 72 lasts 0.5 and has sounded for 0.25, so a repeated
    // switch that was carried out would show up as a fourth event, its note-off.
    p.setActiveState (1);                   // already active
    p.setActiveState (7);                   // out of range
    EXPECT_EQ (events.size(), 3u);
}

TEST (Pattern, RecordedNotesAreFoldedIntoTheStateAndClamped)
{
    struct Case { const char* name; int pitch; float velocity; double beat, duration; double start, storedDuration; int storedPitch; float storedVelocity; };
    // Beats are folded by the length of 4: 5.5 becomes 1.5 and -0.5 becomes 3.5. A duration of
    // 0.01 is raised to 0.0625, pitch 200 drops to 127, and velocities end between 0 and 1.
    const Case cases[] = {
        { "past the length", 60, 1.5f, 5.5, 0.01, 1.5, 0.0625, 60, 1.0f },
        { "negative beat", 60, 0.5f, -0.5, 1.0, 3.5, 1.0, 60, 0.5f },
        { "pitch above the range", 200, -1.0f, 2.0, 0.5, 2.0, 0.5, 127, 0.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Pattern p;
        p.recordNote (c.pitch, c.velocity, c.beat, c.duration);
        ASSERT_EQ (p.states[0].notes.size(), 1u);
        const auto& n = p.states[0].notes[0];
        EXPECT_DOUBLE_EQ (n.start, c.start);
        EXPECT_DOUBLE_EQ (n.duration, c.storedDuration);
        EXPECT_EQ (n.pitch, c.storedPitch);
        EXPECT_FLOAT_EQ (n.velocity, c.storedVelocity);
        EXPECT_EQ (n.channel, 1);
    }
}

TEST (Pattern, NoteEditsKeepTheListSorted)
{
    Pattern p;
    p.addNote (noteAt (3.0));
    p.addNote (noteAt (1.0));
    p.addNote (noteAt (2.0));
    EXPECT_EQ (startsOf (p.states[0].notes), (std::vector<double> { 1.0, 2.0, 3.0 }));
    // Indices refer to the sorted list, so 1 removes the note at 2.0, although that one was added
    // last. Index 9 is out of range and does nothing.
    p.removeNote (1);
    p.removeNote (9);
    EXPECT_EQ (startsOf (p.states[0].notes), (std::vector<double> { 1.0, 3.0 }));

    auto withNan = noteAt (std::numeric_limits<double>::quiet_NaN());
    // Put in directly at the front, so that the next addNote has to sort it. With a plain
    // less-than, a start that is not a number looks equal to every other start, which breaks the
    // ordering a standard sort requires.
    p.states[0].notes.insert (p.states[0].notes.begin(), withNan);
    p.addNote (noteAt (0.5));               // a damaged start sorts last and breaks nothing
    EXPECT_EQ (p.states[0].notes.front().start, 0.5);
    EXPECT_TRUE (std::isnan (p.states[0].notes.back().start));

    p.clearNotes();
    EXPECT_TRUE (p.states[0].notes.empty());
}

TEST (Pattern, TransformsBuildANewOneStatePattern)
{
    Pattern p;
    p.name = "Riff";
    p.addState();
    p.addNote (noteAt (1.0, 120, 0.5));
    p.addNote (noteAt (2.26, 5, 1.0));

    // 120 + 10 is clamped to 127, while 5 + 10 gives 15. The result gets an id of its own, in
    // contrast to the copy constructor, which keeps it. The later transforms start from p again,
    // which stays as it was.
    const auto t = p.transpose (10);
    EXPECT_EQ (t.name, "Riff (transposed)");
    EXPECT_EQ (t.getNumStates(), 1);
    EXPECT_EQ (t.states[0].notes[0].pitch, 127);
    EXPECT_EQ (t.states[0].notes[1].pitch, 15);
    EXPECT_NE (t.id, p.id);

    // A note's new start is the length minus its old start and its duration: 4 - 1 - 0.5 is 2.5.
    // The list is sorted again, so the later note comes first. Its expected start is left as a
    // formula because the comparison is exact and a rounded 0.74 might be a different double.
    const auto r = p.reverse();
    EXPECT_EQ (r.name, "Riff (reversed)");
    EXPECT_EQ (startsOf (r.states[0].notes), (std::vector<double> { 4.0 - 2.26 - 1.0, 2.5 }));

    const auto s = p.stretch (2.0);
    EXPECT_EQ (s.name, "Riff (stretched)");
    EXPECT_EQ (s.states[0].length, 8.0);
    EXPECT_EQ (s.states[0].notes[1].duration, 2.0);

    // 2.26 / 0.5 is 4.52, which rounds to 5 grid steps, or 2.5.
    const auto q = p.quantize (0.5);
    EXPECT_EQ (q.name, "Riff (quantized)");
    EXPECT_EQ (startsOf (q.states[0].notes), (std::vector<double> { 1.0, 2.5 }));

    const auto zeroGrid = p.quantize (0.0);  // not a grid: starts stay, never not-a-number
    EXPECT_EQ (startsOf (zeroGrid.states[0].notes), (std::vector<double> { 1.0, 2.26 }));
}

TEST (Pattern, TreeRoundTripsStatesNotesLanesAndMutation)
{
    Pattern p;
    p.name = "Bass";
    p.addNote (noteAt (0.5, 40));
    p.setParamValue ("swing", 0.25f);
    // The notes are given out of order and must be stored sorted. The result is the index of the
    // new state.
    const auto second = p.addStateFromNotes ({ noteAt (3.0, 50), noteAt (1.0, 45) }, 8.0);
    ASSERT_EQ (second, 1);
    auto& s = p.states[1];
    s.loopStart = 2.0;
    s.loopEnd = 6.0;
    s.outputRouting = 1;
    // Filled in field order without names, so a field inserted in the middle would shift the
    // values; the checks by name further down would notice that.
    s.lanes[2] = { true, 0.5f, 2, -12, true, 0.75f, false };
    s.mutation = { true, 0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 3 };
    p.setActiveState (1);
    // Made after the switch, on the live lanes. After loading it must turn up both in the state
    // and in the live lanes.
    p.lanes[3].speedRatio = 2.0f;           // live edit on the active state

    const auto tree = p.getState();
    EXPECT_EQ (tree["nodeType"].toString(), "Pattern");
    const auto statesTree = tree.getChildWithName ("States");
    // Names are checked by position, so the order in which getState writes them is part of the
    // format pinned down here.
    EXPECT_EQ (statesTree.getPropertyName (0).toString(), "activeState");
    EXPECT_EQ (statesTree.getPropertyName (1).toString(), "numStates");
    const auto stateTree = statesTree.getChild (1);
    const char* stateKeys[] = { "index", "length", "loopStart", "loopEnd", "outputRouting" };
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ (stateTree.getPropertyName (i).toString(), stateKeys[i]);
    EXPECT_EQ (stateTree.getChild (0).getType().toString(), "Notes");
    EXPECT_EQ (stateTree.getChild (1).getType().toString(), "Lanes");
    EXPECT_EQ (stateTree.getChild (2).getType().toString(), "Mutation");
    EXPECT_EQ (stateTree.getChild (2).getPropertyName (7).toString(), "maxPitchDeviation");

    const auto back = CompositionNode::createFromState (throughXml (tree));
    auto* q = dynamic_cast<Pattern*> (back.get());
    ASSERT_NE (q, nullptr);
    EXPECT_EQ (q->id, p.id);
    EXPECT_EQ (q->name, "Bass");
    EXPECT_EQ (q->getNumStates(), 2);
    EXPECT_EQ (q->getActiveStateIndex(), 1);
    EXPECT_FLOAT_EQ (q->findParam ("swing")->value, 0.25f);
    EXPECT_EQ (startsOf (q->states[0].notes), (std::vector<double> { 0.5 }));
    EXPECT_EQ (startsOf (q->states[1].notes), (std::vector<double> { 1.0, 3.0 }));
    const auto& r = q->states[1];
    EXPECT_EQ (r.length, 8.0);
    EXPECT_EQ (r.loopStart, 2.0);
    EXPECT_EQ (r.loopEnd, 6.0);
    EXPECT_EQ (r.outputRouting, 1);
    EXPECT_TRUE (r.lanes[2].enabled);
    EXPECT_EQ (r.lanes[2].direction, 2);
    EXPECT_EQ (r.lanes[2].pitchOffset, -12);
    EXPECT_TRUE (r.lanes[2].inverted);
    EXPECT_FALSE (r.lanes[2].looping);
    EXPECT_FLOAT_EQ (r.lanes[2].velocityScale, 0.75f);
    EXPECT_FLOAT_EQ (r.lanes[3].speedRatio, 2.0f);
    EXPECT_FLOAT_EQ ((float) q->lanes[3].speedRatio, 2.0f);
    EXPECT_TRUE (r.mutation.enabled);
    EXPECT_FLOAT_EQ (r.mutation.noteAdd, 0.5f);
    EXPECT_FLOAT_EQ (r.mutation.driftAccumulation, 0.6f);
    EXPECT_EQ (r.mutation.maxPitchDeviation, 3);
    EXPECT_TRUE (r.mutationBaseline.empty());   // never saved
}

TEST (Pattern, DamagedOrOlderTreesReadWithDefaultsAndClamps)
{
    struct Case { const char* name; int numStates, activeState; int expectedNum, expectedActive; };
    for (auto c : { Case { "too many states", 40, 20, 16, 15 }, Case { "active beyond the states", 3, 9, 3, 2 },
                    Case { "negative counts", -2, -5, 1, 0 } })
    {
        SCOPED_TRACE (c.name);
        // The count is held between 1 and 16 and the active index below the count: 40 and 20
        // become 16 and 15, 3 and 9 become 3 and 2, and negative values end as one state with
        // index 0.
        juce::ValueTree tree ("CompositionNode");
        juce::ValueTree statesTree ("States");
        statesTree.setProperty ("numStates", c.numStates, nullptr).setProperty ("activeState", c.activeState, nullptr);
        tree.appendChild (statesTree, nullptr);
        Pattern p;
        p.setState (tree);
        EXPECT_EQ (p.getNumStates(), c.expectedNum);
        EXPECT_EQ (p.getActiveStateIndex(), c.expectedActive);
    }

    Pattern p;
    p.addState();
    p.states[1].notes = { noteAt (1.0) };
    p.states[1].lanes[1].enabled = true;
    p.states[1].mutation.noteDrop = 0.5f;
    p.states[0].notes = { noteAt (2.0) };

    juce::ValueTree tree ("CompositionNode");
    juce::ValueTree statesTree ("States");
    // Index 99 has no slot, so that child is passed over. The other child has no index and takes
    // its position in the list instead, and its type name is not looked at.
    statesTree.setProperty ("numStates", 2, nullptr);
    statesTree.appendChild (juce::ValueTree ("State").setProperty ("index", 99, nullptr), nullptr);      // skipped
    statesTree.appendChild (juce::ValueTree ("Whatever").setProperty ("length", 6.0, nullptr), nullptr); // index 1 by position
    tree.appendChild (statesTree, nullptr);
    p.setState (tree);

    EXPECT_EQ (p.states[0].notes.size(), 1u);     // not mentioned: kept
    EXPECT_EQ (p.states[1].length, 6.0);
    EXPECT_TRUE (p.states[1].notes.empty());      // no "Notes": emptied
    EXPECT_TRUE (p.states[1].lanes[1].enabled);   // no "Lanes": kept
    EXPECT_FLOAT_EQ (p.states[1].mutation.noteDrop, 0.5f);

    // The older form has no States child: length, loop end, notes and lanes lie on the node itself
    // and become a single state, which also brings p down from two states to one. The notes are
    // not sorted on loading, unlike in addNote.
    juce::ValueTree older ("CompositionNode");
    older.setProperty ("length", 3.0, nullptr).setProperty ("loopEnd", 2.0, nullptr);
    juce::ValueTree notes ("Notes");
    notes.appendChild (noteAt (2.5).toValueTree(), nullptr);
    notes.appendChild (noteAt (0.5).toValueTree(), nullptr);
    older.appendChild (notes, nullptr);
    juce::ValueTree lanes ("Lanes");
    lanes.appendChild (juce::ValueTree ("Lane"), nullptr);
    lanes.appendChild (juce::ValueTree ("Lane").setProperty ("enabled", true, nullptr), nullptr);
    older.appendChild (lanes, nullptr);
    p.setState (older);
    EXPECT_EQ (p.getNumStates(), 1);
    EXPECT_EQ (p.getActiveStateIndex(), 0);
    EXPECT_EQ (p.states[0].length, 3.0);
    EXPECT_EQ (p.states[0].loopEnd, 2.0);
    EXPECT_EQ (startsOf (p.states[0].notes), (std::vector<double> { 2.5, 0.5 }));  // saved order
    EXPECT_TRUE (p.states[0].lanes[0].enabled);
    // Reads the live lanes and not the state's, so loading must refresh both.
    EXPECT_TRUE ((bool) p.lanes[1].enabled);
}

TEST (Pattern, CopiesKeepIdentityCallbacksAndPlayback)
{
    Pattern p;
    int calls = 0;
    p.onNoteEvent = [&] (const NoteEvent&) { ++calls; };
    p.addNote (noteAt (0.0, 60, 4.0));
    p.process (0.25);
    ASSERT_EQ (calls, 1);

    // The copy takes over the id, the sounding note, the lane position and the callback. The
    // callback still counts in the same variable, so calling it through the copy raises calls to
    // 2.
    Pattern copy (p);
    EXPECT_EQ (copy.id, p.id);
    EXPECT_EQ (copy.getActivityCounter(), 1);
    EXPECT_EQ ((double) copy.lanes[0].position, 0.25);
    copy.onNoteEvent (NoteEvent {});
    EXPECT_EQ (calls, 2);

    Pattern moved (std::move (copy));
    EXPECT_EQ (moved.id, p.id);
    EXPECT_EQ (moved.states[0].notes.size(), 1u);
}

TEST (Pattern, SeedReachesTheMutationGeneratorThroughItsMask)
{
    Pattern p;
    // Without setRandomSeed the generator starts from 42 itself. After it, the seed goes in XORed
    // with the mask, so the mutation generator and the node's own engine draw different sequences
    // from one seed. A call uses up a number, so the first one after seeding is compared.
    EXPECT_EQ (p.mutationRng(), std::mt19937_64 (42)());

    p.setRandomSeed (1234);
    EXPECT_EQ (p.getRandomSeed(), 1234u);
    EXPECT_EQ (p.mutationRng(), std::mt19937_64 (1234 ^ 0xa5a5a5a5a5a5a5a5ull)());
    EXPECT_EQ (p.getRandomEngine()(), std::mt19937_64 (1234)());
}

TEST (Pattern, FactoryBuildsAPatternForATreeWithoutType)
{
    // Pattern is what createFromState falls back to when a tree has no nodeType.
    const auto node = CompositionNode::createFromState (juce::ValueTree ("CompositionNode"));
    ASSERT_NE (dynamic_cast<Pattern*> (node.get()), nullptr);
    EXPECT_FALSE (node->id.isNull());       // a tree without "id" gives a fresh one
    EXPECT_EQ (node->getParameters().size(), 3u);
}
