/*
 * Plays slices of a ramp source through a SlicerPlugin by injected MIDI notes and checks the exact
 * source values that come out. The fixture owns the buffer, markers, mask and lock, and gives the
 * player their addresses. Notes are queued by injection and take effect in the next rendered
 * block, so each test injects first, renders, then reads the output, the voice states or the mask.
 * Further tests cover damaged markers, voice stealing, a busy lock and rendering while other
 * threads inject.
 */
#include "audio/SlicerPlugin.h"

#include "support/AllocationCounter.h"
#include "audio/AudioPluginTestEdit.h"

#include <gtest/gtest.h>

#include <thread>

using zarpo::SlicerPlugin;
using zarpo::testing::renderBlock;

namespace
{
/** A player on a source whose sample i is i + 1 (channel 1: -(i + 1)), so every output sample
    tells which source position was read and how loud. */
struct SlicerPluginFixture : ::testing::Test
{
    // Declared before the player, because the player's initialiser uses it and members are
    // destroyed in reverse order.
    zarpo::testing::AudioPluginTestEdit edit;
    juce::ReferenceCountedObjectPtr<SlicerPlugin> player = edit.make<SlicerPlugin>();
    juce::AudioBuffer<float> source;
    std::vector<long long> markers;
    std::atomic<std::uint64_t> mask { 0 };
    juce::SpinLock lock;
    juce::AudioBuffer<float> out { 2, 64 };

    SlicerPluginFixture()
    {
        player->initialise ({ 44100.0, 512, false });
        setSource (2, 1000, { 0, 100, 200, 300, 400, 500, 600, 700 });
    }

    void setSource (int channels, int samples, std::vector<long long> newMarkers)
    {
        source.setSize (channels, samples);
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < samples; ++i)
                source.setSample (c, i, c == 0 ? (float) (i + 1) : -(float) (i + 1));
        markers = std::move (newMarkers);
        player->setAudioData (&source, &markers, 44100.0, &mask, &lock);
    }

    void note (int pitch, float velocity = 1.0f)
    {
        player->injectMidi (juce::MidiMessage::noteOn (1, pitch, velocity));
    }

    void render (int samples = 64)
    {
        out.setSize (2, samples, false, false, true);
        out.clear();
        renderBlock (*player, out);
    }
};
} // namespace

TEST_F (SlicerPluginFixture, NotesChooseSliceAndOctave)
{
    struct Case
    {
        const char* name;
        int note;
        double firstValue, step;   // source value read at output samples 0 and the step per sample
    };
    // The distance from 48 is divided by the slice count, rounding down: the remainder picks the
    // slice and the quotient the octave. Note 39 gives -9, which is -2 * 8 + 7, so slice 7 plays
    // at rate 0.25, starting at source sample 700 with value 701.
    const Case cases[] = {
        { "48: slice 0 as recorded", 48, 1.0, 1.0 },
        { "56: slice 0 an octave up", 56, 1.0, 2.0 },
        { "47: slice 7 an octave down", 47, 701.0, 0.5 },
        { "55: slice 7", 55, 701.0, 1.0 },
        { "39: slice 7 two octaves down", 39, 701.0, 0.25 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Queued ahead of the new note, so that the previous case's voice does not add to the
        // values checked here.
        player->injectMidi (juce::MidiMessage::allNotesOff (1));
        note (c.note);
        render (32);
        for (int i = 0; i < 32; ++i)
        {
            ASSERT_FLOAT_EQ (out.getSample (0, i), (float) (c.firstValue + c.step * i)) << i;
            ASSERT_FLOAT_EQ (out.getSample (1, i), -(float) (c.firstValue + c.step * i)) << i;
        }
    }
}

TEST_F (SlicerPluginFixture, MarkerListsGiveSilenceOrASliceToTheEnd)
{
    setSource (2, 1000, {});
    note (48);
    render();
    EXPECT_EQ (out.getMagnitude (0, 64), 0.0f);

    // One marker: the slice runs to the end and stops one sample early (the last sample is only an
    // interpolation partner).
    setSource (1, 100, { 40 });
    note (48);
    render (100);
    // Source samples 40 to 98 give 59 outputs with values 41 to 99. Sample 99 is only blended
    // towards, so output 59 is already silent and the voice has ended.
    for (int i = 0; i < 59; ++i)
        ASSERT_FLOAT_EQ (out.getSample (1, i), (float) (41 + i)) << "mono on both channels, sample " << i;
    EXPECT_EQ (out.getSample (0, 59), 0.0f);
    EXPECT_FALSE (player->getVoiceStates()[0].active);
}

TEST_F (SlicerPluginFixture, DamagedMarkersNeverReadOutsideTheBuffer)
{
    // Unsorted, negative and past the end; ASan would catch any stray read.
    setSource (2, 300, { 250, -500, 100000, 50, 20 });
    // Seventeen notes for eight voices, so stealing happens on damaged slices as well.
    for (int n = 43; n < 60; ++n)
        note (n);
    for (int b = 0; b < 8; ++b)
    {
        render();
        // Eight voices at full velocity can add up to no more than eight times the largest source
        // value, about 300.
        for (int i = 0; i < 64; ++i)
            ASSERT_LE (std::abs (out.getSample (0, i)), 8.0f * 301.0f);
    }
    // The negative start is taken as 0: note 49 plays slice 1 from the first sample up to 100000 → the end.
    player->injectMidi (juce::MidiMessage::allNotesOff (1));
    note (49);
    render (4);
    EXPECT_FLOAT_EQ (out.getSample (0, 0), 1.0f);
    EXPECT_FLOAT_EQ (out.getSample (0, 3), 4.0f);
}

TEST_F (SlicerPluginFixture, ANinthNoteStealsTheVoiceFurthestThrough)
{
    struct Case
    {
        const char* name;
        std::vector<long long> markers;
        int stolen;
    };
    const Case cases[] = {
        // Slice 3 is the shortest, so after the same number of samples it is furthest through.
        { "shortest slice", { 0, 100, 200, 300, 340, 500, 600, 700 }, 3 },
        { "equal progress: the lowest index", { 0, 100, 200, 300, 400, 500, 600, 700 }, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        player->injectMidi (juce::MidiMessage::allNotesOff (1));
        setSource (2, 800, c.markers);
        for (int n = 48; n < 56; ++n)
            note (n);
        // After 10 samples the 40-sample slice is 25% through and the 100-sample ones are 10%
        // through. In the second case every slice is 100 long, so all voices tie.
        render (10);
        note (60);
        render (1);
        const auto voices = player->getVoiceStates();
        for (int v = 0; v < 8; ++v)
            EXPECT_EQ (voices[(size_t) v].note, v == c.stolen ? 60 : 48 + v) << v;
        EXPECT_EQ (voices[(size_t) c.stolen].sliceIndex, 4);   // 60 - 48 = 12 → slice 4 an octave up
        EXPECT_DOUBLE_EQ (voices[(size_t) c.stolen].rate, 2.0);
    }
}

TEST_F (SlicerPluginFixture, NoteOffsFadeOverSixtyThreeSamples)
{
    setSource (1, 1000, { 0 });
    note (48);
    note (48);   // two voices on one note
    render (10);
    player->injectMidi (juce::MidiMessage::noteOff (1, 48));
    // A second note-off must neither restart the fade nor cut it short, or the ramp below would
    // not match.
    player->injectMidi (juce::MidiMessage::noteOff (1, 48));   // changes nothing
    render (70);
    for (int k = 0; k < 63; ++k)
    {
        // Both voices have played 10 samples, so the next value is 11, doubled. The gain runs from
        // 1 at k = 0 down to 2/64 at k = 62, after which the voices stop.
        const float value = (float) (11 + k) * 2.0f;
        ASSERT_FLOAT_EQ (out.getSample (0, k), value * (float) (64 - k) / 64.0f) << k;
    }
    for (int k = 63; k < 70; ++k)
        ASSERT_EQ (out.getSample (0, k), 0.0f) << k;
    EXPECT_FALSE (player->getVoiceStates()[0].active);
    EXPECT_FALSE (player->getVoiceStates()[1].active);
}

TEST_F (SlicerPluginFixture, TheMaskShowsSoundingSlicesBelowSixtyFour)
{
    std::vector<long long> many;
    for (int i = 0; i < 70; ++i)
        many.push_back (i * 10);
    setSource (2, 1000, many);
    note (48 + 3);
    // A 64-bit mask has no bit for slice 64, and shifting by 64 is undefined in C++, so such
    // slices sound without being shown.
    note (48 + 64);
    render (4);
    EXPECT_EQ (mask.load(), (std::uint64_t) 1 << 3);
    EXPECT_FLOAT_EQ (out.getSample (0, 0), 31.0f + 641.0f);   // slice 64 sounds all the same
    player->injectMidi (juce::MidiMessage::allSoundOff (1));
    render (4);
    EXPECT_EQ (mask.load(), 0u);
    EXPECT_EQ (out.getMagnitude (0, 4), 0.0f);
}

TEST_F (SlicerPluginFixture, AHeldNodeLockSilencesTheBlockAndLosesItsOwnNotes)
{
    juce::MidiBuffer blockMidi;
    blockMidi.addEvent (juce::MidiMessage::noteOn (1, 49, 1.0f), 0);
    note (48);
    out.setSize (2, 16);
    for (int pass = 0; pass < 2; ++pass)
    {
        out.clear();
        out.setSample (0, 0, 99.0f);   // what the track had before: always replaced
        zarpo::engine::PluginRenderContext rc;
        rc.destBuffer = &out;
        rc.bufferNumSamples = 16;
        // Note 49 is given only to the first pass. If it had been kept, the second pass would add
        // slice 1, whose first value is 101, to the expected 1.
        rc.bufferForMidiMessages = pass == 0 ? &blockMidi : nullptr;
        if (pass == 0)
        {
            // Held on the rendering thread itself, so a player that waited for this lock would
            // never return.
            const juce::SpinLock::ScopedLockType held (lock);
            player->applyToBuffer (rc);
            EXPECT_EQ (out.getMagnitude (0, 16), 0.0f);
        }
        else
        {
            player->applyToBuffer (rc);
            EXPECT_FLOAT_EQ (out.getSample (0, 0), 1.0f);   // the injected note 48 only, one block later
            EXPECT_FLOAT_EQ (out.getSample (0, 15), 16.0f);
        }
    }
}

TEST_F (SlicerPluginFixture, RenderingAllocatesNothingWhileOtherThreadsInject)
{
    setSource (2, 48000, { 0, 6000, 12000, 18000, 24000, 30000, 36000, 42000 });
    juce::AudioBuffer<float> block (2, 512);
    std::atomic<bool> running { true };
    auto injector = [this, &running] (int base) {
        for (int i = 0; running.load(); ++i)
        {
            player->injectMidi (juce::MidiMessage::noteOn (1, base + i % 8, 0.8f));
            // Note-offs trail the note-ons by four pitches, so voices keep starting, fading and
            // being stolen during the count.
            player->injectMidi (juce::MidiMessage::noteOff (1, base + (i + 4) % 8));
        }
    };
    for (int n = 48; n < 56; ++n)
        note (n);
    renderBlock (*player, block);   // warm

    std::thread a (injector, 48), b (injector, 56);
    zarpo::testing::AllocationCounts counts;
    {
        zarpo::testing::ScopedAllocationCount count;
        for (int i = 0; i < 200; ++i)
            renderBlock (*player, block);
        counts = count.get();
    }
    // The injectors loop until this flag drops, so it must be cleared before the joins.
    running = false;
    a.join();
    b.join();
    EXPECT_EQ (counts.total(), 0);
}
