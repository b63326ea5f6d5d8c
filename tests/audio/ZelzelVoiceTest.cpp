/*
 * Renders short notes through a ZelzelVoice and checks the sound, and the envelope, LFO and filter
 * values the voice reports. In the comparing tests a settings lambda goes to a VoiceDriver,
 * directly or through play, the driver starts the note, and the two resulting buffers are compared
 * sample by sample. Exact comparisons are paired with a check on level, channels or a third
 * setting, since two silent buffers are equal too. The timing tests count samples at 48 kHz
 * instead, and there each render call continues where the last one stopped.
 */
#include "audio/ZelzelVoice.h"

#include "audio/ZelzelVoiceDriver.h"
#include "support/UnevenBlocks.h"

#include <gtest/gtest.h>

#include <functional>

namespace zarpo
{
namespace
{
using VoiceDriver = testing::ZelzelVoiceDriver;

/** A held A4 rendered for n samples with the settings adjusted. */
juce::AudioBuffer<float> play (const std::function<void (ZelzelSettings&)>& adjust, int n = 4800)
{
    // A new driver per call keeps phases and envelopes of one render out of the next, so two calls
    // can be compared bit for bit. The default 4800 samples are 0.1 s at 48 kHz.
    VoiceDriver d (adjust);
    d.noteOn();
    return d.render (n);
}

// Largest absolute gap over the channels and samples of a. The size of b is not looked at, so b
// must be at least as large. For samples 0.2, -0.1 against 0.2, 0.3 the result is 0.4.
float largestDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    float d = 0.0f;
    for (int ch = 0; ch < a.getNumChannels(); ++ch)
        for (int i = 0; i < a.getNumSamples(); ++i)
            d = std::max (d, std::abs (a.getSample (ch, i) - b.getSample (ch, i)));
    return d;
}

float peak (const juce::AudioBuffer<float>& a) { return a.getMagnitude (0, a.getNumSamples()); }

// Detune makes the number of copies audible; without it several copies sound like one, and the
// unison cases could not be told apart.
void detuned (ZelzelSettings& s)
{
    s.osc1Detune = 0.8f;
    s.osc1Morph = 0.5f;
}
} // namespace

TEST (ZelzelVoice, OutOfRangeSettingsFallBackToTheNearestMeaning)
{
    using Adjust = std::function<void (ZelzelSettings&)>;
    // given is the out-of-range setting, meant the in-range one it must equal exactly, and
    // different a valid setting that must sound unlike both.
    struct Case { const char* name; Adjust given, meant, different; };
    // The cutoff rows set filterEnvAmount to 0 where the envelope would otherwise move the cutoff
    // away from the limit under test. In the last row the LFO runs at 0.01 Hz, so the 0.1 s render
    // covers a thousandth of its 100 s cycle and the downward pull hardly changes.
    const Case cases[] = {
        { "stack 9 plays stack 7", [] (ZelzelSettings& s) { s.osc1Wavetable = 9; }, [] (ZelzelSettings& s) { s.osc1Wavetable = 7; },
          [] (ZelzelSettings& s) { s.osc1Wavetable = 6; } },
        { "stack -3 plays stack 0", [] (ZelzelSettings& s) { s.osc1Wavetable = -3; s.osc1Morph = 0.5f; },
          [] (ZelzelSettings& s) { s.osc1Wavetable = 0; s.osc1Morph = 0.5f; }, [] (ZelzelSettings& s) { s.osc1Wavetable = 1; s.osc1Morph = 0.5f; } },
        { "unison 0 plays one copy", [] (ZelzelSettings& s) { detuned (s); s.osc1Unison = 0; }, [] (ZelzelSettings& s) { detuned (s); s.osc1Unison = 1; },
          [] (ZelzelSettings& s) { detuned (s); s.osc1Unison = 2; } },
        { "unison 6 plays four", [] (ZelzelSettings& s) { detuned (s); s.osc1Unison = 6; }, [] (ZelzelSettings& s) { detuned (s); s.osc1Unison = 4; },
          [] (ZelzelSettings& s) { detuned (s); s.osc1Unison = 3; } },
        { "filter type 5 is off", [] (ZelzelSettings& s) { s.filterType = 5; s.filterFreq = 200.0f; s.osc1Morph = 0.5f; },
          [] (ZelzelSettings& s) { s.filterType = 0; s.filterFreq = 200.0f; s.osc1Morph = 0.5f; },
          [] (ZelzelSettings& s) { s.filterType = 1; s.filterFreq = 200.0f; s.osc1Morph = 0.5f; } },
        { "LFO shape 7 gives nothing", [] (ZelzelSettings& s) { s.lfoWave = 7; s.lfoDepth = 1.0f; s.lfoDest = 2; },
          [] (ZelzelSettings& s) { s.lfoDepth = 0.0f; }, [] (ZelzelSettings& s) { s.lfoWave = 0; s.lfoDepth = 1.0f; s.lfoDest = 2; s.lfoRate = 20.0f; } },
        { "LFO destination 4 modulates nothing", [] (ZelzelSettings& s) { s.lfoWave = 3; s.lfoDepth = 1.0f; s.lfoDest = 4; },
          [] (ZelzelSettings& s) { s.lfoDepth = 0.0f; }, [] (ZelzelSettings& s) { s.lfoWave = 3; s.lfoDepth = 1.0f; s.lfoDest = 2; } },
        { "cutoff above 20 kHz is held there", [] (ZelzelSettings& s) { s.filterFreq = 60000.0f; s.filterReso = 0.9f; s.osc1Morph = 0.5f; },
          [] (ZelzelSettings& s) { s.filterFreq = 20000.0f; s.filterEnvAmount = 0.0f; s.filterReso = 0.9f; s.osc1Morph = 0.5f; },
          [] (ZelzelSettings& s) { s.filterFreq = 5000.0f; s.filterEnvAmount = 0.0f; s.filterReso = 0.9f; s.osc1Morph = 0.5f; } },
        { "envelope pushing past 20 kHz is held there", [] (ZelzelSettings& s) { s.filterFreq = 19000.0f; s.filterEnvAmount = 1.0f; s.filtAttack = 0.0f; s.osc1Morph = 0.5f; },
          [] (ZelzelSettings& s) { s.filterFreq = 20000.0f; s.filterEnvAmount = 0.0f; s.osc1Morph = 0.5f; },
          [] (ZelzelSettings& s) { s.filterFreq = 19000.0f; s.filterEnvAmount = 0.0f; s.osc1Morph = 0.5f; } },
        { "cutoff below 20 Hz is held there", [] (ZelzelSettings& s) { s.filterFreq = 2.0f; s.filterEnvAmount = 0.0f; s.filterType = 3; s.osc1Morph = 0.5f; },
          [] (ZelzelSettings& s) { s.filterFreq = 20.0f; s.filterEnvAmount = 0.0f; s.filterType = 3; s.osc1Morph = 0.5f; },
          [] (ZelzelSettings& s) { s.filterFreq = 200.0f; s.filterEnvAmount = 0.0f; s.filterType = 3; s.osc1Morph = 0.5f; } },
        { "LFO pulling below 20 Hz is held there",
          [] (ZelzelSettings& s) { s.filterFreq = 30.0f; s.filterEnvAmount = 0.0f; s.lfoWave = 3; s.lfoDepth = -1.0f; s.lfoDest = 3; s.lfoRate = 0.01f; s.filterType = 3; s.osc1Morph = 0.5f; },
          [] (ZelzelSettings& s) { s.filterFreq = 20.0f; s.filterEnvAmount = 0.0f; s.filterType = 3; s.osc1Morph = 0.5f; },
          [] (ZelzelSettings& s) { s.filterFreq = 200.0f; s.filterEnvAmount = 0.0f; s.filterType = 3; s.osc1Morph = 0.5f; } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto given = play (c.given);
        EXPECT_GT (peak (given), 1.0e-4f);
        EXPECT_EQ (largestDifference (given, play (c.meant)), 0.0f);
        EXPECT_GT (largestDifference (given, play (c.different)), 1.0e-3f) << "the comparison can tell the settings apart";
    }
}

// The copies have to be scaled by their number, or four would be louder than one. Adding and
// scaling may round differently from a single copy, hence a tolerance of 1e-6 instead of exact
// equality.
TEST (ZelzelVoice, UnisonCopiesWithoutDetuneSoundLikeOneCopy)
{
    const auto one = play ([] (ZelzelSettings& s) { s.osc1Morph = 0.6f; s.osc1Unison = 1; });
    for (int copies : { 2, 3, 4 })
    {
        SCOPED_TRACE (copies);
        const auto many = play ([copies] (ZelzelSettings& s) { s.osc1Morph = 0.6f; s.osc1Unison = copies; });
        EXPECT_LE (largestDifference (one, many), 1.0e-6f);
    }
}

TEST (ZelzelVoice, EnvelopeTimesAreRatesPerUnitOfLevel)
{
    {
        SCOPED_TRACE ("attack 0 is a 1 ms ramp");
        // 1 ms is 48 samples at 48 kHz: after 24 the level is 24/48 = 0.5, after 47 the attack
        // still runs, and after 50 it is over. Stopping just short of and just past 48 leaves room
        // for rounding in the summed level.
        VoiceDriver d ([] (ZelzelSettings& s) { s.ampAttack = 0.0f; });
        d.noteOn();
        d.render (24);
        EXPECT_NEAR (d.voice->getAmplitudeLevel(), 0.5f, 1.0e-5f);
        d.render (23);
        EXPECT_EQ (d.voice->getAmplitudeStage(), ZelzelVoice::Stage::Attack);
        d.render (3);
        EXPECT_EQ (d.voice->getAmplitudeStage(), ZelzelVoice::Stage::Decay);
    }
    {
        SCOPED_TRACE ("a release of 0.5 s from 0.5 ends after 0.25 s");
        // The release time is the time for a fall of a whole unit, so 0.5 s means 2 per second and
        // a fall from 0.5 takes 0.25 s, or 12000 samples. The 1 ms attack and decay are long over
        // after the 960 samples rendered first.
        VoiceDriver d ([] (ZelzelSettings& s) { s.ampAttack = 0.001f; s.ampDecay = 0.001f; s.ampSustain = 0.5f; s.ampRelease = 0.5f; });
        d.noteOn();
        d.render (960);
        ASSERT_EQ (d.voice->getAmplitudeStage(), ZelzelVoice::Stage::Sustain);
        EXPECT_EQ (d.voice->getAmplitudeLevel(), 0.5f);
        d.noteOff();
        const auto tail = d.render (11952);   // 0.249 s
        EXPECT_TRUE (d.voice->isActive());
        EXPECT_GT (peak (tail), 0.0f);
        // The release ends about 48 samples into this block (11952 + 48 = 12000). Samples 60 to 95
        // must therefore be exactly 0, with a dozen samples left for rounding.
        const auto after = d.render (96);
        EXPECT_EQ (d.voice->getAmplitudeStage(), ZelzelVoice::Stage::Idle);
        EXPECT_EQ (after.getMagnitude (0, 60, 36), 0.0f);
        d.render (64);
        EXPECT_FALSE (d.voice->isActive()) << "the voice is free again";
    }
}

TEST (ZelzelVoice, StoppingDuringTheAttackReleasesFromTheLevelReached)
{
    // With 1 s stages each sample moves a level by 1/48000, so 4800 samples reach 0.1. A release
    // that started from full level instead would jump up at noteOff, which the check after one
    // sample would catch.
    VoiceDriver d ([] (ZelzelSettings& s) { s.ampAttack = 1.0f; s.ampRelease = 1.0f; s.filtAttack = 1.0f; });
    d.noteOn();
    d.render (4800);
    const auto reached = d.voice->getAmplitudeLevel();
    const auto filterReached = d.voice->getFilterEnvelopeLevel();
    EXPECT_NEAR (reached, 0.1f, 1.0e-4f);
    d.noteOff();
    d.render (1);
    EXPECT_EQ (d.voice->getAmplitudeStage(), ZelzelVoice::Stage::Release);
    EXPECT_NEAR (d.voice->getAmplitudeLevel(), reached - 1.0f / 48000.0f, 1.0e-6f);
    EXPECT_LT (d.voice->getFilterEnvelopeLevel(), filterReached);

    d.synth.turnOffAllVoices (false);   // a stop without tail-off is silent at once
    EXPECT_FALSE (d.voice->isActive());
    EXPECT_EQ (peak (d.render (64)), 0.0f);
}

TEST (ZelzelVoice, SampleAndHoldDrawsFromItsOwnGeneratorOnlyWhileTheLfoRuns)
{
    // At 50 Hz an LFO cycle is 48000 / 50 = 960 samples, and a new value is drawn at the end of
    // each cycle.
    auto sampleAndHold = [] (float depth) { return [depth] (ZelzelSettings& s) { s.lfoWave = 4; s.lfoRate = 50.0f; s.lfoDepth = depth; }; };
    {
        SCOPED_TRACE ("depth 0");
        VoiceDriver d (sampleAndHold (0.0f));
        d.noteOn();
        d.render (4800);
        EXPECT_EQ (d.voice->getSampleAndHoldValue(), 0.0f);
    }
    {
        SCOPED_TRACE ("depth 0.5");
        VoiceDriver d (sampleAndHold (0.5f));
        d.noteOn();
        d.render (959);
        EXPECT_EQ (d.voice->getSampleAndHoldValue(), 0.0f) << "nothing drawn before the first cycle ends";
        // 961 samples in, the first cycle has ended. The first draw uses the starting state 42
        // itself, giving 42 / 32768 - 1, about -0.9987.
        d.render (2);
        EXPECT_FLOAT_EQ (d.voice->getSampleAndHoldValue(), 42.0f / 32768.0f - 1.0f);
        d.render (980);
        // The generator's next state is 1083814273. Its low 16 bits are 45441, which map to 45441
        // / 32768 - 1, about 0.387; this mapping covers -1 up to just under 1. By now 1941 samples
        // have passed, so the second cycle (1920) is over and the third is not.
        const std::uint32_t next = 42u * 1664525u + 1013904223u;
        EXPECT_FLOAT_EQ (d.voice->getSampleAndHoldValue(), (float) (next % 65536u) / 32768.0f - 1.0f);
    }
}

TEST (ZelzelVoice, FilterEnvelopeRunsWhileTheFilterIsOff)
{
    // Type 5 is out of range and counts as off, like 0. The envelope must advance all the same:
    // 2400 samples are half of the 0.1 s attack, so its level is 0.5.
    for (int type : { 0, 5 })
    {
        SCOPED_TRACE (type);
        VoiceDriver d ([type] (ZelzelSettings& s) { s.filterType = type; s.filtAttack = 0.1f; });
        d.noteOn();
        d.render (2400);
        EXPECT_NEAR (d.voice->getFilterEnvelopeLevel(), 0.5f, 1.0e-3f);
        EXPECT_EQ (d.voice->getLastCutoffHz(), -1.0f) << "no coefficients are made";
    }
}

TEST (ZelzelVoice, OneChannelBufferGetsTheLeftMixOnly)
{
    auto panned = [] (ZelzelSettings& s) { s.osc1Pan = 0.6f; s.osc2Level = 0.5f; s.osc2Pan = -0.4f; };
    // Two voices with equal settings, because rendering twice with one voice would continue its
    // phases and the channels could not be compared.
    VoiceDriver stereo (panned), mono (panned);
    stereo.noteOn();
    mono.noteOn();
    const auto both = stereo.render (2048);
    const auto left = mono.render (2048, 1);
    for (int i = 0; i < 2048; ++i)
        ASSERT_EQ (left.getSample (0, i), both.getSample (0, i)) << i;
    EXPECT_GT (std::abs (both.getRMSLevel (0, 0, 2048) - both.getRMSLevel (1, 0, 2048)), 1.0e-3f) << "the pans differ";
}
TEST (ZelzelVoice, HostBlockSizesDoNotChangeTheSound)
{
    // The voice works in chunks inside each block; blocks that end inside a chunk, or are shorter
    // than one, must carry phases, LFO and envelopes on unchanged. The cutoff stays put (the
    // coefficients are made afresh at each block's start), so the filter adds no difference.
    struct Case { const char* name; int note; double rate; std::function<void (ZelzelSettings&)> adjust; };
    // The last row tests phase wrapping: note 127 is about 12544 Hz, which at 8000 Hz is some 1.57
    // cycles per sample even before the tuning, so taking off a single cycle per step would not be
    // enough.
    const Case cases[] = {
        { "four detuned copies on both oscillators", 57, 48000.0, [] (ZelzelSettings& s)
          { s.osc1Unison = 4; s.osc1Detune = 0.6f; s.osc1Morph = 0.3f; s.osc2Level = 0.5f; s.osc2Unison = 3; s.osc2Detune = 0.2f;
            s.osc2Wavetable = 6; s.filterEnvAmount = 0.0f; s.filterReso = 0.4f; } },
        { "morph LFO on the second oscillator, one copy between two levels", 89, 48000.0, [] (ZelzelSettings& s)
          { s.osc1Morph = 1.0f; s.osc2Level = 0.7f; s.osc2Unison = 2; s.osc2Detune = 0.3f; s.lfoDest = 1; s.lfoDepth = 0.5f;
            s.lfoRate = 9.0f; s.filterType = 0; } },
        { "sample-and-hold pitch LFO", 64, 48000.0, [] (ZelzelSettings& s)
          { s.osc1Unison = 2; s.osc1Detune = 0.5f; s.osc1Morph = 0.5f; s.lfoWave = 4; s.lfoDest = 2; s.lfoDepth = 0.7f;
            s.lfoRate = 25.0f; s.filterType = 0; } },
        { "steps of more than a cycle per sample", 127, 8000.0, [] (ZelzelSettings& s)
          { s.osc1Tune = 12.0f; s.osc1Unison = 2; s.osc1Detune = 0.4f; s.osc1Morph = 0.5f; s.filterType = 0; } },
    };
    // Long enough for the 25 Hz sample-and-hold row to draw a value, which happens after 1920
    // samples.
    constexpr int numSamples = 3000;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        VoiceDriver inSixtyFours (c.adjust, c.rate);
        inSixtyFours.noteOn (c.note);
        const auto expected = inSixtyFours.render (numSamples);

        VoiceDriver uneven (c.adjust, c.rate);
        uneven.noteOn (c.note);
        const auto actual = zarpo::testing::renderInUnevenBlocks (*uneven.voice, numSamples);

        EXPECT_EQ (largestDifference (expected, actual), 0.0f);
        EXPECT_GT (peak (actual), 0.1f);
    }
}
} // namespace zarpo
