/*
 * Checks a transformer that counts which pitch follows each context of recent pitches and can
 * replace played notes with ones drawn from those counts. Models are built by playing notes, by
 * learning whole lists or by loading a saved tree, and compared as plain sorted maps. Mode 0
 * learns and passes notes on, 1 generates, and 2 does both. Several tests change the state between
 * a note-on and its note-off, because the release must use the pitch that was sent out.
 */
#include "composition/transformers/MarkovChain.h"

#include "composition/transformers/NoteCapture.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <map>

using namespace zarpo;
using namespace zarpo::testing;

namespace
{
using Model = std::map<std::vector<int>, std::map<int, int>>;

// Copies the transitions into sorted maps, so comparisons do not depend on how the transformer
// stores or orders them.
Model modelOf (const MarkovChain& m)
{
    Model model;
    for (const auto& [context, continuations] : m.getTransitions())
    {
        // The pitch array is longer than the context in use; only the first length entries belong
        // to it.
        const std::vector<int> key (context.pitches.begin(), context.pitches.begin() + context.length);
        // Indexing creates the entry even when a context has no continuations, so such a context
        // stays visible to the test of damaged trees.
        auto& slot = model[key];
        for (const auto& [pitch, count] : continuations)
            slot[pitch] = count;
    }
    return model;
}

/** A saved tree whose model is the one context (60) with these continuations. */
juce::ValueTree treeWithContinuations (const std::vector<std::pair<int, int>>& pitchCounts, int mode = 1)
{
    MarkovChain blank;
    auto tree = blank.getState();
    tree.setProperty ("mode", mode, nullptr);
    // A ValueTree is a handle to shared data, so appending to matrix also changes the tree that is
    // returned.
    auto matrix = tree.getChildWithName ("TransitionMatrix");
    juce::ValueTree context ("Context");
    context.setProperty ("pitches", "60", nullptr);
    for (const auto& [p, c] : pitchCounts)
    {
        juce::ValueTree t ("T");
        t.setProperty ("p", p, nullptr);
        t.setProperty ("c", c, nullptr);
        context.appendChild (t, nullptr);
    }
    matrix.appendChild (context, nullptr);
    return tree;
}

// Each note is released before the next starts, so the transformer never holds two of them at
// once.
void play (MarkovChain& m, std::initializer_list<int> pitches)
{
    for (const int p : pitches)
    {
        m.receiveNoteEvent (noteOn (p));
        m.receiveNoteEvent (noteOff (p));
    }
}
} // namespace

TEST (MarkovChain, LearnModeCountsWhatFollowsEachContextAndPassesNotes)
{
    MarkovChain m;
    m.mode = 0;
    NoteCapture out (m);
    play (m, { 60, 62, 64, 62, 60 });

    // Four steps are counted: 60 to 62, 62 to 64, 64 to 62 and 62 to 60. The first note has
    // nothing before it and adds no entry, not even under the padding pitch 60.
    EXPECT_EQ (modelOf (m), (Model { { { 60 }, { { 62, 1 } } },
                                     { { 62 }, { { 60, 1 }, { 64, 1 } } },
                                     { { 64 }, { { 62, 1 } } } }));
    EXPECT_EQ (out.pitches (true), (std::vector<int> { 60, 62, 64, 62, 60 }));
    EXPECT_EQ (out.pitches (false), (std::vector<int> { 60, 62, 64, 62, 60 }));

    // Saved in context order, each pitch with its count.
    const auto matrix = m.getState().getChildWithName ("TransitionMatrix");
    ASSERT_EQ (matrix.getNumChildren(), 3);
    EXPECT_EQ (matrix.getChild (0)["pitches"].toString(), "60");
    EXPECT_EQ (matrix.getChild (1)["pitches"].toString(), "62");
    EXPECT_EQ (matrix.getChild (2)["pitches"].toString(), "64");
    const auto second = matrix.getChild (1);
    ASSERT_EQ (second.getNumChildren(), 2);
    EXPECT_EQ ((int) second.getChild (0)["p"], 60);
    EXPECT_EQ ((int) second.getChild (0)["c"], 1);
    EXPECT_EQ ((int) second.getChild (1)["p"], 64);

    // Both: learns (60) -> 64, then continues 64 with its only known follower.
    m.mode = 2;
    out.clear();
    play (m, { 64 });
    // The history still ended in 60 from the learning pass, so that is the context the new 64 is
    // counted under.
    EXPECT_EQ (modelOf (m)[{ 60 }][64], 1);
    EXPECT_EQ (out.pitches (true), std::vector<int> { 62 });
    EXPECT_EQ (out.pitches (false), std::vector<int> { 62 });
}

TEST (MarkovChain, GenerateWithAnEmptyModelPassesEverything)
{
    MarkovChain m;
    m.mode = 1;
    NoteCapture out (m);
    play (m, { 61, 65 });
    EXPECT_EQ (out.pitches (true), (std::vector<int> { 61, 65 }));
    EXPECT_EQ (out.pitches (false), (std::vector<int> { 61, 65 }));
    EXPECT_TRUE (m.isModelEmpty());
    // With nothing learned, the direct call has a fixed answer of 60, while played notes keep
    // their own pitches.
    EXPECT_EQ (m.generateFromModel(), 60);
}

TEST (MarkovChain, TemperatureSharpensOrFlattensTheChoice)
{
    struct Case { const char* name; float temperature; std::vector<std::pair<int, int>> counts; int favourite; double share, tolerance; };
    // The shares follow from counts raised to a power. At 0.49, 3 and 1 weigh 3 squared and 1, so
    // 60 gets 9 / 10. At 1 the power is close to zero, 3 to the 0.01 is about 1.011, and the share
    // is about 0.503. At 0 the largest count must win every draw, hence a tolerance of 0.
    const Case cases[] = {
        { "0.49: weights 9 and 1", 0.49f, { { 60, 3 }, { 62, 1 } }, 60, 0.9, 0.01 },
        { "1: nearly even", 1.0f, { { 60, 3 }, { 62, 1 } }, 60, 1.011 / 2.011, 0.015 },
        { "0: the most frequent, not the lowest", 0.0f, { { 60, 3 }, { 62, 5 }, { 64, 4 } }, 62, 1.0, 0.0 },
        { "0 with large counts", 0.0f, { { 60, 900 }, { 62, 1000 } }, 62, 1.0, 0.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        MarkovChain m;
        // No note has been played, so the current context is the padding (60), the very one the
        // tree holds.
        m.setState (treeWithContinuations (c.counts));
        m.setParamValue ("temperature", c.temperature);
        m.setRandomSeed (77);

        // With 20000 draws the standard deviation of a share near one half is about 0.0035, so the
        // tolerance of 0.015 is over four of them. The fixed seed makes the outcome repeatable.
        constexpr int draws = 20000;
        int favoured = 0;
        for (int i = 0; i < draws; ++i)
            favoured += m.generateFromModel() == c.favourite ? 1 : 0;
        EXPECT_NEAR ((double) favoured / draws, c.share, c.tolerance);
    }
}

TEST (MarkovChain, UnknownContextFallsBackToAKnownOne)
{
    MarkovChain m;
    m.setState (treeWithContinuations ({ { 62, 1 } }, 0));
    NoteCapture out (m);
    // Learn mode passes 70 on and puts it into the history. As the first note it adds no
    // transition, so (60) remains the only context.
    play (m, { 70 });                           // history (70): not in the model
    m.mode = 1;
    play (m, { 70 });
    // The second 70 is looked up under (70), which is unknown. The fallback uses (60), whose one
    // continuation is 62.
    EXPECT_EQ (out.pitches (true), (std::vector<int> { 70, 62 }));
}

TEST (MarkovChain, CurrentContextIsTheLastPitchesPaddedWith60)
{
    MarkovChain m;
    m.order = 2;
    m.mode = 0;
    const auto contextOf = [&m]
    {
        const auto c = m.getCurrentContext();
        return std::vector<int> (c.pitches.begin(), c.pitches.begin() + c.length);
    };
    // Missing pitches are filled in at the front, so the most recent pitch is always last: after
    // 62 alone the context is (60, 62).
    EXPECT_EQ (contextOf(), (std::vector<int> { 60, 60 }));
    play (m, { 62 });
    EXPECT_EQ (contextOf(), (std::vector<int> { 60, 62 }));
    play (m, { 64, 65 });
    EXPECT_EQ (contextOf(), (std::vector<int> { 64, 65 }));

    m.reset();
    EXPECT_EQ (contextOf(), (std::vector<int> { 60, 60 }));
    EXPECT_FALSE (m.isModelEmpty());            // reset keeps the model
    m.clearModel();
    EXPECT_TRUE (m.isModelEmpty());
}

TEST (MarkovChain, LearnsWholeNoteListsWithoutTouchingTheHistory)
{
    struct Case { const char* name; int order; std::vector<int> pitches; Model expected; };
    // At order 2 the pair (60, 62) occurs twice, followed once by 64 and once by 67. Order 0 has a
    // single empty context that counts the pitches themselves. Three notes at order 3 fill a
    // context but leave nothing to follow it.
    const Case cases[] = {
        { "order 2", 2, { 60, 62, 64, 60, 62, 67 }, { { { 60, 62 }, { { 64, 1 }, { 67, 1 } } },
                                                      { { 62, 64 }, { { 60, 1 } } },
                                                      { { 64, 60 }, { { 62, 1 } } } } },
        { "order 0 counts pitches", 0, { 60, 60, 62 }, { { {}, { { 60, 2 }, { 62, 1 } } } } },
        { "list not longer than the order", 3, { 60, 62, 64 }, {} },
        { "negative order", -1, { 60, 62, 64 }, {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        MarkovChain m;
        m.order = c.order;
        std::vector<Note> notes;
        for (const int p : c.pitches)
        {
            Note n;
            n.pitch = p;
            notes.push_back (n);
        }
        m.learnFromNotes (notes);
        EXPECT_EQ (modelOf (m), c.expected);
        // An untouched history shows up as padding only. Had the order 2 list entered it, the
        // context would read (62, 67).
        const auto ctx = m.getCurrentContext();
        for (int i = 0; i < ctx.length; ++i)
            EXPECT_EQ (ctx.pitches[(std::size_t) i], 60);
    }
}

TEST (MarkovChain, NoteOffReleasesThePitchItsNoteOnWasSentWith)
{
    struct Case { const char* name; int modeAtOff; float temperatureAtOff; bool disable, clear; };
    // Each case changes something that would alter or prevent a fresh lookup, so the note-off can
    // only be right if the sent pitch was remembered at the note-on.
    const Case cases[] = {
        { "mode switched while held", 0, 0.5f, false, false },
        { "temperature edited while held", 1, 0.0f, false, false },
        { "switched off while held", 1, 0.5f, true, false },
        { "model cleared while held", 1, 0.5f, false, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        MarkovChain m;
        m.setState (treeWithContinuations ({ { 72, 1 } }));
        NoteCapture out (m);
        m.receiveNoteEvent (noteOn (60));       // generated as 72
        m.receiveNoteEvent (noteOn (60));       // again 72: the history does not move in Generate

        m.mode = c.modeAtOff;
        m.setParamValue ("temperature", c.temperatureAtOff);
        m.setEnabled (! c.disable);
        if (c.clear)
            m.clearModel();
        m.receiveNoteEvent (noteOff (60));
        // The same input pitch is down twice, so two sent pitches must be remembered, one for each
        // note-off.
        m.receiveNoteEvent (noteOff (60));
        m.receiveNoteEvent (noteOff (65));      // never started: unchanged

        EXPECT_EQ (out.pitches (true), (std::vector<int> { 72, 72 }));
        EXPECT_EQ (out.pitches (false), (std::vector<int> { 72, 72, 65 }));
        // Stray note-offs are not checked here, because the forwarded 65 is one by design.
        EXPECT_EQ (out.receiver().hanging(), 0);
    }
}

TEST (MarkovChain, SavedModelRoundTripsAndDamagedTreesLoadSafely)
{
    MarkovChain m;
    m.order = 2;
    m.mode = 0;
    play (m, { 60, 62, 64, 65, 64, 62, 60, 62, 64 });
    MarkovChain loaded;
    loaded.setState (throughXml (m.getState()));
    EXPECT_EQ (modelOf (loaded), modelOf (m));
    EXPECT_EQ (savedText (loaded), savedText (m));

    // No matrix: an empty model; a huge order is bounded.
    auto tree = m.getState();
    // The loaded object still holds the model from the first load, so this also shows that
    // setState replaces a model and does not merge into it.
    tree.removeChild (tree.getChildWithName ("TransitionMatrix"), nullptr);
    tree.setProperty ("order", 1000000, nullptr);
    loaded.setState (tree);
    EXPECT_TRUE (loaded.isModelEmpty());
    EXPECT_EQ (loaded.order, MarkovChain::maxOrder);

    // Bad pieces read as 0, missing keys take their defaults, a context without pitches generates 0.
    MarkovChain damaged;
    auto bad = damaged.getState();
    auto matrix = bad.getChildWithName ("TransitionMatrix");
    juce::ValueTree a ("Context");
    // Eleven entries, of which the first eight are kept: the unreadable x and the blank both
    // become 0, and 6, 7 and 8 are dropped.
    a.setProperty ("pitches", "x,,70,1,2,3,4,5,6,7,8", nullptr);
    a.appendChild (juce::ValueTree ("T"), nullptr);
    matrix.appendChild (a, nullptr);
    // The child's type name is not checked on loading; its pitches alone make it a context.
    juce::ValueTree b ("Whatever");
    b.setProperty ("pitches", "60", nullptr);
    matrix.appendChild (b, nullptr);
    damaged.setState (bad);

    const auto model = modelOf (damaged);
    // The T child has neither p nor c, so the defaults of pitch 60 and count 1 apply.
    EXPECT_EQ (model.at ({ 0, 0, 70, 1, 2, 3, 4, 5 }), (std::map<int, int> { { 60, 1 } }));
    EXPECT_TRUE (model.at ({ 60 }).empty());
    damaged.receiveNoteEvent (noteOn (60));    // mode Both: history (60) has no continuation
    EXPECT_EQ (damaged.generateFromModel(), 0);
}

TEST (MarkovChain, LearningAndGeneratingAllocateNothingOnTheClockThread)
{
    MarkovChain m;
    m.order = 2;
    // Built before counting starts, since its event list reserves memory. Its 8192 entries easily
    // hold the 1200 events recorded below.
    NoteCapture out (m);

    ScopedAllocationCount allocations;
    // New material fills the model from the reserve taken at construction ...
    for (int i = 0; i < 300; ++i)
        play (m, { 40 + (i * 7) % 48 });
    // ... and known material only counts.
    m.reset();
    // The multiples of 7 run through all 48 residues before repeating, so both loops play the same
    // cycle of 48 pitches from 40 to 87. After the reset the second loop starts at the same place
    // and meets only pairs already in the model.
    for (int i = 0; i < 300; ++i)
        play (m, { 40 + (i * 7) % 48 });
    EXPECT_EQ (allocations.get().total(), 0);
    // Proves that the first loop really filled the model: the cycle has 48 different pairs.
    // Copying the model allocates, so it has to come after the count is read.
    EXPECT_GT (modelOf (m).size(), 40u);
}
