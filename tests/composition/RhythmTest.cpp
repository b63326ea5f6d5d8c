/*
 * Drives a Rhythm node by hand and checks what it plays, how it is edited and how it is saved.
 * process() moves the playhead by a number of beats and sweeps the lanes of the active state;
 * note-ons, note-offs and loop completions leave through callbacks, which RecordingRhythm writes
 * to a log in order. A node has up to 16 states, each with its own length, loop range and eight
 * lanes of hits. Edits and imports fill those lanes, and getState() and setState() carry them to
 * and from a ValueTree. Changing the loop range directly needs a reset() before playing, which
 * puts the playhead at the loop start.
 */
#include "composition/Pattern.h"
#include "composition/Rhythm.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <limits>

using zarpo::Note;
using zarpo::NoteEvent;
using zarpo::Rhythm;

namespace
{
/** A rhythm whose emitted events and loop completions are recorded in order. */
struct RecordingRhythm
{
    RecordingRhythm()
    {
        // Both callbacks capture this, so a recorder has to stay where it was built; a copy would
        // still log into the original.
        rhythm.onNoteEvent = [this] (const NoteEvent& e)
        {
            log.add ((e.noteOn ? "on " : "off ") + juce::String (e.note.pitch));
            events.push_back (e);
        };
        rhythm.onLoopComplete = [this] { log.add ("loop"); };
    }

    void tick (double beats) { rhythm.process (beats); }

    // Empties the events together with the log, so that r.events[0] is the first event since the
    // last call.
    juce::StringArray takeLog()
    {
        auto copy = log;
        log.clear();
        events.clear();
        return copy;
    }

    Rhythm rhythm;
    juce::StringArray log;
    std::vector<NoteEvent> events;
};

// Turns the properties into text and back, as a saved file would, so the loading code receives
// strings instead of typed numbers.
juce::ValueTree throughXml (const juce::ValueTree& tree)
{
    return juce::ValueTree::fromXml (*tree.createXml());
}

juce::String xmlOf (const juce::ValueTree& tree)
{
    return tree.createXml()->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader());
}

juce::String joined (const juce::StringArray& a) { return a.joinIntoString (","); }
} // namespace

TEST (Rhythm, SweepPlaysEachHitOncePerPassInLaneOrderAndCallsTheLoopAtTheBoundary)
{
    struct Case
    {
        const char* name;
        // A loopEnd of -1 means the loop runs to the end of the state, 4 beats by default.
        double loopStart, loopEnd;
        std::vector<std::pair<int, double>> hits;   // lane, start
        std::vector<double> ticks;
        const char* expected;
    };
    // Lane notes: 0 -> 36, 1 -> 38, 2 -> 42.
    const Case cases[] = {
        { "hit at the loop start sounds on the first tick", 0.0, -1.0, { { 0, 0.0 } }, { 0.1 }, "on 36" },
        { "hits before the loop start or at its end never sound", 1.0, 3.0,
          { { 0, 0.5 }, { 1, 3.0 }, { 2, 1.0 } }, { 0.1, 1.0, 1.0, 1.0 },
          // reset puts the playhead at 1.0, so lane 2 sounds at once, then the note-off.
          "on 42,off 42,loop,on 42,off 42" },
        { "crossing the end plays the tail, calls the loop at the boundary, then the head", 0.0, -1.0,
          { { 0, 3.9 }, { 1, 0.05 } }, { 3.8, 0.4 }, "on 38,off 38,on 36,loop,on 38" },
        { "lanes play in lane order within one sweep", 0.0, -1.0,
          { { 2, 0.5 }, { 0, 0.7 }, { 1, 0.6 } }, { 1.0 }, "on 36,on 38,on 42" },
        { "a tick longer than the loop sweeps only from the last position", 0.0, 1.0,
          { { 0, 0.25 }, { 1, 0.75 } }, { 0.5, 2.375 }, "on 36,off 36,on 38,loop" },
        { "loop end 0 with start 0 is silent", 0.0, 0.0, { { 0, 0.0 } }, { 0.5, 5.0 }, "" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        RecordingRhythm r;
        auto& s = r.rhythm.states[0];
        s.loopStart = c.loopStart;
        s.loopEnd = c.loopEnd;
        for (const auto& [lane, start] : c.hits)
            r.rhythm.setHit (lane, start, 0.8f);
        // Needed because the loop start was written directly: the playhead moves there only
        // through reset().
        r.rhythm.reset();
        for (auto beats : c.ticks)
            r.tick (beats);
        EXPECT_EQ (joined (r.log), juce::String (c.expected));
    }
}

TEST (Rhythm, NoteOffFollowsOnceAQuarterBeatHasPassedInLaterTicks)
{
    RecordingRhythm r;
    r.rhythm.setHit (3, 0.0, 1.0f);
    r.tick (0.2);                               // note-on; not counted down in its own tick
    EXPECT_EQ (joined (r.takeLog()), "on 46");
    // The note lasts 0.25 beats. This tick leaves 0.05 of it, so nothing is sent yet, and the tick
    // of 0.05 below ends it.
    r.tick (0.2);
    EXPECT_TRUE (r.takeLog().isEmpty());
    // The counter follows the sounding notes: 1 while the note is held and 0 after its note-off.
    EXPECT_EQ (r.rhythm.getActivityCounter(), 1);
    r.tick (0.05);
    ASSERT_EQ (r.events.size(), 1u);
    EXPECT_FALSE (r.events[0].noteOn);
    EXPECT_EQ (r.events[0].note.pitch, 46);
    EXPECT_EQ (r.events[0].port, 3);
    EXPECT_EQ (r.rhythm.getActivityCounter(), 0);
}

TEST (Rhythm, EventsCarryTheLaneAsPortAndTheScaledClampedVelocity)
{
    struct Case { const char* name; float scale; float hitVelocity; int routing; float expected; };
    const Case cases[] = {
        { "double of 0.8 clamps to 1", 2.0f, 0.8f, 0, 1.0f },
        { "zero scale sends velocity 0", 0.0f, 0.8f, 0, 0.0f },
        { "unit scale passes the hit", 1.0f, 0.5f, 1, 0.5f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        RecordingRhythm r;
        // The port is the lane number with either routing value.
        r.rhythm.states[0].outputRouting = c.routing;
        // The velocity sent is hit velocity times scale, limited to 1: 0.8 * 2 = 1.6 becomes 1. A
        // scale of 0 still sends a note-on, with velocity 0, so receivers must go by noteOn and
        // not by the velocity.
        r.rhythm.setParamValue ("velocityScale", c.scale);
        r.rhythm.setHit (3, 0.5, c.hitVelocity);
        r.tick (1.0);
        ASSERT_EQ (r.events.size(), 1u);
        const auto& e = r.events[0];
        EXPECT_TRUE (e.noteOn);
        EXPECT_EQ (e.port, 3);
        EXPECT_FLOAT_EQ (e.note.velocity, c.expected);
        EXPECT_DOUBLE_EQ (e.note.start, 0.5);
        EXPECT_DOUBLE_EQ (e.note.duration, 0.25);
        EXPECT_EQ (e.note.channel, 1);
        // The event's beat is the point the tick reached, 1.0, while note.start keeps the position
        // of the hit, 0.5.
        EXPECT_DOUBLE_EQ (e.beat, 1.0);
    }
}

TEST (Rhythm, EmptyOrZeroLengthStatesAreSilentAndNeverCompleteALoop)
{
    RecordingRhythm r;
    r.rhythm.setHit (0, 0.0, 1.0f);
    // The loop end defaults to the state's length, so this makes a loop of zero beats. Wrapping a
    // position into it has no meaning, and the playhead has to stay at 0.
    r.rhythm.states[0].length = 0.0;
    r.tick (10.0);
    EXPECT_TRUE (r.log.isEmpty());
    EXPECT_DOUBLE_EQ (r.rhythm.getVisualState().position, 0.0);
}

TEST (Rhythm, HugeStepsOnATinyLoopStayInsideTheLoop)
{
    RecordingRhythm r;
    auto& s = r.rhythm.states[0];
    s.loopStart = 1.0;
    // The loop is a billionth of a beat long. Steps this large must be reduced by a remainder,
    // since subtracting one loop length at a time would take about 10^21 rounds. The reduced
    // position must also not round up onto the loop end, which lies outside the loop.
    s.loopEnd = 1.0 + 1e-9;
    r.rhythm.reset();
    r.tick (1.0e12);
    // A negative step wraps in the same way and reports a loop completion too.
    r.tick (-3.0e11);
    EXPECT_GE (r.rhythm.playheadPosition, s.loopStart);
    EXPECT_LT (r.rhythm.playheadPosition, s.loopEnd);
    EXPECT_EQ (r.log.size(), 2);      // two loop completions, no hits
}

TEST (Rhythm, EditsMatchPositionsWithinAHundredthOfABeat)
{
    Rhythm rhythm;
    rhythm.setHit (0, 1.0, 0.5f);
    // 1.005 is within 0.01 of the hit at 1.0, so this changes the velocity of that hit instead of
    // adding a second one.
    rhythm.setHit (0, 1.005, 0.9f);
    ASSERT_EQ (rhythm.states[0].lanes[0].hits.size(), 1u);
    EXPECT_FLOAT_EQ (rhythm.states[0].lanes[0].hits[0].velocity, 0.9f);

    rhythm.setHit (0, 0.5, 7.0f);                       // clamped and sorted in front
    EXPECT_DOUBLE_EQ (rhythm.states[0].lanes[0].hits[0].start, 0.5);
    EXPECT_FLOAT_EQ (rhythm.states[0].lanes[0].hits[0].velocity, 1.0f);

    rhythm.toggleHit (0, 1.005);                        // removes the hit at 1.0
    ASSERT_EQ (rhythm.states[0].lanes[0].hits.size(), 1u);
    // Toggling where there is no hit adds one, with the default velocity of 0.8.
    rhythm.toggleHit (0, 2.0);
    EXPECT_FLOAT_EQ (rhythm.states[0].lanes[0].hits[1].velocity, 0.8f);

    // Written directly, because setHit would merge two hits only 0.004 apart. removeHit at 2.002
    // then has to take out both, not just the first match.
    rhythm.states[0].lanes[1].hits = { { 2.0, 1.0f }, { 2.004, 1.0f }, { 2.5, 1.0f } };
    rhythm.removeHit (1, 2.002);
    ASSERT_EQ (rhythm.states[0].lanes[1].hits.size(), 1u);
    EXPECT_DOUBLE_EQ (rhythm.states[0].lanes[1].hits[0].start, 2.5);

    rhythm.setHit (8, 0.0, 1.0f);                       // out of range: nothing
    // Notes are limited to 127. Asking for the note of a lane that does not exist gives 60.
    rhythm.setLaneNote (2, 300);
    EXPECT_EQ (rhythm.getLaneNote (2), 127);
    EXPECT_EQ (rhythm.getLaneNote (-1), 60);
}

TEST (Rhythm, RecordHitWrapsTheBeatAndPicksTheLane)
{
    struct Case { const char* name; double beat; int note; bool fillAllLanes; int lane; double start; int laneNote; };
    // The default length is 4 beats, so 5.5 becomes 1.5 and -0.5 becomes 3.5. Lane 0 is occupied
    // in each case, which makes lane 1 the first empty one for the unknown note 77. That lane then
    // changes its own note to 77, whereas a busy lane 7 takes the hit and keeps its note 51.
    const Case cases[] = {
        { "beat past the length wraps", 5.5, 38, false, 1, 1.5, 38 },
        { "negative beat wraps from the end", -0.5, 38, false, 1, 3.5, 38 },
        { "unknown note takes the first empty lane", 1.0, 77, false, 1, 1.0, 77 },
        { "unknown note with every lane busy goes to lane 7", 1.0, 77, true, 7, 1.0, 51 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Rhythm rhythm;
        rhythm.setHit (0, 3.0, 1.0f);
        if (c.fillAllLanes)
            for (int lane = 1; lane < Rhythm::numLanes; ++lane)
                rhythm.setHit (lane, 3.0, 1.0f);

        rhythm.recordHit (c.note, 0.6f, c.beat);
        const auto& lane = rhythm.states[0].lanes[(size_t) c.lane];
        EXPECT_EQ (lane.midiNote, c.laneNote);
        // The velocity is compared exactly: recording stores it as given.
        const auto found = std::any_of (lane.hits.begin(), lane.hits.end(), [&] (const zarpo::DrumHit& h)
                                        { return std::abs (h.start - c.start) < 1e-9 && h.velocity == 0.6f; });
        EXPECT_TRUE (found);
    }
}

TEST (Rhythm, RecordHitOnAStateWithoutLengthDoesNothing)
{
    // With a length of zero or less there is no range to wrap the beat into, so nothing is stored.
    for (const auto length : { 0.0, -2.0 })
    {
        Rhythm rhythm;
        rhythm.states[0].length = length;
        rhythm.recordHit (36, 1.0f, 1.0);
        for (const auto& lane : rhythm.states[0].lanes)
            EXPECT_TRUE (lane.hits.empty());
    }
}

TEST (Rhythm, StateOperationsRespectTheLimitsAndTheActiveIndex)
{
    Rhythm rhythm;
    rhythm.setHit (0, 1.0, 1.0f);
    // Duplicating returns the index of the new state but does not switch to it.
    EXPECT_EQ (rhythm.duplicateState (0), 1);
    EXPECT_EQ (rhythm.getActiveStateIndex(), 0);
    EXPECT_EQ (rhythm.states[1].lanes[0].hits.size(), 1u);
    EXPECT_EQ (rhythm.duplicateState (5), -1);

    // From here each slot is in use, so addState and duplicateState must both answer -1 and leave
    // the states alone.
    while (rhythm.getNumStates() < Rhythm::maxStates)
        rhythm.addState();
    EXPECT_EQ (rhythm.addState(), -1);
    EXPECT_EQ (rhythm.duplicateState (0), -1);

    rhythm.setActiveState (15);
    rhythm.deleteState (15);                            // the active last state
    EXPECT_EQ (rhythm.getNumStates(), 15);
    // With the last state gone, the active index moves down to the new last one, so it stays below
    // the count.
    EXPECT_EQ (rhythm.getActiveStateIndex(), 14);
    // The array keeps all its slots when the count drops, so slot 15 can still be read.
    EXPECT_TRUE (rhythm.states[15].lanes[0].hits.empty());

    rhythm.setActiveState (2);
    rhythm.deleteState (1);                             // below: the following state becomes active
    EXPECT_EQ (rhythm.getActiveStateIndex(), 2);
    EXPECT_EQ (rhythm.getNumStates(), 14);

    Rhythm single;
    // The last remaining state cannot be deleted; a node has at least one.
    single.deleteState (0);
    EXPECT_EQ (single.getNumStates(), 1);
}

TEST (Rhythm, SwitchingStatesSilencesTheNodeAndRestartsAtTheLoopStart)
{
    RecordingRhythm r;
    r.rhythm.setHit (0, 0.0, 1.0f);
    r.rhythm.setHit (1, 0.0, 1.0f);
    r.rhythm.addState();
    r.rhythm.states[1].loopStart = 2.0;
    r.tick (0.1);
    r.takeLog();

    r.rhythm.setActiveState (0);                        // the current state: nothing
    EXPECT_TRUE (r.log.isEmpty());

    r.rhythm.setActiveState (1);
    // The note-offs go out during the switch itself, without waiting for a tick, so no note from
    // the old state keeps sounding.
    EXPECT_EQ (joined (r.takeLog()), "off 36,off 38");
    EXPECT_DOUBLE_EQ (r.rhythm.playheadPosition, 2.0);
    // Both positions move to the loop start. If the last position stayed behind at 0.1, the next
    // tick would sweep from a point that has no meaning in the new state.
    EXPECT_DOUBLE_EQ (r.rhythm.lastPosition, 2.0);
    EXPECT_EQ (r.rhythm.getActivityCounter(), 0);
}

TEST (Rhythm, ImportGivesDefaultLanesFirstThenTheLowestFreeLanes)
{
    Rhythm rhythm;
    // An import replaces the length and the hits but keeps the loop range, so the end stays at 3
    // although the length becomes 8.
    rhythm.states[0].loopEnd = 3.0;
    rhythm.setHit (5, 1.0, 1.0f);

    std::vector<Note> notes;
    // 36 is the default note of lane 0 and gets that lane although 60 comes first in the list. 60
    // and 61 have no default lane and take lanes 1 and 2, replacing the notes there; lane 3 is not
    // needed and keeps 46.
    for (auto [pitch, start] : { std::pair { 60, 1.0 }, { 36, 0.0 }, { 61, 2.0 }, { 60, 0.5 } })
    {
        Note n;
        n.pitch = pitch;
        n.start = start;
        n.velocity = 0.7f;
        notes.push_back (n);
    }
    rhythm.importNotes (notes, 8.0);

    const auto& s = rhythm.states[0];
    EXPECT_DOUBLE_EQ (s.length, 8.0);
    EXPECT_DOUBLE_EQ (s.loopEnd, 3.0);
    EXPECT_EQ (s.lanes[0].midiNote, 36);
    EXPECT_EQ (s.lanes[1].midiNote, 60);
    EXPECT_EQ (s.lanes[2].midiNote, 61);
    EXPECT_EQ (s.lanes[3].midiNote, 46);
    ASSERT_EQ (s.lanes[1].hits.size(), 2u);
    // The hits of a lane end up sorted by start, although the note at 1.0 came first.
    EXPECT_DOUBLE_EQ (s.lanes[1].hits[0].start, 0.5);
    // The hit set before the import is gone, even though no imported note uses its lane.
    EXPECT_TRUE (s.lanes[5].hits.empty());
}

TEST (Rhythm, ImportDropsPitchesBeyondEightLanes)
{
    Rhythm rhythm;
    std::vector<Note> notes;
    // Ten pitches, none of them a lane's default, for eight lanes: 70 to 77 fill lanes 0 to 7, and
    // the notes at 78 and 79 find no lane.
    for (int pitch = 70; pitch < 80; ++pitch)
    {
        Note n;
        n.pitch = pitch;
        notes.push_back (n);
    }
    rhythm.importNotes (notes, 4.0);
    EXPECT_EQ (rhythm.states[0].lanes[7].midiNote, 77);
    size_t total = 0;
    for (const auto& lane : rhythm.states[0].lanes)
        total += lane.hits.size();
    EXPECT_EQ (total, 8u);
}

TEST (Rhythm, StateFromHitsClaimsLanesWithoutStealingAnotherNotesDefault)
{
    Rhythm rhythm;
    std::vector<Note> notes;
    // 70 comes first, but lane 0 belongs by default to 36, which appears later in the list, so 70
    // goes to lane 1. The second 70 joins that lane instead of claiming another.
    for (auto [pitch, start] : { std::pair { 70, 1.0 }, { 36, 0.0 }, { 70, 0.5 } })
    {
        Note n;
        n.pitch = pitch;
        n.start = start;
        n.velocity = 1.5f;                              // kept as given
        notes.push_back (n);
    }
    EXPECT_EQ (rhythm.addStateFromHits (notes, 2.0), 1);
    EXPECT_EQ (rhythm.getActiveStateIndex(), 0);

    const auto& s = rhythm.states[1];
    EXPECT_DOUBLE_EQ (s.length, 2.0);
    EXPECT_EQ (s.lanes[0].midiNote, 36);                // lane 0 kept for the later 36
    EXPECT_EQ (s.lanes[1].midiNote, 70);
    ASSERT_EQ (s.lanes[1].hits.size(), 2u);
    EXPECT_DOUBLE_EQ (s.lanes[1].hits[0].start, 0.5);
    // Unlike setHit, this path does not limit the velocity to 1.
    EXPECT_FLOAT_EQ (s.lanes[1].hits[0].velocity, 1.5f);

    while (rhythm.getNumStates() < Rhythm::maxStates)
        rhythm.addState();
    EXPECT_EQ (rhythm.addStateFromHits (notes, 2.0), -1);
}

TEST (Rhythm, SavedTreeMatchesTheGoldenFormAndRoundTrips)
{
    Rhythm rhythm;
    // A fixed id instead of a random one keeps the saved tree the same on every run.
    rhythm.id = juce::Uuid ("0123456789abcdef0123456789abcdef");
    rhythm.setHit (0, 0.0, 1.0f);
    rhythm.setHit (0, 1.5, 0.5f);
    rhythm.addState();
    rhythm.states[1].length = 2.0;
    rhythm.states[1].outputRouting = 1;
    rhythm.states[1].loopStart = 0.5;
    rhythm.states[1].loopEnd = 1.5;
    rhythm.setActiveState (1);

    const auto tree = rhythm.getState();
    EXPECT_EQ (tree["nodeType"].toString(), "Rhythm");
    const auto states = tree.getChildWithName ("States");
    EXPECT_EQ (tree.indexOf (states), tree.getNumChildren() - 1);

    // The comparison is on text, so the order of the attributes and the form of the numbers count
    // too. Each lane is written even when it is empty, and a loop end that follows the length is
    // stored as -1.0.
    const juce::String golden =
        "<States activeState=\"1\" numStates=\"2\">"
        "<State index=\"0\" length=\"4.0\" outputRouting=\"0\" loopStart=\"0.0\" loopEnd=\"-1.0\"><DrumLanes>"
        "<DrumLane midiNote=\"36\"><Hits><Hit start=\"0.0\" velocity=\"1.0\"/><Hit start=\"1.5\" velocity=\"0.5\"/></Hits></DrumLane>"
        "<DrumLane midiNote=\"38\"><Hits/></DrumLane><DrumLane midiNote=\"42\"><Hits/></DrumLane>"
        "<DrumLane midiNote=\"46\"><Hits/></DrumLane><DrumLane midiNote=\"39\"><Hits/></DrumLane>"
        "<DrumLane midiNote=\"45\"><Hits/></DrumLane><DrumLane midiNote=\"49\"><Hits/></DrumLane>"
        "<DrumLane midiNote=\"51\"><Hits/></DrumLane></DrumLanes></State>"
        "<State index=\"1\" length=\"2.0\" outputRouting=\"1\" loopStart=\"0.5\" loopEnd=\"1.5\"><DrumLanes>"
        "<DrumLane midiNote=\"36\"><Hits/></DrumLane><DrumLane midiNote=\"38\"><Hits/></DrumLane>"
        "<DrumLane midiNote=\"42\"><Hits/></DrumLane><DrumLane midiNote=\"46\"><Hits/></DrumLane>"
        "<DrumLane midiNote=\"39\"><Hits/></DrumLane><DrumLane midiNote=\"45\"><Hits/></DrumLane>"
        "<DrumLane midiNote=\"49\"><Hits/></DrumLane><DrumLane midiNote=\"51\"><Hits/></DrumLane>"
        "</DrumLanes></State></States>";
    EXPECT_EQ (xmlOf (states), golden);

    Rhythm loaded;
    // Loading goes through XML, so numbers arrive as strings; the tree saved again must still
    // equal the typed original.
    loaded.setState (throughXml (tree));
    EXPECT_EQ (loaded.id, rhythm.id);
    EXPECT_EQ (loaded.getActiveStateIndex(), 1);
    EXPECT_TRUE (loaded.getState().isEquivalentTo (tree));
}

TEST (Rhythm, OlderSingleStateTreeLoadsFromTheNodeAttributes)
{
    const auto xml = juce::parseXML (
        "<CompositionNode type=\"6\" name=\"Old\" length=\"3.0\" outputRouting=\"1\" loopEnd=\"2.0\">"
        "<DrumLanes><DrumLane midiNote=\"40\"><Hits><Hit start=\"0.25\"/><Hit start=\"0.0\" velocity=\"0.3\"/></Hits>"
        "</DrumLane><DrumLane/></DrumLanes></CompositionNode>");
    Rhythm rhythm;
    // A second state beforehand shows that loading sets the count back to 1 instead of keeping
    // what the node had.
    rhythm.addState();
    rhythm.setState (juce::ValueTree::fromXml (*xml));

    EXPECT_EQ (rhythm.getNumStates(), 1);
    EXPECT_EQ (rhythm.name, "Old");
    const auto& s = rhythm.states[0];
    EXPECT_DOUBLE_EQ (s.length, 3.0);
    EXPECT_EQ (s.outputRouting, 1);
    EXPECT_DOUBLE_EQ (s.loopEnd, 2.0);
    EXPECT_EQ (s.lanes[0].midiNote, 40);
    ASSERT_EQ (s.lanes[0].hits.size(), 2u);
    EXPECT_DOUBLE_EQ (s.lanes[0].hits[0].start, 0.25);     // stored order kept
    // The stored hit has no velocity, so it gets the default of 0.8.
    EXPECT_FLOAT_EQ (s.lanes[0].hits[0].velocity, 0.8f);
    EXPECT_EQ (s.lanes[1].midiNote, 38);                   // missing key: the lane's default
    // The tree lists two lanes; the remaining ones keep their default notes.
    EXPECT_EQ (s.lanes[2].midiNote, 42);
}

TEST (Rhythm, DamagedTreesFallBackToDefaultsAndClamps)
{
    struct Case { const char* name; const char* xml; int numStates, activeState; double length0, length1; };
    // The state count is brought into 1 to 16 and the active index into the valid states: 99
    // becomes 16, -3 becomes 0, and 5 with two states becomes 1. A state without an index takes
    // its position in the list. The element's name is not checked, only its index, so the second
    // child fills slot 1. Text that is not a number reads as 0, which gives a length of 0 and a
    // count raised to 1.
    const Case cases[] = {
        { "too many states and a negative active index",
          "<CompositionNode type=\"6\"><States numStates=\"99\" activeState=\"-3\"><State length=\"2\"/></States></CompositionNode>",
          16, 0, 2.0, 4.0 },
        { "indexes outside the slots are skipped",
          "<CompositionNode type=\"6\"><States numStates=\"2\" activeState=\"5\"><State index=\"40\" length=\"9\"/>"
          "<Whatever index=\"1\" length=\"6\"/></States></CompositionNode>",
          2, 1, 4.0, 6.0 },
        { "unreadable numbers read as zero",
          "<CompositionNode type=\"6\"><States numStates=\"abc\"><State length=\"xyz\"/></States></CompositionNode>",
          1, 0, 0.0, 4.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Rhythm rhythm;
        rhythm.setState (juce::ValueTree::fromXml (*juce::parseXML (c.xml)));
        EXPECT_EQ (rhythm.getNumStates(), c.numStates);
        EXPECT_EQ (rhythm.getActiveStateIndex(), c.activeState);
        EXPECT_DOUBLE_EQ (rhythm.states[0].length, c.length0);
        // Slot 1 is read even when only one state is in use; it then holds the default length of
        // 4.
        EXPECT_DOUBLE_EQ (rhythm.states[1].length, c.length1);

        RecordingRhythm r;
        // The repaired values go through another save and load before playing, so what was read
        // must also be something that can be written.
        r.rhythm.setState (rhythm.getState());
        for (int i = 0; i < 10; ++i)
            r.tick (0.7);                           // plays without a fault
    }
}

TEST (Rhythm, NanHitsFromAFileSortSafelyAndNeverSound)
{
    RecordingRhythm r;
    auto& hits = r.rhythm.states[0].lanes[0].hits;
    const auto nan = std::numeric_limits<double>::quiet_NaN();
    // Every third start is NaN and the others descend from 3.0 in steps of 0.05, so the lane is
    // badly out of order. NaN compares false with everything, so sorting by a plain less-than
    // would break the ordering rules of std::sort, which is undefined behaviour. NaN therefore
    // needs a fixed place, and it goes last.
    for (int i = 0; i < 40; ++i)
        hits.push_back ({ i % 3 == 0 ? nan : 3.0 - i * 0.05, 1.0f });
    r.rhythm.setHit (0, 3.5, 1.0f);                 // sorts the lane
    EXPECT_TRUE (std::isnan (hits.back().start));
    // One tick over the whole 4 beats passes each hit with a real position.
    r.tick (4.0);
    for (const auto& e : r.events)
        EXPECT_FALSE (std::isnan (e.note.start));
}

TEST (Rhythm, TickAllocatesNothingWhileNotesComeAndGo)
{
    Rhythm rhythm;
    int count = 0;
    // These callbacks only count. The log of RecordingRhythm grows and would allocate during the
    // measurement.
    rhythm.onNoteEvent = [&count] (const NoteEvent&) { ++count; };
    rhythm.onLoopComplete = [&count] { ++count; };
    // 8 lanes with 16 hits each make 128 notes a pass. They lie 0.25 beats apart, which is also
    // the length of a note, so notes end and begin throughout the loop.
    for (int lane = 0; lane < Rhythm::numLanes; ++lane)
        for (int step = 0; step < 16; ++step)
            rhythm.setHit (lane, step * 0.25, 0.9f);

    rhythm.process (0.01);                          // the logger is created outside the count
    zarpo::testing::ScopedAllocationCount allocations;
    // 2000 ticks of 0.013 are 26 beats, or six and a half passes. That is about 832 note-ons with
    // nearly as many note-offs, well above the 1000 callbacks checked below.
    for (int i = 0; i < 2000; ++i)
        rhythm.process (0.013);
    // Inside the counted part on purpose: reset() must not allocate either.
    rhythm.reset();
    EXPECT_EQ (allocations.get().total(), 0);
    EXPECT_GT (count, 1000);
}

TEST (Rhythm, FactoryBuildsARhythmFromItsSavedTree)
{
    Rhythm rhythm;
    rhythm.setHit (2, 1.0, 0.4f);
    const auto node = zarpo::CompositionNode::createFromState (throughXml (rhythm.getState()));
    // The factory returns the base type, so the cast is what proves that a Rhythm was built. The
    // pointer borrows from node.
    auto* loaded = dynamic_cast<Rhythm*> (node.get());
    ASSERT_NE (loaded, nullptr);
    EXPECT_EQ (loaded->name, "Rhythm");
    EXPECT_EQ (loaded->states[0].lanes[2].hits.size(), 1u);
}

TEST (Rhythm, ImportFromPatternReadsThePatternsActiveState)
{
    zarpo::Pattern pattern;
    // Adds a second, empty state of 2 beats; it is selected next, so the notes below go into it
    // and not into state 0.
    pattern.addStateFromNotes ({}, 2.0);
    pattern.setActiveState (1);
    for (auto [pitch, start] : { std::pair { 61, 1.0 }, { 36, 0.5 }, { 60, 0.0 } })
    {
        Note n;                             // the pattern keeps its notes sorted by start
        n.pitch = pitch;
        n.start = start;
        n.velocity = 0.6f;
        n.duration = 3.0;
        pattern.addNote (n);
    }
    pattern.setActiveState (0);
    // A note in state 0 would raise the total to 4 if the import read more than the active state.
    pattern.addNote (Note {});              // another state: not imported
    pattern.setActiveState (1);

    Rhythm rhythm;
    // Both nodes share one lock, so reading the pattern while the rhythm is being changed may take
    // it twice. A juce::CriticalSection can be entered again by the thread that already holds it.
    juce::CriticalSection clockLock;        // both nodes on one project's lock
    rhythm.connectionLock = &clockLock;
    pattern.connectionLock = &clockLock;
    rhythm.importFromPattern (pattern);

    const auto& s = rhythm.states[0];
    EXPECT_DOUBLE_EQ (s.length, 2.0);
    // 36 gets its default lane even though 60 starts earlier in the pattern.
    EXPECT_EQ (s.lanes[0].midiNote, 36);
    EXPECT_EQ (s.lanes[1].midiNote, 60);
    EXPECT_EQ (s.lanes[2].midiNote, 61);
    ASSERT_EQ (s.lanes[2].hits.size(), 1u);
    // A hit keeps only start and velocity; the note's duration of 3 beats is not carried over.
    EXPECT_DOUBLE_EQ (s.lanes[2].hits[0].start, 1.0);
    EXPECT_FLOAT_EQ (s.lanes[2].hits[0].velocity, 0.6f);
    size_t total = 0;
    for (const auto& lane : s.lanes)
        total += lane.hits.size();
    EXPECT_EQ (total, 3u);
}
