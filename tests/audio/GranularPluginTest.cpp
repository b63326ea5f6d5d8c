/*
 * Tests a granular sample player by rendering short blocks and checking both the output samples
 * and the state of its grain pool. The source is a numbered ramp, so an output value divided by
 * the known gains gives the source position that was read. A test sets the player's public
 * parameters, queues MIDI through injectMidi, renders a block and then inspects getGrains. Queued
 * notes and reset requests take effect only when the next block is rendered, so a check made
 * before a render still sees the old state.
 */
#include "audio/GranularPlugin.h"

#include "support/AllocationCounter.h"
#include "audio/AudioPluginTestEdit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

using zarpo::GranularPlugin;
using zarpo::testing::renderBlock;
using Grain = GranularPlugin::Grain;

namespace
{
constexpr float centre = 0.70710677f;   // cos (pi / 4)
constexpr int flatWindow = 7;           // a shape with no name: every window value is 1

/** A player on a source whose sample i is i + 1 (channel 1: -(i + 1)), so every output sample
    tells which source position was read. */
struct GranularPluginFixture : ::testing::Test
{
    // The edit that creates the player is declared first, so it is destroyed last and outlives the
    // player.
    zarpo::testing::AudioPluginTestEdit edit;
    juce::ReferenceCountedObjectPtr<GranularPlugin> player = edit.make<GranularPlugin>();
    juce::AudioBuffer<float> source;
    juce::SpinLock lock;
    juce::AudioBuffer<float> out { 2, 64 };

    // At 48 kHz one millisecond of grain is 48 samples, and with 1000 source samples a position of
    // 0.25 means sample 250. The expected numbers in the tests rest on these two settings.
    GranularPluginFixture()
    {
        player->initialise ({ 48000.0, 512, false });
        setSource (2, 1000);
    }

    // Resizing can move the samples, so the buffer is handed to the player again afterwards. No
    // render may fall between the two steps.
    void setSource (int channels, int samples, double rate = 48000.0)
    {
        source.setSize (channels, samples);
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < samples; ++i)
                source.setSample (c, i, c == 0 ? (float) (i + 1) : -(float) (i + 1));
        player->setAudioData (&source, rate, &lock);
    }

    /** Plain, centred grains read forwards from position. */
    void plainGrains (float position)
    {
        // Pitch, grain size and reverse probability are left alone, so values set earlier in a
        // test still apply after this call.
        player->position = position;
        player->scatter = 0.0f;
        player->panSpread = 0.0f;
        player->envelopeType = flatWindow;
    }

    // The velocity is stored as a 7-bit MIDI value, so 0.5 does not come back as exactly 0.5.
    // Tests that compare gains read it back with getFloatVelocity.
    void note (int pitch, float velocity = 1.0f) { player->injectMidi (juce::MidiMessage::noteOn (1, pitch, velocity)); }

    // Each call is one block of the given length. The buffer is cleared first, so a later silence
    // check cannot pick up samples from an earlier block.
    void render (int samples = 64)
    {
        out.setSize (2, samples, false, false, true);
        out.clear();
        renderBlock (*player, out);
    }

    int activeGrains() const
    {
        int n = 0;
        for (const auto& g : player->getGrains())
            n += g.active ? 1 : 0;
        return n;
    }

    bool silent() const { return out.getMagnitude (0, out.getNumSamples()) == 0.0f; }
};
} // namespace

TEST_F (GranularPluginFixture, TheGeneratorRunsFromItsSeedThroughEveryDraw)
{
    EXPECT_EQ (GranularPlugin::nextRandomState (12345u), 87628868u);
    // The fraction is the state's low 23 bits over 2^23: 87628868 - 10 * 8388608 = 3742788, which
    // gives about 0.4462.
    EXPECT_FLOAT_EQ (GranularPlugin::toUnit (87628868u), 3742788.0f / 8388608.0f);
    EXPECT_NEAR (GranularPlugin::toUnit (87628868u), 0.4462f, 1.0e-4f);

    // Full scatter puts the first grain's start at the first draw; the second draw sets its pan.
    player->position = 0.5f;
    // The start is position + (draw - 0.5) * scatter, so 0.5 and 1 reduce it to the draw itself:
    // 0.4462 of 1000 samples is about 446.2.
    player->scatter = 1.0f;
    player->panSpread = 1.0f;
    note (60);
    render (1);
    const auto& first = player->getGrains()[0];
    ASSERT_TRUE (first.active);
    EXPECT_NEAR (first.startPosition, 1000.0 * 3742788.0 / 8388608.0, 1.0e-3);
    const auto second = GranularPlugin::nextRandomState (87628868u);
    EXPECT_FLOAT_EQ (first.pan, (GranularPlugin::toUnit (second) - 0.5f) * 2.0f);

    // A reset does not reseed: the next grain draws on from the fourth state.
    player->resetRequested = true;
    note (60);
    render (1);
    // The first grain used up three draws, start and pan among them, so the second grain's start
    // comes from the fourth.
    const auto fourth = GranularPlugin::nextRandomState (GranularPlugin::nextRandomState (second));
    EXPECT_NEAR (player->getGrains()[0].startPosition, 1000.0 * (0.5f + (GranularPlugin::toUnit (fourth) - 0.5f)), 1.0e-3);
}

TEST_F (GranularPluginFixture, NoScatterStartsAtThePositionAndNoSpreadCentres)
{
    plainGrains (0.25f);
    for (int n = 40; n < 50; ++n)
        note (n);
    render (1);
    ASSERT_EQ (activeGrains(), 10);
    for (const auto& g : player->getGrains())
        if (g.active)
        {
            EXPECT_EQ (g.startPosition, 250.0);
            EXPECT_EQ (g.pan, 0.0f);
        }

    // The reset is handled before the notes waiting for the same block, so a note queued after the
    // request still sounds.
    player->resetRequested = true;
    // A mono source of ones must reach both outputs at the centre gain. Position 0.25 now means
    // sample 25, and eight steps from there stay clear of the end.
    source.setSize (1, 100);
    for (int i = 0; i < 100; ++i)
        source.setSample (0, i, 1.0f);
    player->setAudioData (&source, 48000.0, &lock);
    note (60);
    render (8);
    for (int i = 0; i < 8; ++i)
    {
        EXPECT_FLOAT_EQ (out.getSample (0, i), centre);
        EXPECT_FLOAT_EQ (out.getSample (1, i), centre);
    }
}

TEST_F (GranularPluginFixture, ReverseProbabilityZeroNeverOneAlways)
{
    for (float probability : { 0.0f, 1.0f })
    {
        SCOPED_TRACE (probability);
        player->resetRequested = true;
        player->reverseProb = probability;
        // 64 notes fill the whole pool, so the loop below can check each slot without asking
        // whether it is active.
        for (int n = 0; n < 64; ++n)
            note (n);
        render (1);
        ASSERT_EQ (activeGrains(), 64);
        for (const auto& g : player->getGrains())
            EXPECT_EQ (g.reverse, probability > 0.5f);
    }

    // A reversed grain reads its segment from its far end.
    player->resetRequested = true;
    plainGrains (0.0f);
    player->grainSize = 1.0f;   // 48 samples
    note (60);
    render (2);
    // The probability is still 1 from the last pass. The segment starts at 0 and is 48 samples
    // long, so the first read is index 48, which holds 49, and the next is index 47, which holds
    // 48.
    EXPECT_FLOAT_EQ (out.getSample (0, 0), 49.0f * centre);
    EXPECT_FLOAT_EQ (out.getSample (0, 1), 48.0f * centre);
}

TEST_F (GranularPluginFixture, FreeRunningGrainsFollowTheDensity)
{
    player->transportPlaying = true;
    player->grainSize = 10.0f;   // 480 samples, shorter than any gap
    player->density = 10.0f;

    // One-sample blocks tell each grain's start to the sample.
    std::vector<int> starts;
    juce::AudioBuffer<float> one (2, 1);
    for (int t = 0; t < 48000 * 2 && starts.size() < 12; ++t)
    {
        renderBlock (*player, one);
        // After a one-sample block, age 1 means the grain began in this very block.
        for (const auto& g : player->getGrains())
            if (g.active && g.age == 1)
                starts.push_back (t);
    }
    ASSERT_GE (starts.size(), 12u);
    EXPECT_EQ (starts[0], 0);
    bool varied = false;
    for (size_t k = 1; k < starts.size(); ++k)
    {
        const auto gap = starts[k] - starts[k - 1];
        // The mean gap is 48000 / 10 = 4800 samples, varied by up to a tenth either way: 4320 to
        // 5280, with one more sample allowed for rounding.
        EXPECT_GE (gap, 4320);
        EXPECT_LE (gap, 5281);
        varied = varied || gap != starts[1] - starts[0];
    }
    EXPECT_TRUE (varied);

    // Grains due inside one block all start at its first sample.
    player->resetRequested = true;
    player->density = 1000.0f;
    // 80 ms is 3840 samples, so no grain ends inside the block and the active ones can be counted.
    // At density 1000 the mean gap is 48 samples, and 512 / 48 is about 10.7, hence the bounds of
    // 9 and 12.
    player->grainSize = 80.0f;
    render (512);
    int startedAtFirst = 0;
    for (const auto& g : player->getGrains())
        if (g.active)
        {
            EXPECT_EQ (g.age, 512);
            ++startedAtFirst;
        }
    EXPECT_GE (startedAtFirst, 9);
    EXPECT_LE (startedAtFirst, 12);
}

TEST_F (GranularPluginFixture, NotesSetTheRateAndANoteOffCutsItsGrains)
{
    plainGrains (0.0f);
    player->panSpread = 0.0f;
    struct Case
    {
        const char* name;
        int note;
        float pitch;
        double rate;
    };
    // The rate is 2^((note - 60 + pitch) / 12) for a source at the device rate. Note 48 with +12
    // semitones gives 2^0 = 1, and note 60 with -12 gives 0.5.
    const Case cases[] = {
        { "60 at pitch 0 plays as recorded", 60, 0.0f, 1.0 },
        { "72 an octave up", 72, 0.0f, 2.0 },
        { "48 with +12 semitones", 48, 12.0f, 1.0 },
        { "60 with -12 semitones", 60, -12.0f, 0.5 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        player->resetRequested = true;
        player->pitch = c.pitch;
        note (c.note);
        render (16);
        ASSERT_EQ (activeGrains(), 1);
        EXPECT_NEAR (player->getGrains()[0].rate, c.rate, 1.0e-12);
        // The ramp also shows reads between samples: at rate 0.5 the output runs 1, 1.5, 2 times
        // the centre gain.
        for (int i = 0; i < 16; ++i)
            EXPECT_NEAR (out.getSample (0, i), (1.0 + c.rate * i) * centre, 1.0e-3);
    }

    player->resetRequested = true;
    player->pitch = 0.0f;
    note (60, 0.5f);
    note (72);
    render (8);
    // The note-off cuts its grain at the start of the next block with no fade. Note 60 has played
    // eight samples by then, so its next source value is 9.
    player->injectMidi (juce::MidiMessage::noteOff (1, 72));
    render (8);
    ASSERT_EQ (activeGrains(), 1);
    EXPECT_EQ (player->getGrains()[0].note, 60);
    const auto half = juce::MidiMessage::noteOn (1, 60, 0.5f).getFloatVelocity();
    EXPECT_FLOAT_EQ (player->getGrains()[0].gain, half);
    EXPECT_NEAR (out.getSample (0, 0), 9.0 * half * centre, 1.0e-3);   // only note 60, at its velocity

    player->injectMidi (juce::MidiMessage::allNotesOff (1));
    render (8);
    EXPECT_EQ (activeGrains(), 0);
}

TEST_F (GranularPluginFixture, AFullPoolGivesUpTheGrainFurthestThrough)
{
    // These six notes take slots 0 to 5 and reach age 20. The note-offs below free slots 0 to 4,
    // so slot 5 holds the only old grain.
    for (int n = 0; n < 6; ++n)
        note (n);
    render (20);
    for (int n = 0; n < 5; ++n)
        player->injectMidi (juce::MidiMessage::noteOff (1, n));
    // 63 notes go into the lowest free slots first: 10 to 14 into slots 0 to 4, then 15 onwards
    // from slot 6. With the survivor in slot 5 the pool is exactly full.
    for (int n = 10; n < 73; ++n)
        note (n);
    render (5);
    ASSERT_EQ (activeGrains(), 64);
    EXPECT_EQ (player->getGrains()[5].age, 25);

    // With no slot free, the grain at age 25 gives way to the new one, while those at age 5 stay.
    note (100);
    render (1);
    const auto& grains = player->getGrains();
    EXPECT_EQ (grains[5].note, 100);
    EXPECT_EQ (grains[5].age, 1);
    EXPECT_EQ (grains[0].note, 10);
    EXPECT_EQ (grains[6].note, 15);
}

TEST_F (GranularPluginFixture, AGrainNearTheEndWrapsToTheStart)
{
    plainGrains (0.999f);
    note (60);
    render (4);
    // The read lies between the values 1000 and 1, so a position error of 0.00001 samples already
    // shifts the result by 0.01. The tolerance allows for 0.999f not being exactly 0.999.
    EXPECT_NEAR (out.getSample (0, 0) / centre, 1000.0f, 0.05f);
    EXPECT_NEAR (out.getSample (0, 1) / centre, 1.0f, 0.05f);
    EXPECT_NEAR (out.getSample (0, 2) / centre, 2.0f, 0.05f);
    EXPECT_NEAR (out.getSample (1, 3) / centre, -3.0f, 0.05f);
}

TEST_F (GranularPluginFixture, SilenceWithoutNotesOrARunningTransport)
{
    struct Case
    {
        const char* name;
        int mode;
        bool playing;
        bool sounds;
    };
    const Case cases[] = {
        { "free-running while playing", 0, true, true },
        { "free-running while stopped", 0, false, false },
        { "note mode without notes", 1, true, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        player->resetRequested = true;
        player->granularMode = c.mode;
        player->transportPlaying = c.playing;
        render (512);
        // Only this second block is judged, because render clears the buffer first.
        render (512);
        EXPECT_EQ (! silent(), c.sounds);
    }

    // Notes sound in either mode, and a reset request silences everything at the next block.
    player->transportPlaying = false;
    player->granularMode = 0;
    note (60);
    render (64);
    EXPECT_FALSE (silent());
    player->resetRequested = true;
    render (64);
    EXPECT_TRUE (silent());
    EXPECT_EQ (activeGrains(), 0);
}

TEST_F (GranularPluginFixture, WindowShapes)
{
    struct Case
    {
        int shape;
        float t, expected;
    };
    // The trapezoid's ramps each take 0.15 of the grain: 0.075 / 0.15 = 0.5 going up and (1 -
    // 0.91) / 0.15 = 0.6 coming down. Outside 0 to 1 the named shapes give 0, while an unknown
    // shape number still gives 1.
    const Case cases[] = {
        { GranularPlugin::Hann, 0.0f, 0.0f },        { GranularPlugin::Hann, 0.25f, 0.5f },
        { GranularPlugin::Hann, 0.5f, 1.0f },        { GranularPlugin::Triangle, 0.25f, 0.5f },
        { GranularPlugin::Triangle, 0.5f, 1.0f },    { GranularPlugin::Triangle, 0.75f, 0.5f },
        { GranularPlugin::Trapezoid, 0.075f, 0.5f }, { GranularPlugin::Trapezoid, 0.5f, 1.0f },
        { GranularPlugin::Trapezoid, 0.91f, 0.6f },  { flatWindow, 0.3f, 1.0f },
        { GranularPlugin::Hann, -0.1f, 0.0f },       { GranularPlugin::Trapezoid, 1.1f, 0.0f },
        { flatWindow, -0.1f, 1.0f },                 { -1, 1.1f, 1.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.shape) + " at " + juce::String (c.t));
        EXPECT_NEAR (player->computeEnvelope (c.t, c.shape), c.expected, 1.0e-5f);
    }
}

TEST_F (GranularPluginFixture, GrainLengthFollowsTheDeviceRateAndHasAFloor)
{
    // 80 ms * 48 = 3840 samples. 0.01 ms would be less than one sample and -5 ms is negative, so
    // both end at the floor of 4.
    const std::pair<float, int> cases[] = { { 80.0f, 3840 }, { 10.0f, 480 }, { 0.01f, 4 }, { -5.0f, 4 } };
    for (const auto& [size, length] : cases)
    {
        SCOPED_TRACE (size);
        player->resetRequested = true;
        player->grainSize = size;
        note (60);
        render (1);
        EXPECT_EQ (player->getGrains()[0].length, length);
    }
}

TEST_F (GranularPluginFixture, NoRateOrTinySourceStallsABlock)
{
    setSource (1, 2);
    plainGrains (0.0f);
    // Note 127 with +24 semitones is 91 semitones up, a rate of about 192. Each step crosses the
    // two-sample source some 96 times, so the wrap has to cope with many lengths at once.
    player->pitch = 24.0f;
    player->grainSize = 500.0f;
    note (127);
    render (512);
    ASSERT_EQ (activeGrains(), 1);
    EXPECT_GT (player->getGrains()[0].rate, 190.0);
    for (int i = 0; i < 512; ++i)
    {
        // Interpolating between the source values 1 and 2 cannot leave that range, so anything
        // outside it means a read beyond the source.
        const auto v = out.getSample (0, i) / centre;
        ASSERT_TRUE (v >= 1.0f - 1.0e-3f && v <= 2.0f + 1.0e-3f) << i << ": " << v;
    }

    // Without audio no grain starts.
    player->setAudioData (nullptr, 48000.0, nullptr);
    player->resetRequested = true;
    note (60);
    player->transportPlaying = true;
    render (512);
    EXPECT_EQ (activeGrains(), 0);
    EXPECT_TRUE (silent());
}

TEST_F (GranularPluginFixture, AHeldNodeLockSilencesTheBlockAndKeepsInjectedNotes)
{
    plainGrains (0.0f);
    note (60);
    // The test holds the lock on the rendering thread itself. A SpinLock is not re-entrant, so a
    // render that waited for it would never return.
    lock.enter();
    render (8);
    lock.exit();
    EXPECT_TRUE (silent());
    EXPECT_EQ (activeGrains(), 0);
    render (8);
    EXPECT_EQ (activeGrains(), 1);
    // The note starts from its first source sample, so the blocked block delayed it without using
    // any of it up.
    EXPECT_NEAR (out.getSample (0, 0), centre, 1.0e-5f);
}

TEST_F (GranularPluginFixture, RenderingAllocatesNothingWhileOtherThreadsInjectAndTheClockWrites)
{
    setSource (2, 48000);
    player->transportPlaying = true;
    player->density = 100.0f;
    player->grainSize = 500.0f;
    juce::AudioBuffer<float> block (2, 512);
    std::atomic<bool> running { true };
    auto injector = [this, &running] (int base)
    {
        for (int i = 0; running.load(); ++i)
        {
            player->injectMidi (juce::MidiMessage::noteOn (1, base + i % 8, 0.8f));
            // The note switched off is four steps away from the one switched on, so notes overlap
            // and the player has both starts and cuts to handle. The two injectors use separate
            // ranges, 48 to 55 and 60 to 67.
            player->injectMidi (juce::MidiMessage::noteOff (1, base + (i + 4) % 8));
        }
    };
    auto clock = [this, &running]
    {
        for (int i = 0; running.load(); ++i)
        {
            player->position = (float) (i % 100) / 100.0f;
            player->density = 50.0f + (float) (i % 50);
            player->pitch = (float) (i % 24) - 12.0f;
            player->envelopeType = i % 3;
            // exchange returns the old mode, so a reset is requested only when the mode really
            // changes.
            if (player->granularMode.exchange (i % 7 == 0 ? 1 : 0) != (i % 7 == 0 ? 1 : 0))
                player->resetRequested = true;
        }
    };
    renderBlock (*player, block);   // warm

    // The threads start before counting begins, which keeps the cost of creating them out of the
    // result.
    std::thread a (injector, 48), b (injector, 60), c (clock);
    zarpo::testing::AllocationCounts counts;
    {
        zarpo::testing::ScopedAllocationCount count;
        for (int i = 0; i < 200; ++i)
            renderBlock (*player, block);
        // The count is copied out inside the scope, and the check comes later, so the test
        // framework's own allocations are not included.
        counts = count.get();
    }
    // The threads hold a reference to this flag, so they must be stopped and joined before it goes
    // out of scope.
    running = false;
    a.join();
    b.join();
    c.join();
    EXPECT_EQ (counts.total(), 0);
}
