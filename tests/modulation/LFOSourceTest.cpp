/*
 * Checks a low-frequency oscillator in two ways: by writing the phase directly and reading the
 * waveform, and by calling process and reading how far the phase moved. The rate comes from the
 * frequency or, under sync, from the tempo divided by the note length in beats. The random
 * waveform also depends on a seed and on whole cycles having passed, so its tests need setSeed
 * before the first process call.
 */
#include "modulation/LFOSource.h"

#include <gtest/gtest.h>

using namespace zarpo;

// The offset is added to the phase and the sum wraps into one cycle: 0.75 + 0.5 becomes 0.25,
// where the saw gives 2 × 0.25 - 1 = -0.5. Unipolar output is (v + 1) / 2, so a silent unknown
// waveform reads 0.5. The square is high strictly below half a cycle.
TEST (LFOSource, WaveformsGiveTheirValuesAtGivenPhases)
{
    struct Case { const char* name; int waveform; double phase; float offset; bool unipolar; float expected; };
    const Case cases[] = {
        { "sine at offset 0.25", 0, 0.0, 0.25f, false, 1.0f },
        { "unipolar sine at 0", 0, 0.0, 0.0f, true, 0.5f },
        { "triangle at 0.25", 1, 0.25, 0.0f, false, 1.0f },
        { "triangle at 0.5", 1, 0.5, 0.0f, false, 0.0f },
        { "triangle at 0.75", 1, 0.75, 0.0f, false, -1.0f },
        { "square just before half", 2, 0.49, 0.0f, false, 1.0f },
        { "square at half", 2, 0.5, 0.0f, false, -1.0f },
        { "saw at 0.75", 3, 0.75, 0.0f, false, 0.5f },
        { "reverse saw at 0.75", 4, 0.75, 0.0f, false, -0.5f },
        { "offset wraps past one", 3, 0.75, 0.5f, false, -0.5f },
        { "unknown waveform", 9, 0.3, 0.0f, false, 0.0f },
        { "unknown waveform, unipolar", 9, 0.3, 0.0f, true, 0.5f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        LFOSource lfo;
        lfo.waveform = c.waveform;
        lfo.phase = c.phase;
        lfo.phaseOffset = c.offset;
        lfo.unipolar = c.unipolar;
        EXPECT_NEAR (lfo.getValue(), c.expected, 1e-6f);
    }
}

// Under sync the rate is bpm / 60 divided by the beats of the division: 1/8T lasts a third of a
// beat, so 2 beats per second give 6 cycles. The 5 Hz frequency in those rows would move the phase
// by 0.005 and so expose a source that ignored the sync mode.
TEST (LFOSource, RateFollowsFrequencyOrTheTempoAndDivision)
{
    struct Case { const char* name; int syncMode, division; float frequency; double bpm, cyclesPerSecond; };
    const Case cases[] = {
        { "1/4 at 120 BPM", 1, 3, 5.0f, 120.0, 2.0 },
        { "1/1 at 120 BPM", 1, 0, 5.0f, 120.0, 0.5 },
        { "1/4 at 90 BPM", 1, 3, 5.0f, 90.0, 1.5 },
        { "1/8T at 120 BPM", 1, 8, 5.0f, 120.0, 6.0 },
        { "division out of range counts one beat", 1, -2, 5.0f, 120.0, 2.0 },
        { "free at 100 Hz runs at 40", 0, 3, 100.0f, 120.0, 40.0 },
        { "free at 0 Hz runs at 0.01", 0, 3, 0.0f, 120.0, 0.01 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        LFOSource lfo;
        lfo.syncMode = c.syncMode;
        lfo.noteDivision = c.division;
        lfo.frequency = c.frequency;
        // Hands over the tempo and puts the phase at 0, so the phase after one tick is the
        // distance travelled.
        lfo.syncToPosition (0.0, c.bpm);
        lfo.process (0.001);
        EXPECT_NEAR (lfo.phase.load(), std::fmod (c.cyclesPerSecond * 0.001, 1.0), 1e-9);
    }
}

TEST (LFOSource, NoteDivisionsHaveTheirNamesAndLengths)
{
    const auto names = LFOSource::getNoteDivisionNames();
    ASSERT_EQ (names.size(), 12);
    EXPECT_EQ (names[2], "1/4.");
    EXPECT_EQ (names[11], "1/32");
    EXPECT_DOUBLE_EQ (LFOSource::getNoteDivisionBeats (5), 2.0 / 3.0);
    EXPECT_DOUBLE_EQ (LFOSource::getNoteDivisionBeats (10), 1.0 / 6.0);
    // Index 12 is one past the last name and falls back to one beat.
    EXPECT_DOUBLE_EQ (LFOSource::getNoteDivisionBeats (12), 1.0);
}

TEST (LFOSource, RandomWaveformDrawsOncePerPassedCycle)
{
    LFOSource lfo;
    lfo.waveform = 5;
    lfo.setSeed (7);
    lfo.frequency = 1.0f;
    lfo.process (0.5);
    EXPECT_FLOAT_EQ (lfo.getValue(), 0.0f);        // no cycle passed
    // The phase goes from 0.5 to 4.2 and passes four cycle ends. The second oscillator passes one,
    // yet must hold the same value, so the number of draws can't depend on how many cycles a call
    // covers.
    lfo.process (3.7);                             // several cycles in one call: one draw
    const float held = lfo.getValue();
    EXPECT_NE (held, 0.0f);
    lfo.process (0.1);
    EXPECT_FLOAT_EQ (lfo.getValue(), held);

    LFOSource again;
    again.waveform = 5;
    again.setSeed (7);
    again.process (1.2);
    EXPECT_FLOAT_EQ (again.getValue(), held);      // the same seed draws the same value
}

TEST (LFOSource, RateMultiplierReadsTheWaveAtAMultipleOfThePhase)
{
    LFOSource lfo;
    lfo.waveform = 3;
    lfo.phase = 0.3;
    EXPECT_FLOAT_EQ (lfo.getValueWithRateMultiplier (1.0f), lfo.getValue());
    EXPECT_NEAR (lfo.getValueWithRateMultiplier (2.0f), 2.0f * 0.6f - 1.0f, 1e-6f);
    lfo.phase = 0.8;
    lfo.phaseOffset = 0.1f;
    // The multiplier applies to the phase before the offset is added: 0.8 × 1.5 + 0.1 = 1.3.
    // Multiplying the sum instead would give 1.35 and a different saw value.
    EXPECT_NEAR (lfo.getValueWithRateMultiplier (1.5f), 2.0f * 0.3f - 1.0f, 1e-6f);     // 1.3 wraps to 0.3
}

TEST (LFOSource, ModulatedFrequencyIsClampedWhereItIsUsed)
{
    LFOSource lfo;
    lfo.applyParamModulation ("frequency", 100.0f);
    lfo.applyParamModulation ("nonsense", 5.0f);
    // 1 Hz plus 100 is held at 40 Hz, hence 0.04 cycles in 1 ms; the unknown parameter name is
    // ignored.
    lfo.process (0.001);
    EXPECT_NEAR (lfo.phase.load(), 0.04, 1e-9);
    lfo.clearParamModulation();
    EXPECT_FLOAT_EQ (lfo.frequencyMod, 0.0f);
}

TEST (LFOSource, StateRoundTripsAndMissingKeysGiveDefaults)
{
    LFOSource lfo;
    lfo.frequency = 3.5f;
    lfo.waveform = 9;
    lfo.phaseOffset = 0.25f;
    lfo.unipolar = true;
    lfo.syncMode = 1;
    lfo.noteDivision = 7;
    lfo.name = "Wob";
    lfo.colourPaletteIndex = 4;

    LFOSource loaded;
    loaded.setState (lfo.getState());
    EXPECT_TRUE (loaded.getState().isEquivalentTo (lfo.getState()));
    EXPECT_EQ (loaded.id, lfo.id);
    EXPECT_EQ (loaded.waveform.load(), 9);
    EXPECT_FLOAT_EQ (loaded.getValue(), 0.5f);     // an unknown waveform outputs 0, unipolar 0.5
    EXPECT_EQ (loaded.getState()["sourceType"].toString(), "LFO");

    LFOSource defaults;
    // A tree without properties replaces the id with the null id instead of keeping the one made
    // at construction.
    defaults.setState (juce::ValueTree ("ModSource"));
    EXPECT_TRUE (defaults.id.isNull());
    EXPECT_EQ (defaults.colourPaletteIndex, -1);
    EXPECT_FLOAT_EQ (defaults.frequency.load(), 1.0f);
    EXPECT_EQ (defaults.noteDivision.load(), 3);
}
