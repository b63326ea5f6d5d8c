/*
 * Tests the synth directly, without plugin or engine: a patch is passed with each process call,
 * and the sound is judged by frequency, level or number of active voices. Voices, held notes,
 * wheel position and bend range live in the synth, so successive render calls on one instance
 * continue the same performance. Several tests rely on this, playing notes in one call and
 * releasing or silencing them in the next. Each synth is prepared with the sample rate before it
 * renders.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "engine/plugins/FourOscSynth.h"
#include "support/AllocationCounter.h"

namespace zarpo::engine
{
namespace
{
constexpr double sampleRate = 48000.0;

// Full sustain and a 0 dB master keep a held note at constant level, which the frequency and level
// measurements need. The 10 ms release bounds how long a voice lives on after its note-off.
FourOscPatch sinePatch()
{
    FourOscPatch p;
    p.oscillators[0] = { 1, 0.0f, 0.0f, 0.0f, 0.5f };
    p.amp = { 0.001f, 0.1f, 100.0f, 0.01f };
    p.masterLevelDb = 0.0f;
    return p;
}

/** Renders n samples with the given note events at sample 0. */
juce::AudioBuffer<float> render (FourOscSynth& synth, const FourOscPatch& patch, int n, const juce::MidiBuffer& midi)
{
    juce::AudioBuffer<float> out (2, n);
    out.clear();
    synth.process (patch, out, 0, n, &midi);
    return out;
}

/** Frequency from positive-going zero crossings, interpolated, skipping the first 10 ms. */
double measureHz (const juce::AudioBuffer<float>& b)
{
    const float* x = b.getReadPointer (0);
    double first = -1.0, last = -1.0;
    int count = 0;
    // The loop starts at 481 because it also reads the sample before, so the first one used is
    // 480, which is 10 ms at 48 kHz.
    for (int i = 481; i < b.getNumSamples(); ++i)
        if (x[i - 1] <= 0.0f && x[i] > 0.0f)
        {
            // The crossing is placed on a straight line between the two samples: with -0.1 and 0.3
            // it lies 0.25 of a sample after the first.
            const double t = (i - 1) + x[i - 1] / (double) (x[i - 1] - x[i]);
            if (first < 0.0)
                first = t;
            else
                ++count;
            last = t;
        }
    // The first crossing only sets the start, so count is the number of whole periods. With fewer
    // than two crossings the result is 0, which fails any pitch check.
    return count > 0 ? count * sampleRate / (last - first) : 0.0;
}

double rmsDb (const juce::AudioBuffer<float>& b, int from)
{
    // Only the left channel is measured. The floor of -200 dB keeps silence a finite number, so
    // two levels can still be subtracted.
    return juce::Decibels::gainToDecibels (b.getRMSLevel (0, from, b.getNumSamples() - from), -200.0f);
}

juce::MidiBuffer notes (std::initializer_list<int> pitches, int channel = 1)
{
    juce::MidiBuffer m;
    for (int p : pitches)
        m.addEvent (juce::MidiMessage::noteOn (channel, p, 1.0f), 0);
    return m;
}
} // namespace

TEST (FourOscSynth, PitchFollowsNoteTuneAndFineTune)
{
    struct Case { const char* name; float tune, fine; double expectedHz; };
    const Case cases[] = {
        { "note 69", 0.0f, 0.0f, 440.0 },
        { "tune +12", 12.0f, 0.0f, 880.0 },
        { "fine +100", 0.0f, 100.0f, 466.16 },
        { "tune -36", -36.0f, 0.0f, 55.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        FourOscSynth synth;
        synth.prepare (sampleRate);
        auto patch = sinePatch();
        patch.oscillators[0].tuneSemitones = c.tune;
        patch.oscillators[0].fineTuneCents = c.fine;
        const auto out = render (synth, patch, 48000, notes ({ 69 }));
        EXPECT_NEAR (measureHz (out), c.expectedHz, c.expectedHz * 0.005);
    }
}

TEST (FourOscSynth, EveryKnownWaveShapeSoundsAndOthersAreSilent)
{
    for (int shape = 0; shape <= 7; ++shape)
    {
        SCOPED_TRACE (shape);
        FourOscSynth synth;
        synth.prepare (sampleRate);
        auto patch = sinePatch();
        patch.oscillators[0].waveShape = shape;
        const auto out = render (synth, patch, 4800, notes ({ 60 }));
        const float peak = out.getMagnitude (0, 0, out.getNumSamples());
        if (shape >= 1 && shape <= 5)
        {
            EXPECT_GT (peak, 0.3f);
        }
        else
        {
            EXPECT_EQ (peak, 0.0f);
        }
    }
}

TEST (FourOscSynth, VoiceModesLimitWhatSounds)
{
    struct Case { const char* name; int mode, voices; std::initializer_list<int> pitches; int expectedVoices; double expectedHz; };
    // An expected frequency of 0 means it is not measured, because two notes sound together and
    // zero crossings would give no single pitch.
    const Case cases[] = {
        { "mono keeps the last note", 0, 8, { 57, 69 }, 1, 440.0 },
        { "legato keeps the last note", 1, 8, { 57, 69 }, 1, 440.0 },
        { "poly plays both", 2, 8, { 57, 69 }, 2, 0.0 },
        { "poly with two voices steals", 2, 2, { 45, 57, 69 }, 2, 0.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        FourOscSynth synth;
        synth.prepare (sampleRate);
        auto patch = sinePatch();
        patch.voiceMode = c.mode;
        patch.voices = c.voices;
        const auto out = render (synth, patch, 24000, notes (c.pitches));
        EXPECT_EQ (synth.getNumActiveVoices(), c.expectedVoices);
        if (c.expectedHz > 0.0)
            EXPECT_NEAR (measureHz (out), c.expectedHz, 2.0);
    }
}

TEST (FourOscSynth, StolenVoiceIsTheOldest)
{
    FourOscSynth synth;
    synth.prepare (sampleRate);
    auto patch = sinePatch();
    patch.voices = 2;
    // Notes 45 and 57 take both voices, so 69 has to steal one. The audio is not needed, only the
    // state it leaves in the synth.
    render (synth, patch, 480, notes ({ 45, 57, 69 }));
    // Releasing the two newest notes must leave nothing held: the oldest (45) was the one stolen.
    juce::MidiBuffer offs;
    offs.addEvent (juce::MidiMessage::noteOff (1, 57), 0);
    offs.addEvent (juce::MidiMessage::noteOff (1, 69), 0);
    // These 100 ms are ten times the release, enough for released voices to end. Had 57 been
    // stolen instead of 45, the voice on 45 would still be held and the count would be 1.
    render (synth, patch, 4800, offs);
    EXPECT_EQ (synth.getNumActiveVoices(), 0);
}

TEST (FourOscSynth, MonoFallsBackToTheStillHeldNote)
{
    FourOscSynth synth;
    synth.prepare (sampleRate);
    auto patch = sinePatch();
    patch.voiceMode = 0;
    render (synth, patch, 480, notes ({ 69, 81 }));
    juce::MidiBuffer off;
    off.addEvent (juce::MidiMessage::noteOff (1, 81), 0);
    const auto out = render (synth, patch, 24000, off);
    // Staying on the released note would give 880 Hz, and ending the voice would give 0.
    EXPECT_NEAR (measureHz (out), 440.0, 2.0);
}

TEST (FourOscSynth, LowPassAtNote69AttenuatesTwoOctavesUp)
{
    FourOscSynth open, filtered;
    open.prepare (sampleRate);
    filtered.prepare (sampleRate);
    auto patch = sinePatch();
    // The dry version is rendered before the patch gets its filter, and on a synth of its own, so
    // the two renderings share no voice state.
    const auto dry = render (open, patch, 24000, notes ({ 93 }));
    patch.filterType = 1;
    patch.filterFreqNote = 69.0f;
    const auto wet = render (filtered, patch, 24000, notes ({ 93 }));
    EXPECT_LE (rmsDb (wet, 4800) - rmsDb (dry, 4800), -20.0);
}

TEST (FourOscSynth, PitchWheelBendsOnlyItsOwnChannelWithTheRangeOfRpnZero)
{
    FourOscSynth synth;
    synth.prepare (sampleRate);
    auto patch = sinePatch();
    juce::MidiBuffer setup;
    int pos = 0;
    // RPN 0 = 48 semitones on channel 2 only, then a full upward bend there.
    for (auto m : { juce::MidiMessage::controllerEvent (2, 101, 0), juce::MidiMessage::controllerEvent (2, 100, 0),
                    juce::MidiMessage::controllerEvent (2, 6, 48), juce::MidiMessage::controllerEvent (2, 38, 0),
                    juce::MidiMessage::pitchWheel (2, 8192 + 4096) })
        setup.addEvent (m, pos++);
    render (synth, patch, 64, setup);
    EXPECT_FLOAT_EQ (synth.getPitchBendRange (2), 48.0f);
    EXPECT_FLOAT_EQ (synth.getPitchBendRange (1), 2.0f);

    // The wheel stands 4096 above the centre 8192, half of its upward travel, so half of the 48
    // semitones apply: 110 Hz * 2^(24/12) = 440 Hz.
    const auto bent = render (synth, patch, 48000, notes ({ 45 }, 2));   // 110 Hz + 24 st
    EXPECT_NEAR (measureHz (bent), 440.0, 2.5);

    FourOscSynth other;
    other.prepare (sampleRate);
    render (other, patch, 64, setup);
    // The same setup is followed by a note on channel 1, which must stay at 440 Hz although
    // channel 2 is bent by two octaves.
    const auto straight = render (other, patch, 48000, notes ({ 69 }, 1));
    EXPECT_NEAR (measureHz (straight), 440.0, 2.5);
}

TEST (FourOscSynth, AllSoundOffSilencesAtOnce)
{
    FourOscSynth synth;
    synth.prepare (sampleRate);
    const auto patch = sinePatch();
    render (synth, patch, 480, notes ({ 60, 64 }));
    juce::MidiBuffer cc;
    cc.addEvent (juce::MidiMessage::controllerEvent (1, 120, 0), 0);
    const auto out = render (synth, patch, 480, cc);
    // A normal release would still be audible in these 480 samples, since it lasts 10 ms. Exact
    // silence from the first sample shows that the voices are cut off.
    EXPECT_EQ (out.getMagnitude (0, 0, 480), 0.0f);
    EXPECT_EQ (synth.getNumActiveVoices(), 0);
}

TEST (FourOscSynth, ProcessingSixteenVoicesAllocatesNothing)
{
    FourOscSynth synth;
    synth.prepare (sampleRate);
    auto patch = sinePatch();
    patch.voices = 16;
    patch.filterType = 1;
    patch.oscillators[1] = { 3, -6.0f, 7.0f, 0.0f, 0.5f };
    patch.oscillators[2] = { 5, -12.0f, 0.0f, 0.0f, 0.5f };
    juce::MidiBuffer midi;
    // Eighteen notes for sixteen voices bring stealing into the counted stretch, spread over three
    // channels.
    for (int i = 0; i < 18; ++i)
        midi.addEvent (juce::MidiMessage::noteOn (1 + i % 3, 40 + i, 0.8f), i * 10);
    midi.addEvent (juce::MidiMessage::pitchWheel (1, 9000), 300);
    juce::AudioBuffer<float> out (2, 512);

    zarpo::testing::ScopedAllocationCount count;
    for (int block = 0; block < 20; ++block)
        synth.process (patch, out, 0, 512, block == 0 ? &midi : nullptr);
    EXPECT_EQ (count.get().total(), 0);
}
} // namespace zarpo::engine
