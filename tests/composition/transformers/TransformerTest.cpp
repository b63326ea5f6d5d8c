/*
 * Checks the behaviour shared by the Transformer kinds, mostly through the public factory, so that
 * one loop can run the same test on many kinds. It covers creation by word, forwarding while
 * disabled, counting of note-ons, pairing of note-offs with their note-ons, reseeding in frozen
 * time and saving. Time moves forward when process is called, directly or through NoteCapture's
 * run, and that also advances frozen time. The last tests look at allocation during note input and
 * at settings written from one thread while another plays notes.
 */
#include "composition/transformers/Arpeggiator.h"
#include "composition/transformers/ChordGenerator.h"
#include "composition/transformers/EuclideanRhythm.h"
#include "composition/transformers/Humanize.h"
#include "composition/transformers/MarkovChain.h"
#include "composition/transformers/NoteFilter.h"
#include "composition/transformers/RandomTranspose.h"
#include "composition/transformers/ScaleQuantizer.h"
#include "composition/transformers/StyleLearner.h"
#include "composition/transformers/VelocityScaler.h"
#include "composition/transformers/ProbabilityGate.h"
#include "composition/transformers/TransposeTransformer.h"
#include "composition/transformers/NoteCapture.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <thread>

using namespace zarpo;
using zarpo::testing::NoteCapture;
using zarpo::testing::noteOff;
using zarpo::testing::noteOn;
using zarpo::testing::throughXml;
using zarpo::testing::savedText;

namespace
{
// The loops over all kinds use these words, and the factory compares them exactly. A kind not
// listed here is skipped by the forwarding, saving and allocation tests.
const char* const allKindWords[] = {
    "Probability Gate", "Transpose", "Velocity Scaler", "Note Filter", "Chord Generator", "Arpeggiator",
    "Euclidean Rhythm", "Humanize", "Scale Quantizer", "Random Transpose", "Markov Chain", "Style Learner"
};

// Builds a node from a minimal saved tree, as loading would. An unknown word gives null, so
// callers assert the result before they use it.
std::unique_ptr<Transformer> makeKind (const juce::String& word, bool enabled = true)
{
    juce::ValueTree tree ("CompositionNode");
    tree.setProperty ("type", 3, nullptr);
    tree.setProperty ("transformerType", word, nullptr);
    tree.setProperty ("name", word, nullptr);
    tree.setProperty ("enabled", enabled, nullptr);
    auto node = CompositionNode::createFromState (tree);
    return std::unique_ptr<Transformer> (dynamic_cast<Transformer*> (node.release()));
}
} // namespace

TEST (Transformer, FactoryBuildsEveryKindByItsWord)
{
    struct Case { const char* word; int inputPorts; bool random; };
    const Case cases[] = {
        { "Probability Gate", 1, true },  { "Transpose", 1, false },        { "Velocity Scaler", 1, false },
        { "Note Filter", 1, false },      { "Chord Generator", 1, false },  { "Arpeggiator", 1, true },
        { "Euclidean Rhythm", 1, false }, { "Humanize", 1, true },          { "Scale Quantizer", 1, false },
        { "Random Transpose", 1, true },  { "Markov Chain", 1, true },      { "Style Learner", 2, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.word);
        const auto t = makeKind (c.word);
        ASSERT_NE (t, nullptr);
        EXPECT_EQ (t->getType(), CompositionNode::Type::Transformer);
        EXPECT_EQ (t->getTransformerType(), juce::String (c.word));
        EXPECT_EQ (t->getNumInputPorts(), c.inputPorts);
        EXPECT_EQ (t->hasNonDeterministicBehavior(), c.random);
        EXPECT_EQ (t->getState()["transformerType"].toString(), juce::String (c.word));
    }

    // The word is compared exactly.
    juce::ValueTree tree ("CompositionNode");
    // A lower-case first letter is enough to make the factory return null.
    tree.setProperty ("type", 3, nullptr);
    tree.setProperty ("transformerType", "transpose", nullptr);
    EXPECT_EQ (CompositionNode::createFromState (tree), nullptr);
}

TEST (Transformer, NewKindIsNamedAfterItsWordAndEnabled)
{
    const Arpeggiator arp;
    EXPECT_EQ (arp.name, "Arpeggiator");
    EXPECT_TRUE (arp.isEnabled());
    EXPECT_EQ (arp.getActivityCounter(), 0);
}

TEST (Transformer, DisabledKindForwardsEverythingUnchangedAndStillCounts)
{
    for (const auto* word : allKindWords)
    {
        SCOPED_TRACE (word);
        auto t = makeKind (word, false);
        ASSERT_NE (t, nullptr);
        NoteCapture out (*t);

        // The first pair carries port 2 and the second the default port, so a kind that rewrote
        // the port would be noticed.
        const NoteEvent sent[] = { noteOn (60, 0.5f, 2), noteOn (64), noteOff (60, 2), noteOff (64) };
        for (const auto& e : sent)
        {
            t->receiveNoteEvent (e);
            // Time passes between the events. Kinds that play notes of their own, such as the
            // arpeggiator, must add nothing while disabled, or the count of four would not hold.
            out.run (0.25);
        }

        ASSERT_EQ (out.events.size(), 4u);
        for (std::size_t i = 0; i < 4; ++i)
        {
            const auto& got = out.events[i].event;
            EXPECT_EQ (got.noteOn, sent[i].noteOn);
            EXPECT_EQ (got.note.pitch, sent[i].note.pitch);
            EXPECT_EQ (got.note.velocity, sent[i].note.velocity);
            EXPECT_EQ (got.port, sent[i].port);
            EXPECT_EQ (got.beat, sent[i].beat);
        }
        // Two note-ons were counted, and the note-offs were not.
        EXPECT_EQ (t->getActivityCounter(), 2);
    }
}

TEST (Transformer, DroppedNoteOnsCountAndNoteOffsNever)
{
    ProbabilityGate gate;
    gate.setParamValue ("probability", 0.0f);
    NoteCapture out (gate);

    gate.receiveNoteEvent (noteOn (60));
    gate.receiveNoteEvent (noteOff (60));
    gate.receiveNoteEvent (noteOff (61));

    // The dropped note-on counts once. Both note-offs pass, including the one for 61, which never
    // had a note-on.
    EXPECT_EQ (gate.getActivityCounter(), 1);
    EXPECT_EQ (out.pitches (true).size(), 0u);
    EXPECT_EQ (out.pitches (false).size(), 2u);
}

TEST (Transformer, WithoutCallbackNothingIsEmittedAndStateStillChanges)
{
    // No NoteCapture is attached, so the arpeggiator has nowhere to send. It still has to track
    // what is held and what sounds.
    Arpeggiator arp;
    arp.receiveNoteEvent (noteOn (60));
    arp.process (1.0);
    EXPECT_EQ (arp.getHeldNotes().size(), 1u);
    EXPECT_EQ (arp.getSoundingNotes().size(), 1u);

    TransposeTransformer transpose;
    transpose.receiveNoteEvent (noteOn (60));
    EXPECT_EQ (transpose.getActivityCounter(), 1);
}

TEST (Transformer, FrozenKindReseedsEveryFourBeatsOfFrozenTime)
{
    ProbabilityGate gate;
    gate.setRandomSeed (1234);
    gate.setFrozen (true);
    NoteCapture out (gate);

    // Eight note-ons per window, at the same beats in each window: every window makes the same choices.
    std::vector<std::vector<int>> windows;
    for (int w = 0; w < 3; ++w)
    {
        out.clear();
        // Eight steps of half a beat make exactly 4 beats, so the reseed falls at the end of each
        // window and the next one begins with the seed's first draw.
        for (int i = 0; i < 8; ++i)
        {
            gate.receiveNoteEvent (noteOn (i));
            out.run (0.5);
        }
        windows.push_back (out.pitches (true));
    }
    EXPECT_EQ (windows[0], windows[1]);
    EXPECT_EQ (windows[1], windows[2]);
    // At the default probability of 0.5 some notes must pass and some must not. If all or none
    // passed, the windows would match without proving that the choices repeat.
    EXPECT_GT (windows[0].size(), 0u);
    EXPECT_LT (windows[0].size(), 8u);
}

TEST (Transformer, FrozenTimeAdvancesOnlyWhileFrozenAndKeepsTheRemainder)
{
    ProbabilityGate gate;
    gate.setRandomSeed (99);
    // Time that passes before freezing does not count toward the first reseed.
    gate.process (3.0);
    EXPECT_EQ (gate.getFrozenBeats(), 0.0);

    gate.setFrozen (true);
    gate.process (3.0);
    EXPECT_EQ (gate.getFrozenBeats(), 3.0);

    // Reseeded at 4 beats without any note: the next draw is the seed's first.
    gate.process (1.5);
    // 3.0 + 1.5 = 4.5 beats crosses the limit of 4 once and leaves 0.5. Setting it to 0 instead
    // would make later windows drift from the beat.
    EXPECT_EQ (gate.getFrozenBeats(), 0.5);
    std::mt19937_64 fresh (99);
    EXPECT_EQ (gate.getRandomEngine()(), fresh());

    // Neither a reset nor unfreezing clears the beats counted so far.
    gate.reset();
    gate.setFrozen (false);
    EXPECT_EQ (gate.getFrozenBeats(), 0.5);
}

TEST (Transformer, EnabledFlagRoundTripsAndDefaultsToOn)
{
    TransposeTransformer t;
    t.setEnabled (false);

    TransposeTransformer loaded;
    loaded.setState (throughXml (t.getState()));
    EXPECT_FALSE (loaded.isEnabled());
    EXPECT_EQ (loaded.id, t.id);

    auto tree = t.getState();
    // A tree without the key loads as enabled, even into a node that was disabled just before.
    tree.removeProperty ("enabled", nullptr);
    loaded.setState (tree);
    EXPECT_TRUE (loaded.isEnabled());
}

TEST (Transformer, NoteOffFollowsTheWayItsNoteOnWentWhenTheSwitchFlips)
{
    struct Case { const char* name; bool enabledAtOn, enabledAtOff; int expectedOff; };
    // The expected pitch depends on the switch at the note-on alone: 60 + 7 = 67 if it was enabled
    // then, 60 if it was not. Going by the state at the note-off would leave the sent note hanging
    // in the first two rows.
    const Case cases[] = {
        { "transposed, then disabled", true, false, 67 },
        { "passed while disabled, then enabled", false, true, 60 },
        { "enabled throughout", true, true, 67 },
        { "disabled throughout", false, false, 60 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TransposeTransformer t;
        t.setParamValue ("semitones", 7.0f);
        NoteCapture out (t);

        t.setEnabled (c.enabledAtOn);
        t.receiveNoteEvent (noteOn (60));
        t.setEnabled (c.enabledAtOff);
        t.receiveNoteEvent (noteOff (60));

        ASSERT_EQ (out.pitches (false).size(), 1u);
        EXPECT_EQ (out.pitches (false)[0], c.expectedOff);
        EXPECT_EQ (out.receiver().hanging(), 0);
        EXPECT_EQ (out.receiver().strayNoteOffs, 0);
    }
}

TEST (Transformer, OverlappingNotesOfOnePitchPairFirstWithFirstAcrossTheSwitch)
{
    TransposeTransformer t;
    t.setParamValue ("semitones", 12.0f);
    NoteCapture out (t);

    t.receiveNoteEvent (noteOn (60));       // sent as 72
    t.setEnabled (false);
    t.receiveNoteEvent (noteOn (60));       // passed as 60
    t.setEnabled (true);
    // Both note-offs arrive while the node is enabled, yet the second must come out as 60. Passed
    // notes therefore have to be remembered in the same order as transposed ones.
    t.receiveNoteEvent (noteOff (60));
    t.receiveNoteEvent (noteOff (60));

    EXPECT_EQ (out.pitches (false), (std::vector<int> { 72, 60 }));
}

TEST (Transformer, SavedTreeOfEveryKindRoundTripsThroughTheFactory)
{
    for (const auto* word : allKindWords)
    {
        SCOPED_TRACE (word);
        auto original = makeKind (word, false);
        ASSERT_NE (original, nullptr);
        // The seed, the frozen flag and the disabled state are given explicit values, so a
        // property that loading failed to read would show up as a difference in the second saved
        // text.
        original->setRandomSeed (0xfeedbeefcafeULL);
        original->setFrozen (true);

        const auto loaded = CompositionNode::createFromState (throughXml (original->getState()));
        ASSERT_NE (loaded, nullptr);
        EXPECT_EQ (savedText (*loaded), savedText (*original));
    }
}

TEST (Transformer, NoteInputOfEveryKindAllocatesNothing)
{
    for (const auto* word : allKindWords)
    {
        SCOPED_TRACE (word);
        auto t = makeKind (word);
        ASSERT_NE (t, nullptr);
        // The style learner's own learning goes through the analyzer; here it transforms only.
        if (juce::String (word) == "Style Learner")
        {
            // Mode 2 moves notes without learning from them. It is set through the saved tree
            // because t is held as a plain Transformer.
            auto tree = t->getState();
            tree.setProperty ("mode", 2, nullptr);
            t->setState (tree);
        }
        NoteCapture out (*t);

        // Creation, loading and attaching the capture are done by now, so the count covers note
        // input, ticks, the switch and the reset.
        zarpo::testing::ScopedAllocationCount allocations;
        for (int round = 0; round < 2; ++round)
        {
            for (int p = 40; p < 90; p += 3)
                t->receiveNoteEvent (noteOn (p));
            out.run (1.0);
            // Round 0 starts enabled and is switched off before its note-offs. Round 1 starts
            // disabled and is switched on before them, so both directions are covered with 17
            // notes held.
            t->setEnabled (round == 0 ? false : true);
            for (int p = 40; p < 90; p += 3)
                t->receiveNoteEvent (noteOff (p));
            out.run (1.0);
        }
        t->reset();
        EXPECT_EQ (allocations.get().total(), 0);
    }
}

TEST (Transformer, FrozenRandomKindsRepeatTheirChoicesWindowAfterWindow)
{
    // The same note-ons at the same beats of every 4-beat window.
    struct Case { const char* word; std::function<void (juce::ValueTree&)> setUp; };
    const Case cases[] = {
        { "Probability Gate", {} },
        { "Humanize", {} },
        { "Random Transpose", {} },
        { "Markov Chain", [] (juce::ValueTree& tree)
          {
              tree.setProperty ("mode", 1, nullptr);
              juce::ValueTree context ("Context");
              context.setProperty ("pitches", "60", nullptr);
              for (const int p : { 55, 60, 67, 72 })
              {
                  juce::ValueTree t ("T");
                  t.setProperty ("p", p, nullptr);
                  // Gives the pitches 55, 60, 67 and 72 the unequal counts 1, 1, 3 and 3.
                  t.setProperty ("c", p % 5 + 1, nullptr);
                  context.appendChild (t, nullptr);
              }
              tree.getOrCreateChildWithName ("TransitionMatrix", nullptr).appendChild (context, nullptr);
          } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.word);
        auto t = makeKind (c.word);
        auto tree = t->getState();
        // The seed goes in through the tree, together with any model, before the node is frozen.
        tree.setProperty ("randomSeed", 987654321, nullptr);
        if (c.setUp)
            c.setUp (tree);
        t->setState (tree);
        t->setFrozen (true);
        NoteCapture out (*t);

        std::vector<std::vector<std::pair<int, float>>> windows;
        for (int w = 0; w < 3; ++w)
        {
            out.clear();
            for (int k = 0; k < 4; ++k)
            {
                // The notes fall at 0.25, 1.25, 2.25 and 3.25 beats, and the closing 0.75
                // completes the 4 beats. That keeps the note-ons away from the reseed at the
                // window's edge.
                out.run (k == 0 ? 0.25 : 1.0);
                for (int i = 0; i < 3; ++i)
                    t->receiveNoteEvent (noteOn (60));
            }
            out.run (0.75);
            std::vector<std::pair<int, float>> window;
            // Pitch and velocity are compared, and the length of the list shows how many notes
            // passed. The beats of the events are not part of the comparison.
            for (const auto& e : out.events)
                window.emplace_back (e.event.note.pitch, e.event.note.velocity);
            windows.push_back (window);
        }
        EXPECT_EQ (windows[0], windows[1]);
        EXPECT_EQ (windows[1], windows[2]);
    }
}

TEST (Transformer, SettingsWrittenWhileTheClockPlaysAreRaceFree)
{
    // The message thread writes what an editor writes while a clock thread plays notes through
    // the node under the clock lock; a ThreadSanitizer build reports any unguarded access.
    struct Case { const char* kind; std::function<void (Transformer&, int)> write; };
    // The values change from round to round but stay in a sensible range. The filter's minimum
    // stays below 60 and its maximum above 97, for example, so its pitch bounds do not cross.
    const Case cases[] = {
        { "Chord Generator", [] (Transformer& t, int i) { auto& c = dynamic_cast<ChordGenerator&> (t); c.chordType = i % 11; c.inversion = i % 3; } },
        { "Arpeggiator", [] (Transformer& t, int i) { auto& a = dynamic_cast<Arpeggiator&> (t); a.pattern = i % 4; a.rate = 0.0625 * (1 + i % 4); a.octaveRange = 1 + i % 3; a.gateLength = 0.5f; } },
        { "Euclidean Rhythm", [] (Transformer& t, int i) { auto& e = dynamic_cast<EuclideanRhythm&> (t); e.steps = 4 + i % 8; e.hits = i % 4; e.rotation = i % 3; e.stepLength = 0.0625; } },
        { "Note Filter", [] (Transformer& t, int i) { auto& f = dynamic_cast<NoteFilter&> (t); f.minPitch = i % 60; f.maxPitch = 127 - i % 30; f.minVelocity = 0.1f; f.maxVelocity = 0.9f; } },
        { "Humanize", [] (Transformer& t, int i) { auto& h = dynamic_cast<Humanize&> (t); h.timingAmount = (float) (i % 10) * 0.1f; h.velocityAmount = 0.5f; } },
        { "Random Transpose", [] (Transformer& t, int i) { auto& r = dynamic_cast<RandomTranspose&> (t); r.minSemitones = -(i % 12); r.maxSemitones = i % 12; } },
        { "Velocity Scaler", [] (Transformer& t, int i) { auto& v = dynamic_cast<VelocityScaler&> (t); v.scale = (float) (i % 20) * 0.1f; v.offset = -0.1f; } },
        { "Scale Quantizer", [] (Transformer& t, int i) { dynamic_cast<ScaleQuantizer&> (t).rootNote = i % 12; } },
        { "Markov Chain", [] (Transformer& t, int i) { auto& m = dynamic_cast<MarkovChain&> (t); m.order = 1 + i % 3; m.mode = i % 3; m.temperature = 0.3f; } },
        { "Style Learner", [] (Transformer& t, int i) { auto& l = dynamic_cast<StyleLearner&> (t); l.order = 1 + i % 3; l.mode = i % 4; l.temperature = 0.3f; l.similarity = 0.5f; } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.kind);
        auto node = makeKind (c.kind);
        ASSERT_NE (node, nullptr);
        juce::CriticalSection clockLock;
        // The node gets the lock that the clock thread will hold. This and the callback are set
        // before the thread starts, so these two writes cannot race with it.
        node->connectionLock = &clockLock;
        node->onNoteEvent = [] (const NoteEvent&) {};

        constexpr int rounds = 2000;
        std::thread clock ([&]
        {
            for (int i = 0; i < rounds; ++i)
            {
                // One lock covers a note-on, a tick and the note-off. juce::CriticalSection is
                // re-entrant, so code called here could take the same lock again on this thread
                // without blocking.
                const juce::ScopedLock sl (clockLock);
                node->receiveNoteEvent (noteOn (48 + i % 24));
                node->process (0.03);
                node->receiveNoteEvent (noteOff (48 + i % 24));
            }
        });
        // The writes are made without taking clockLock here, so they really overlap with the
        // playing thread.
        for (int i = 0; i < rounds; ++i)
            c.write (*node, i);
        // The thread uses node and clockLock by reference, and both end with this pass of the
        // loop. A std::thread destroyed while still joinable would also terminate the program.
        clock.join();
    }
}
