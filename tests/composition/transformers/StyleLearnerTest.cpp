/*
 * Exercises StyleLearner's ways of working: learning from notes, moving incoming notes toward the
 * learned style, and composing notes as time advances. Most tests load a small hand-made model
 * with setState, so the expected pitch, velocity and timing can be worked out exactly. Random
 * choices are compared with a reference engine of the same seed or with expected shares.
 * NoteCapture records the output, moves time forward with run and counts hanging notes and stray
 * note-offs. The last tests cover clearing, loading of odd trees, allocation and editor calls made
 * from a second thread.
 */
#include "composition/transformers/StyleLearner.h"

#include "composition/RandomDraws.h"
#include "composition/transformers/NoteCapture.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

using namespace zarpo;
using namespace zarpo::testing;

namespace
{
// A power of two, so sums of ticks are exact in a double and beats such as 0.5 can be compared
// with EXPECT_EQ.
constexpr double tick = 1.0 / 64.0;

// One saved continuation. The fields match the properties of an "E" child: { 7, 2, 1, 0.8f, 1 }
// writes pc 7, iv 2, db 1, vel 0.8 and cnt 1.
struct Entry { int pc, iv, db; float vel; int cnt; };

/** A saved tree with one context: the key that an empty history looks up at order 2. */
juce::ValueTree styleTree (int mode, const std::vector<Entry>& entries,
                           const juce::String& histogram = "0,0,0,0,0,0,0,0,0,0,0,0")
{
    StyleLearner blank;
    auto tree = blank.getState();
    tree.setProperty ("mode", mode, nullptr);
    tree.setProperty ("pitchHistogram", histogram, nullptr);
    // A juce::ValueTree is a handle to shared data, so the context appended to this child further
    // down also appears in the returned tree.
    auto transitions = tree.getChildWithName ("StyleTransitions");
    juce::ValueTree context ("Context");
    context.setProperty ("pitchClasses", "0,0", nullptr);
    context.setProperty ("lastInterval", 0, nullptr);
    context.setProperty ("durationBucket", 0, nullptr);
    for (const auto& e : entries)
    {
        juce::ValueTree child ("E");
        child.setProperty ("pc", e.pc, nullptr);
        child.setProperty ("iv", e.iv, nullptr);
        child.setProperty ("db", e.db, nullptr);
        child.setProperty ("vel", e.vel, nullptr);
        child.setProperty ("cnt", e.cnt, nullptr);
        context.appendChild (child, nullptr);
    }
    transitions.appendChild (context, nullptr);
    return tree;
}

// With a single continuation there is nothing to choose between, so the composed pitch does not
// depend on the seed or the temperature.
const std::vector<Entry> oneEntry { { 7, 2, 1, 0.8f, 1 } };

// Twelve half-beat notes without gaps, covering beats 0 to 6.
std::vector<Note> melody()
{
    std::vector<Note> notes;
    const int pitches[] = { 60, 62, 64, 65, 67, 65, 64, 62, 60, 64, 67, 72 };
    for (int i = 0; i < 12; ++i)
    {
        Note n;
        n.start = 0.5 * i;
        n.duration = 0.5;
        n.pitch = pitches[i];
        n.velocity = 0.7f;
        notes.push_back (n);
    }
    return notes;
}
} // namespace

TEST (StyleLearner, EmptyModelPassesEverythingAndComposesNothing)
{
    for (int mode = 0; mode <= 3; ++mode)
    {
        SCOPED_TRACE (mode);
        StyleLearner s;
        s.mode = mode;
        NoteCapture out (s);
        s.receiveNoteEvent (noteOn (61, 0.3f));
        s.receiveNoteEvent (noteOff (61));
        out.run (4.0, tick);

        ASSERT_EQ (out.events.size(), 2u);
        EXPECT_EQ (out.events[0].event.note.pitch, 61);
        EXPECT_EQ (out.events[0].event.note.velocity, 0.3f);
        EXPECT_EQ (out.events[1].event.note.pitch, 61);
    }
    StyleLearner s;
    // With no model to draw on, the generated pitch is 60.
    EXPECT_EQ (s.generatePitchFromModel(), 60);
}

TEST (StyleLearner, ModeDecidesWhetherMainInputNotesAreLearned)
{
    struct Case { const char* name; int mode; float learnedPc0; };
    const Case cases[] = {
        { "learn", 0, 3.0f },
        { "generate", 1, 0.0f },
        { "transform", 2, 0.0f },
        { "both", 3, 3.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        StyleLearner s;
        s.mode = c.mode;
        NoteCapture out (s);
        for (int i = 0; i < 3; ++i)
        {
            s.receiveNoteEvent (noteOn (48 + 12 * i));
            s.receiveNoteEvent (noteOff (48 + 12 * i));
        }
        // 48, 60 and 72 all have pitch class 0, so three learned notes add up to 3 in the first
        // bin. The modes that do not learn leave it at 0.
        EXPECT_EQ (s.getModel().pitchHistogram[0], c.learnedPc0);
        if (c.mode == 0)
        {
            EXPECT_EQ (out.pitches (true), (std::vector<int> { 48, 60, 72 }));
        }
    }
}

TEST (StyleLearner, LearnInputLearnsEvenWhileDisabledAndThenTakesOverTheMainInput)
{
    StyleLearner s;
    s.mode = 0;
    s.setEnabled (false);
    NoteCapture out (s);
    for (const int p : { 60, 60, 60, 62 })
    {
        s.receiveLearnNoteEvent (noteOn (p));
        s.receiveLearnNoteEvent (noteOff (p));
    }
    EXPECT_TRUE (out.events.empty());           // nothing is passed on
    EXPECT_TRUE (s.isLearnInputActive());
    EXPECT_FALSE (s.isModelEmpty());
    // Four note-ons were counted; their note-offs were not.
    EXPECT_EQ (s.getActivityCounter(), 4);

    // Mode Learn, but the learn input is active: main-input notes are moved, not learned.
    s.setEnabled (true);
    s.setParamValue ("similarity", 1.0f);
    s.receiveNoteEvent (noteOn (61));
    // C and D are both one semitone from 61, but C was learned three times and D once, so full
    // similarity moves the note to 60.
    EXPECT_EQ (out.pitches (true), std::vector<int> { 60 });
    EXPECT_EQ (s.getModel().pitchHistogram[1], 0.0f);

    // A reset ends the takeover by the learn input. In mode 0 the next main-input note then passes
    // unchanged and is learned.
    s.reset();
    EXPECT_FALSE (s.isLearnInputActive());
    s.receiveNoteEvent (noteOn (61));
    EXPECT_EQ (out.pitches (true), (std::vector<int> { 60, 61 }));
    EXPECT_EQ (s.getModel().pitchHistogram[1], 1.0f);
}

TEST (StyleLearner, SimilarityPullsPitchAndVelocityTowardTheStyle)
{
    const juce::String onlyC = "5,0,0,0,0,0,0,0,0,0,0,0";
    struct Case { const char* name; float similarity; int in; float velocity; int expectedPitch; float expectedVelocity; };
    // Pitch moves by the similarity's share of the way to C: 64 - 0.7 * 4 = 61.2, sent as 61.
    // Velocity uses half the similarity as its weight: 0.35 * 0.8 + 0.65 * 0.4 = 0.54. At full
    // similarity that makes the plain average, 0.6.
    const Case cases[] = {
        { "none", 0.0f, 64, 0.4f, 64, 0.4f },
        { "full", 1.0f, 64, 0.4f, 60, (0.4f + 0.8f) * 0.5f },
        { "partial", 0.7f, 64, 0.4f, 61, 0.7f * 0.8f * 0.5f + 0.4f * (1.0f - 0.35f) },
        { "stays in its octave", 1.0f, 71, 0.4f, 60, (0.4f + 0.8f) * 0.5f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        StyleLearner s;
        s.setState (styleTree (2, oneEntry, onlyC));
        s.setParamValue ("similarity", c.similarity);
        NoteCapture out (s);
        s.receiveNoteEvent (noteOn (c.in, c.velocity));
        s.receiveNoteEvent (noteOff (c.in));
        s.receiveNoteEvent (noteOff (c.in));    // no note-on left: unchanged

        EXPECT_EQ (out.pitches (true), std::vector<int> { c.expectedPitch });
        EXPECT_FLOAT_EQ (out.events[0].event.note.velocity, c.expectedVelocity);
        // The first note-off takes the stored pitch and uses up the pairing, so the second one
        // finds none and keeps its own pitch.
        EXPECT_EQ (out.pitches (false), (std::vector<int> { c.expectedPitch, c.in }));
    }
}

TEST (StyleLearner, StyleTargetIsTheBestUsedPitchClassNearby)
{
    struct Case { const char* name; const char* histogram; int in, expected; };
    // A class that was never used is no candidate, so from 62 the only used class wins although 65
    // is three semitones away. At equal use G, one semitone from 66, beats C, six away. For 71 the
    // closer C would be 72, but the result stays in the octave of the input and is 60.
    const Case cases[] = {
        { "all zero keeps the class", "0,0,0,0,0,0,0,0,0,0,0,0", 64, 64 },
        { "most used wins after distance weighting", "0,0,0,0,0,1,0,0,0,0,0,0", 62, 65 },
        { "near beats far at equal use", "1,0,0,0,0,0,0,1,0,0,0,0", 66, 67 },
        { "upper neighbour on a tie", "0,1,0,1,0,0,0,0,0,0,0,0", 62, 63 },
        { "across the octave, same octave", "1,0,0,0,0,0,0,0,0,0,0,0", 71, 60 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        StyleLearner s;
        s.setState (styleTree (2, oneEntry, c.histogram));
        EXPECT_EQ (s.transformPitchToStyle (c.in), c.expected);
    }
}

TEST (StyleLearner, NoteOffReleasesTheMovedPitchWhateverChangedMeanwhile)
{
    struct Case { const char* name; int modeAtOff; float similarityAtOff; bool disable; bool clear; };
    const Case cases[] = {
        { "similarity edited", 2, 0.0f, false, false },
        { "mode switched", 0, 1.0f, false, false },
        { "switched off", 2, 1.0f, true, false },
        { "model cleared", 2, 1.0f, false, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        StyleLearner s;
        s.setState (styleTree (2, oneEntry, "5,0,0,0,0,0,0,0,0,0,0,0"));
        s.setParamValue ("similarity", 1.0f);
        NoteCapture out (s);
        s.receiveNoteEvent (noteOn (64));
        s.mode = c.modeAtOff;
        s.setParamValue ("similarity", c.similarityAtOff);
        s.setEnabled (! c.disable);
        if (c.clear)
            s.clearModel();
        // 64 went out as 60. Working the pitch out again here would give 64 with similarity 0, and
        // 60 would never be released.
        s.receiveNoteEvent (noteOff (64));

        EXPECT_EQ (out.pitches (true), std::vector<int> { 60 });
        EXPECT_EQ (out.pitches (false), std::vector<int> { 60 });
        EXPECT_EQ (out.receiver().hanging(), 0);
    }
}

TEST (StyleLearner, ComposesAtTheLearnedDensityAndEndsEachNote)
{
    struct Case { const char* name; double density; std::size_t notesInFourBeats; double firstAt; };
    // Notes are 1 / density beats apart, the first one after a full gap: density 2 gives 0.5, 1.0
    // and so on up to 4.0, eight notes in all. Density 100 is held at 16, a gap of 0.0625 beats or
    // four ticks, hence 64 notes.
    const Case cases[] = {
        { "two per beat", 2.0, 8, 0.5 },
        { "capped at sixteen per beat", 100.0, 64, 0.0625 },
        { "too sparse: one per beat", 0.005, 4, 1.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        StyleLearner s;
        auto tree = styleTree (1, oneEntry);
        tree.setProperty ("noteDensity", c.density, nullptr);
        s.setState (tree);
        NoteCapture out (s);
        out.run (4.0, tick);

        EXPECT_EQ (out.pitches (true).size(), c.notesInFourBeats);
        EXPECT_EQ (out.beats (true).front(), c.firstAt);
        EXPECT_EQ (s.getActivityCounter(), (int) c.notesInFourBeats);
        // Composed notes may still sound when the run stops. The reset has to end them, and must
        // not release a note that has already ended.
        s.reset();
        EXPECT_EQ (out.receiver().hanging(), 0);
        EXPECT_EQ (out.receiver().strayNoteOffs, 0);
    }

    // A composed half-beat note ends in the first tick at or after 0.5 beats.
    StyleLearner s;
    s.setState (styleTree (1, oneEntry));
    NoteCapture out (s);
    // The first note starts at 0.5 and lasts half a beat, so the run has to go past beat 1.0 to
    // catch its note-off.
    out.run (1.0 + 0.5, tick);
    ASSERT_GE (out.beats (false).size(), 1u);
    EXPECT_EQ (out.beats (true)[0], 0.5);
    EXPECT_EQ (out.beats (false)[0], 1.0);
}

TEST (StyleLearner, ComposedPitchesStartInTheBaseOctaveThenFollowIntervals)
{
    StyleLearner s;
    s.setState (styleTree (1, oneEntry));       // pitch class 7, interval 2
    // With no previous pitch the class is placed in octave 4: 7 + 48 = 55. Later pitches add the
    // learned interval to the last one instead of using the class.
    EXPECT_EQ (s.generatePitchFromModel(), 7 + 12 * 4);
    EXPECT_EQ (s.generatePitchFromModel(), 55 + 2);    // through the fallback to a known context
    // Forgetting the last pitch brings the next one back to 55, while the loaded model stays.
    s.reset();
    EXPECT_EQ (s.generatePitchFromModel(), 55);
}

TEST (StyleLearner, LowTemperatureChoosesTheMostFrequentContinuation)
{
    // The classes 0, 2 and 4 start as pitches 48, 50 and 52 with counts 3, 5 and 1, so 50 is the
    // favourite. Squared counts are 9, 25 and 1, which gives it 25 of 35, about 0.714.
    const std::vector<Entry> entries { { 0, 0, 1, 0.8f, 3 }, { 2, 2, 1, 0.8f, 5 }, { 4, 4, 1, 0.8f, 1 } };
    struct Case { const char* name; float temperature; int favourite; double share, tolerance; };
    const Case cases[] = {
        { "0: always the most frequent", 0.0f, 50, 1.0, 0.0 },
        { "0.49: counts squared", 0.49f, 50, 25.0 / 35.0, 0.01 },
        { "1: nearly even", 1.0f, 50, 1.0 / 3.0, 0.015 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        StyleLearner s;
        s.setState (styleTree (1, entries));
        s.setParamValue ("temperature", c.temperature);
        s.setRandomSeed (31337);

        constexpr int draws = 20000;
        int favoured = 0;
        for (int i = 0; i < draws; ++i)
        {
            // Without the reset, the pitch just generated would enter the history and later draws
            // would be interval steps instead of first pitches.
            s.reset();
            favoured += s.generatePitchFromModel() == c.favourite ? 1 : 0;
        }
        EXPECT_NEAR ((double) favoured / draws, c.share, c.tolerance);
    }
}

TEST (StyleLearner, DurationsAndVelocitiesFollowTheModel)
{
    StyleLearner s;
    EXPECT_EQ (s.generateDurationFromModel(), 0.5);

    auto tree = styleTree (1, oneEntry);
    tree.setProperty ("commonDurations", "0.25,1.0", nullptr);
    tree.setProperty ("durationWeights", "0.75", nullptr);      // the missing weight reads as 1
    s.setState (tree);
    EXPECT_EQ (s.getModel().durationWeights, (std::vector<float> { 0.75f, 1.0f }));

    s.setRandomSeed (5);
    std::mt19937_64 reference (5);
    for (int i = 0; i < 100; ++i)
    {
        const float weights[] = { 0.75f, 1.0f };
        // The same function with the same weights on an engine with the same seed makes the same
        // picks: index 0 stands for 0.25 beats and index 1 for 1.0.
        const double expected = random::weightedIndex (reference, std::span<const float> (weights)) == 0 ? 0.25 : 1.0;
        EXPECT_EQ (s.generateDurationFromModel(), expected);
    }

    tree.setProperty ("velocityMean", 0.5, nullptr);
    tree.setProperty ("velocityStdDev", 0.1, nullptr);
    tree.setProperty ("accentProbability", 0.3, nullptr);
    tree.setProperty ("accentAmount", 0.2, nullptr);
    s.setState (tree);
    s.setRandomSeed (6);
    reference.seed (6);
    for (int i = 0; i < 100; ++i)
    {
        // The order of draws matters: first the normal one for the spread, then the uniform one
        // for the accent. The second is made even when no accent follows, otherwise the engines
        // would drift apart.
        float v = 0.5f + 0.1f * random::normalFloat (reference);
        if (random::unitFloat (reference) < 0.3f)
            v += 0.2f;
        EXPECT_EQ (s.generateVelocityFromModel(), std::clamp (v, 0.01f, 1.0f));
    }

    // With a deviation this wide nearly all raw values lie outside the range, so the loop mainly
    // tests the limits 0.01 and 1.
    tree.setProperty ("velocityStdDev", 50.0, nullptr);
    s.setState (tree);
    for (int i = 0; i < 200; ++i)
    {
        const float v = s.generateVelocityFromModel();
        EXPECT_GE (v, 0.01f);
        EXPECT_LE (v, 1.0f);
    }
}

TEST (StyleLearner, ClearRequestIsServedByTheNextTickOrMainInputNote)
{
    StyleLearner s;
    s.setState (styleTree (1, oneEntry));
    NoteCapture out (s);

    s.clearModel();
    EXPECT_FALSE (s.isModelEmpty());            // transport stopped: nothing served yet
    s.process (tick);
    EXPECT_TRUE (s.isModelEmpty());
    out.run (4.0, tick);
    EXPECT_TRUE (out.events.empty());           // composition has stopped

    s.setState (styleTree (2, oneEntry));
    s.clearModel();
    // The note-on serves the pending clear, and 64 then goes out unmoved.
    s.receiveNoteEvent (noteOn (64));
    EXPECT_TRUE (s.isModelEmpty());
    EXPECT_EQ (out.pitches (true), std::vector<int> { 64 });
}

TEST (StyleLearner, LearningFromNotesReplacesTheModel)
{
    StyleLearner s;
    s.learnFromNotes ({});
    EXPECT_TRUE (s.isModelEmpty());

    s.learnFromNotes (melody());
    EXPECT_FALSE (s.isModelEmpty());
    // The context keys hold two pitch classes, the order a new learner uses.
    EXPECT_EQ (s.getModel().styleTransitions.begin()->first.pitchClasses.size(), 2u);

    auto two = melody();
    two.resize (2);
    // The twelve-note model from before must be gone, not kept, when the new notes yield nothing.
    s.learnFromNotes (two);                     // too short for continuations: an empty model
    EXPECT_TRUE (s.isModelEmpty());
}

TEST (StyleLearner, SavedModelRoundTripsAndDamagedTreesLoadSafely)
{
    StyleLearner s;
    s.order = 3;
    s.mode = 2;
    s.learnFromNotes (melody());
    StyleLearner loaded;
    loaded.setState (throughXml (s.getState()));
    EXPECT_EQ (savedText (loaded), savedText (s));
    EXPECT_EQ (loaded.getModel().styleTransitions.size(), s.getModel().styleTransitions.size());
    EXPECT_EQ (loaded.order, 3);

    // A context without entries composes pitch 0; a huge order is bounded; bad numbers read as 0.
    auto tree = styleTree (1, {});
    tree.setProperty ("order", 1 << 30, nullptr);
    // The letter reads as 0, and the empty second field still keeps its place: the twelfth field
    // is 12 and lands in bin 11. Dropping the empty field would put 13 there.
    tree.setProperty ("pitchHistogram", "a,,3,4,5,6,7,8,9,10,11,12,13,14", nullptr);
    tree.setProperty ("baseOctave", 1 << 30, nullptr);
    loaded.setState (tree);
    EXPECT_EQ (loaded.order, StyleLearner::maxOrder);
    EXPECT_EQ (loaded.getModel().pitchHistogram[0], 0.0f);
    EXPECT_EQ (loaded.getModel().pitchHistogram[11], 12.0f);
    EXPECT_EQ (loaded.generatePitchFromModel(), 0);

    // Base octave and interval are both 2^30, and 12 * 2^30 alone is beyond a 32-bit int. The
    // first pitch, from the octave, and the second, from the interval, must both end at 127.
    auto wild = styleTree (1, { { 7, 1 << 30, 0, 0.8f, 1 } });
    wild.setProperty ("baseOctave", 1 << 30, nullptr);
    loaded.setState (wild);
    EXPECT_EQ (loaded.generatePitchFromModel(), 127);
    EXPECT_EQ (loaded.generatePitchFromModel(), 127);

    // A tree without a model gives an empty one.
    loaded.setState (juce::ValueTree ("CompositionNode"));
    EXPECT_TRUE (loaded.isModelEmpty());
    // The missing mode key gives mode 3, not the value from the tree loaded before.
    EXPECT_EQ (loaded.mode, 3);
}

TEST (StyleLearner, ComposingAndTransformingAllocateNothing)
{
    StyleLearner composer;
    auto tree = styleTree (1, { { 0, 2, 1, 0.8f, 3 }, { 4, -2, 1, 0.8f, 2 } });
    tree.setProperty ("commonDurations", "0.25,0.5,2.0", nullptr);
    tree.setProperty ("durationWeights", "0.5,0.3,0.2", nullptr);
    tree.setProperty ("noteDensity", 8.0, nullptr);
    composer.setState (tree);
    NoteCapture composed (composer);

    StyleLearner transformer;
    transformer.setState (styleTree (2, oneEntry, "1,0,2,0,3,0,0,1,0,0,0,0"));
    NoteCapture transformed (transformer);

    // Setup may allocate, so the counter starts after it. From here on, composing, the reset and
    // the moved notes must run without the heap, and so must the recording by NoteCapture.
    ScopedAllocationCount allocations;
    composed.run (8.0, tick);
    composer.reset();
    for (int p = 50; p < 80; ++p)
    {
        transformer.receiveNoteEvent (noteOn (p));
        transformer.receiveNoteEvent (noteOff (p));
    }
    EXPECT_EQ (allocations.get().total(), 0);
    // Eight notes per beat over 8 beats make 64 note-ons, and with their note-offs well over 100
    // events.
    EXPECT_GT (composed.events.size(), 100u);
    EXPECT_EQ (transformed.events.size(), 60u);
}

TEST (StyleLearner, EditorCallsDuringPlaybackNeverDisturbTheClockThread)
{
    // The editor's model operations run on their own thread while the clock composes, learns and
    // transforms; the spin lock and the clear request keep both sides whole.
    StyleLearner s;
    s.learnFromNotes (melody());
    s.mode = 1;
    NoteCapture out (s);

    std::thread editor ([&s]
    {
        const auto notes = melody();
        for (int i = 0; i < 200; ++i)
        {
            s.learnFromNotes (notes);
            (void) s.getState();
            if (i % 3 == 0)
                s.clearModel();
            (void) s.getModel();
        }
    });

    for (int i = 0; i < 4000; ++i)
    {
        // Time is moved by hand instead of with run, so that each tick can be mixed with learn and
        // main-input notes.
        out.beat += tick;
        s.process (tick);
        s.receiveLearnNoteEvent (noteOn (60 + i % 12));
        s.receiveNoteEvent (noteOn (48 + i % 24));
        s.receiveNoteEvent (noteOff (48 + i % 24));
        if (i == 2000)
            s.reset();
    }
    // The editor thread uses s by reference, so it has to finish before s goes away. Joining first
    // also means that the final reset runs without a concurrent model change.
    editor.join();
    s.reset();

    // Model swaps and clears during the run must not make a composed or moved note lose its
    // note-off.
    EXPECT_EQ (out.receiver().hanging(), 0);
    EXPECT_EQ (out.receiver().strayNoteOffs, 0);
}
