/*
 * Drives the arpeggiator as a host would: notes go in through receiveNoteEvent, the clock is
 * advanced by NoteCapture's run, and the captured output is compared by pitch and beat. The
 * capture is attached before any notes are sent, and clear separates one stretch of output from
 * the next. Beyond pitch order and timing, the tests check that started notes are ended, that
 * loaded settings are bounded and that playing allocates no memory.
 */
#include "composition/transformers/Arpeggiator.h"

#include "composition/transformers/NoteCapture.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

using namespace zarpo;
using namespace zarpo::testing;

namespace
{
// A power of two is exact in binary, so beats summed from ticks can be compared with EXPECT_EQ
// without a tolerance.
constexpr double tick = 1.0 / 64.0;
} // namespace

TEST (Arpeggiator, PlaysHeldNotesUpOneStepPerRateWithGatedLengths)
{
    Arpeggiator arp;
    NoteCapture out (arp);
    arp.receiveNoteEvent (noteOn (64, 0.3f, 2));
    arp.receiveNoteEvent (noteOn (60));
    EXPECT_TRUE (out.events.empty());           // the input is never forwarded

    out.run (1.0, tick);
    EXPECT_EQ (out.pitches (true), (std::vector<int> { 60, 64, 60, 64 }));
    EXPECT_EQ (out.beats (true), (std::vector<double> { 0.25, 0.5, 0.75, 1.0 }));
    // Each ends in the first tick at or after 0.2 beats.
    EXPECT_EQ (out.beats (false), (std::vector<double> { 0.453125, 0.703125, 0.953125 }));

    for (const auto& c : out.events)
    {
        // The input had velocity 0.3 on channel 2 for one note, so these values show that the
        // output uses the arpeggiator's own settings.
        EXPECT_EQ (c.event.note.velocity, 0.8f);
        EXPECT_EQ (c.event.note.channel, 1);
        EXPECT_EQ (c.event.port, 0);
        EXPECT_EQ (c.event.note.duration, (double) 0.8f * 0.25);
    }

    arp.receiveNoteEvent (noteOn (60));         // already held: nothing changes
    arp.receiveNoteEvent (noteOff (64));
    out.clear();
    out.run (1.0, tick);
    EXPECT_EQ (out.pitches (true), (std::vector<int> { 60, 60, 60, 60 }));
}

TEST (Arpeggiator, SequenceFollowsPatternAndOctaves)
{
    struct Case { const char* name; int pattern, octaves; std::vector<int> held, expected; };
    // Octaves are always stacked upwards, even for Down: 67 64 60 is followed by 79 76 72. UpDown
    // leaves out both turning points, because the sequence wraps from its end to its start, and 60
    // 64 67 64 then continues with 60.
    const Case cases[] = {
        { "up", Arpeggiator::Up, 1, { 67, 60, 64 }, { 60, 64, 67 } },
        { "down over two octaves", Arpeggiator::Down, 2, { 60, 64, 67 }, { 67, 64, 60, 79, 76, 72 } },
        { "up/down turns without repeating the ends", Arpeggiator::UpDown, 1, { 60, 64, 67 }, { 60, 64, 67, 64 } },
        { "up/down with two notes", Arpeggiator::UpDown, 1, { 64, 60 }, { 60, 64 } },
        { "down/up", Arpeggiator::DownUp, 1, { 60, 64, 67 }, { 67, 64, 60, 64 } },
        { "order keeps arrival", Arpeggiator::Order, 1, { 67, 60, 64 }, { 67, 60, 64 } },
        { "no octaves", Arpeggiator::Up, 0, { 60 }, {} },
        { "octaves beyond the limit", Arpeggiator::Up, 9, { 60 }, { 60, 72, 84, 96 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Arpeggiator arp;
        arp.pattern = c.pattern;
        arp.octaveRange = c.octaves;
        for (const int p : c.held)
            arp.receiveNoteEvent (noteOn (p));
        EXPECT_EQ (arp.getSequence(), c.expected);
    }
}

// With two octaves 120 alternates with 132, which is above 127. The steps at 0.5 and 1.0 stay
// silent, but they still take their time.
TEST (Arpeggiator, PitchesBeyondTheRangeTakeTheirStepInSilence)
{
    Arpeggiator arp;
    arp.octaveRange = 2;
    NoteCapture out (arp);
    arp.receiveNoteEvent (noteOn (120));
    out.run (1.0, tick);
    EXPECT_EQ (out.pitches (true), (std::vector<int> { 120, 120 }));
    EXPECT_EQ (out.beats (true), (std::vector<double> { 0.25, 0.75 }));
}

TEST (Arpeggiator, ReleasedNotesStillEndAndResetEndsEverythingAtOnce)
{
    Arpeggiator arp;
    NoteCapture out (arp);
    arp.receiveNoteEvent (noteOn (60));
    out.run (0.25, tick);                       // 60 starts at 0.25
    arp.receiveNoteEvent (noteOff (60));
    out.run (1.0, tick);
    EXPECT_EQ (out.pitches (true), std::vector<int> { 60 });
    EXPECT_EQ (out.beats (false), std::vector<double> { 0.453125 });

    // A long gate keeps notes sounding; stopping the transport ends them all.
    arp.gateLength = 4.0f;
    arp.receiveNoteEvent (noteOn (62));
    arp.receiveNoteEvent (noteOn (65));
    out.clear();
    out.run (0.5, tick);
    // A gate of 4 at rate 0.25 lasts a whole beat, so both notes started in this half beat are
    // still sounding.
    ASSERT_EQ (arp.getSoundingNotes().size(), 2u);
    arp.reset();
    EXPECT_EQ (out.pitches (false), (std::vector<int> { 62, 65 }));
    EXPECT_TRUE (arp.getHeldNotes().empty());
    EXPECT_EQ (out.receiver().hanging(), 0);
}

TEST (Arpeggiator, SwitchingOffWhileHeldLeavesNoNoteBehind)
{
    Arpeggiator arp;
    arp.gateLength = 1.0f;
    NoteCapture out (arp);
    arp.receiveNoteEvent (noteOn (60));
    out.run (0.25, tick);
    arp.setEnabled (false);
    arp.receiveNoteEvent (noteOff (60));        // still releases the held note
    out.run (1.0, tick);
    arp.setEnabled (true);
    out.run (1.0, tick);

    // A single start shows that switching back on does not revive the note released in the
    // meantime.
    EXPECT_EQ (out.pitches (true), std::vector<int> { 60 });
    EXPECT_TRUE (arp.getHeldNotes().empty());
    EXPECT_EQ (out.receiver().hanging(), 0);
    // Together with no hanging notes, this shows that 60 was ended exactly once, whether by the
    // switch or by its gate.
    EXPECT_EQ (out.receiver().strayNoteOffs, 0);
}

TEST (Arpeggiator, FrozenRandomPatternRepeatsEveryFourBeats)
{
    Arpeggiator arp;
    arp.pattern = Arpeggiator::Random;
    arp.setRandomSeed (2024);
    arp.setFrozen (true);
    NoteCapture out (arp);
    for (const int p : { 60, 62, 64, 65, 67, 69, 71 })
        arp.receiveNoteEvent (noteOn (p));

    // The step on each 4-beat line is played just after that line's reseed, so every window
    // after the first starts with the seed's second choice and ends with its first.
    std::vector<std::vector<int>> windows;
    for (int w = 0; w < 4; ++w)
    {
        out.clear();
        out.run (4.0, tick);
        windows.push_back (out.pitches (true));
    }
    EXPECT_EQ (windows[1].size(), 16u);
    EXPECT_EQ (windows[1], windows[2]);
    EXPECT_EQ (windows[2], windows[3]);
    EXPECT_EQ (windows[0].back(), windows[1].back());
    // At rate 0.25 a window has 16 steps. Call the seed's choices s1, s2 and so on: the first
    // window plays s1 to s15 and then s1 again, as beat 4 reseeds, while the second plays s2 to
    // s16 and then s1. The shared stretch is s2 to s15, so one step is cut from the front of the
    // first window and two from the end of the second.
    EXPECT_EQ (std::vector<int> (windows[0].begin() + 1, windows[0].end() - 1),
               std::vector<int> (windows[1].begin(), windows[1].end() - 2));
}

TEST (Arpeggiator, DamagedSettingsAreBoundedOnLoad)
{
    Arpeggiator arp;
    auto tree = arp.getState();
    tree.setProperty ("octaveRange", 1000000, nullptr);
    tree.setProperty ("rate", 1e-12, nullptr);
    // The state holds the rate twice, as a property and as a parameter value, so both are damaged.
    tree.getChildWithName ("Parameters").getChild (0).setProperty ("value", 0.0, nullptr);

    Arpeggiator loaded;
    loaded.setState (tree);
    EXPECT_EQ (loaded.octaveRange, Arpeggiator::maxOctaveRange);
    EXPECT_EQ (loaded.findParam ("rate")->value, 0.0625f);

    NoteCapture out (loaded);
    for (int p = 0; p < 128; ++p)
        loaded.receiveNoteEvent (noteOn (p));
    // All 128 pitches times the limit of four octaves is the longest list of this pattern, and
    // pitches above 127 stay in it as silent steps.
    EXPECT_EQ (loaded.getSequence().size(), 128u * 4u);
    out.run (1.0, tick);
    EXPECT_EQ (out.pitches (true).size(), 16u);   // one step per 0.0625 beats at most
}

TEST (Arpeggiator, SavedStateRoundTrips)
{
    Arpeggiator arp;
    arp.pattern = Arpeggiator::DownUp;
    arp.rate = 0.5;
    // The member and the parameter are set to the same rate, so the two saved copies agree.
    arp.setParamValue ("rate", 0.5f);
    arp.octaveRange = 3;
    arp.gateLength = 0.5f;
    Arpeggiator loaded;
    loaded.setState (throughXml (arp.getState()));
    EXPECT_EQ (loaded.pattern, Arpeggiator::DownUp);
    EXPECT_EQ (loaded.rate, 0.5);
    EXPECT_EQ (loaded.octaveRange, 3);
    EXPECT_EQ (loaded.gateLength, 0.5f);
    // Comparing the saved texts also covers saved settings that have no check of their own above.
    EXPECT_EQ (savedText (loaded), savedText (arp));
}

TEST (Arpeggiator, NotesAndClockStepsAllocateNothing)
{
    Arpeggiator arp;
    arp.pattern = Arpeggiator::UpDown;
    arp.octaveRange = 4;
    NoteCapture out (arp);

    // Counting starts once both objects exist, so their setup is left out, but the capture's own
    // recording during the runs is included.
    ScopedAllocationCount allocations;
    for (int p = 60; p < 68; ++p)
        arp.receiveNoteEvent (noteOn (p));
    out.run (8.0, tick);
    for (int p = 60; p < 68; ++p)
        arp.receiveNoteEvent (noteOff (p));
    out.run (1.0, tick);
    arp.reset();
    EXPECT_EQ (allocations.get().total(), 0);
    // Eight beats at rate 0.25 make 32 steps, and their ends come on top; this guards against a
    // zero count that only means nothing was played.
    EXPECT_GT (out.events.size(), 32u);
}
