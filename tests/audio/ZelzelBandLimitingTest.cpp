/*
 * Renders single Zelzel voices and checks that band-limiting removes the partials that fold back
 * at high pitch without changing lower notes. Settings go in as small functions, render plays one
 * note through a fresh driver with band-limiting on or off, and the audio is judged by its energy
 * off the harmonic series, by stored sample values or by comparing the two modes. Two more tests
 * look at how levels are chosen: one sweeps levelFor for jumps in weight, the other counts
 * allocations while a voice moves across levels.
 */
#include "audio/ZelzelVoiceDriver.h"

#include "support/AllocationCounter.h"

#include <juce_dsp/juce_dsp.h>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

namespace zarpo
{
namespace
{
using Adjust = std::function<void (ZelzelSettings&)>;
// The last spot is 211 + 11 * 383 = 4424, inside the 4800 samples rendered for the comparison.
constexpr int spotStart = 211, spotStep = 383, numSpots = 12;

/** Oscillator 1 alone on a frame, unfiltered, held at full level after a 1 ms attack. */
Adjust plain (int stack, float morph)
{
    // Captured by value, because the function is called after plain has returned.
    return [stack, morph] (ZelzelSettings& s)
    {
        s.osc1Wavetable = stack;
        s.osc1Morph = morph;
        s.filterType = 0;
        s.ampAttack = 0.001f;
        s.ampSustain = 1.0f;
    };
}

/** Energy more than 8 bins away from every multiple of f0 (DC included) over the whole energy,
    in dB, under a Blackman-Harris window that keeps a partial's leakage below -92 dB. */
double offHarmonicDb (const juce::AudioBuffer<float>& audio, int start, double f0, double rate)
{
    constexpr int order = 14, size = 1 << order;
    // The transform works in place and needs room for twice its size; the upper half starts as
    // zeros.
    std::vector<float> data (2 * size, 0.0f);
    for (int i = 0; i < size; ++i)
    {
        const double p = juce::MathConstants<double>::twoPi * i / (size - 1);
        const double w = 0.35875 - 0.48829 * std::cos (p) + 0.14128 * std::cos (2 * p) - 0.01168 * std::cos (3 * p);
        // Reads 16384 samples from start, so the caller must have rendered at least start + size.
        data[(size_t) i] = (float) (w * audio.getSample (0, start + i));
    }
    juce::dsp::FFT (order).performFrequencyOnlyForwardTransform (data.data(), true);
    double total = 0.0, off = 0.0;
    for (int bin = 0; bin <= size / 2; ++bin)
    {
        const double e = (double) data[(size_t) bin] * data[(size_t) bin];
        const double harmonic = bin * rate / size / f0;
        total += e;
        // The distance to the nearest harmonic, turned back into bins. At 48 kHz a bin is 2.93 Hz
        // wide, so 8 bins are about 23 Hz. The fundamental must be more than 16 bins, or 47 Hz,
        // for anything to count as off the series; C7 at 2093 Hz is about 714 bins.
        if (std::abs (harmonic - std::round (harmonic)) * f0 * size / rate > 8.0)
            off += e;
    }
    // These are energies, hence the factor 10: -60 dB is one millionth of the whole. Silence gives
    // 0 / 0, a NaN, which fails either comparison in the tests instead of passing as clean.
    return 10.0 * std::log10 (off / total);
}

juce::AudioBuffer<float> render (const Adjust& adjust, int note, double rate, bool bandLimited, int numSamples)
{
    testing::ZelzelVoiceDriver d (adjust, rate);
    // Set before the note starts, so the whole note is rendered in one mode.
    d.voice->setBandLimited (bandLimited);
    d.noteOn (note);
    return d.render (numSamples);
}

// Note 96 is 27 semitones above A4: 440 * 2^2.25 = 2093 Hz. Dividing by 12.0 keeps the fraction
// that an integer division would drop.
double frequencyOf (int note) { return 440.0 * std::pow (2.0, (note - 69) / 12.0); }

// clang-format off
/** Spots of notes whose 64 harmonics fit below the Nyquist frequency at 48 kHz, rendered before
    the frames were band-limited: left spots, then right. */
const std::array<Adjust, 3> beforeSettings {
    [] (ZelzelSettings& s) { s.osc1Morph = 0.5f; s.osc1Unison = 3; s.osc1Detune = 0.4f; s.osc2Level = 0.6f; s.osc2Wavetable = 3; s.osc2Morph = 0.75f; s.osc2Pan = 0.3f; },
    [] (ZelzelSettings& s) { s.osc1Morph = 0.5f; s.lfoDest = 2; s.lfoDepth = 0.5f; s.lfoRate = 30.0f; s.filterType = 0; },
    [] (ZelzelSettings& s) { s.osc1Wavetable = 1; s.osc1Morph = 0.2f; s.filterType = 0; },
};
struct Spots { const char* name; int note; std::array<float, 2 * numSpots> values; };
// Rows pair with beforeSettings by position, so both lists must keep the same order and length.
// Nine significant digits are enough to restore a float exactly, which lets the test compare
// without a tolerance.
const Spots before[] = {
    { "A2 saw, detuned unison, second oscillator, filter", 45, {
        0.253169835f, 0.401799381f, 0.279687554f, 0.125205725f, -0.00377113326f, -0.131850094f, -0.258283734f, -0.383650213f, -0.206747249f, 0.396193117f, 0.266598016f, 0.136936665f,
        0.299346417f, 0.469468206f, 0.341734529f, 0.153508604f, -0.00377113326f, -0.159581989f, -0.313747495f, -0.4668459f, -0.280271083f, 0.479389727f, 0.322061807f, 0.16466856f } },
    { "A2 saw with pitch vibrato", 45, {
        0.197851658f, 0.344922811f, 0.226505756f, 0.0937595591f, 0.000353046664f, -0.0519912802f, -0.12522015f, -0.231347501f, -0.319761455f, 0.300486684f, 0.230663523f, 0.119964816f,
        0.197851658f, 0.344922811f, 0.226505756f, 0.0937595591f, 0.000353046664f, -0.0519912802f, -0.12522015f, -0.231347501f, -0.319761455f, 0.300486684f, 0.230663523f, 0.119964816f } },
    { "E4 pulse wave, filter off", 64, {
        0.00475769443f, 0.137791842f, -0.0509240478f, 0.0321159959f, -0.0580107532f, -0.0183233917f, 0.0689953342f, -0.180134937f, 0.00226876303f, 0.285044581f, -0.0605276488f, 0.0234762933f,
        0.00475769443f, 0.137791842f, -0.0509240478f, 0.0321159959f, -0.0580107532f, -0.0183233917f, 0.0689953342f, -0.180134937f, 0.00226876303f, 0.285044581f, -0.0605276488f, 0.0234762933f } },
};
// clang-format on
} // namespace

TEST (ZelzelBandLimiting, HighNotesStayOnTheHarmonicSeries)
{
    struct Case { const char* name; int stack; float morph; int note; double rate; };
    // Morph picks a frame in steps of a quarter: 0.5 is the third frame, the saw of stack 0, and
    // 0.75 the fourth, its square. Values between those steps would mix two frames.
    const Case cases[] = {
        { "saw C7", 0, 0.5f, 96, 48000.0 },
        { "saw C7 at 44.1 kHz", 0, 0.5f, 96, 44100.0 },
        { "saw C6", 0, 0.5f, 84, 48000.0 },
        { "saw F6, between two levels", 0, 0.5f, 89, 48000.0 },
        { "saw A4, one level up", 0, 0.5f, 69, 48000.0 },
        { "saw C8", 0, 0.5f, 108, 48000.0 },
        { "square C7", 0, 0.75f, 96, 48000.0 },
        { "PW 10% C7", 1, 0.0f, 96, 48000.0 },
        { "1-bit saw C7, shaped past 64 harmonics", 3, 1.0f, 96, 48000.0 },
        { "Vocal Ah C6", 7, 0.0f, 84, 48000.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Skips the first 50 ms, 2400 samples at 48 kHz, so that the attack's changing level does
        // not spread energy between the harmonics.
        const int start = (int) (0.05 * c.rate);
        const auto limited = render (plain (c.stack, c.morph), c.note, c.rate, true, start + (1 << 14));
        EXPECT_LT (offHarmonicDb (limited, start, frequencyOf (c.note), c.rate), -60.0);
    }

    // The counter-check: with band-limiting off, the same measure must report a lot of stray
    // energy, or the limits above would mean little. The 64th harmonic of C7 would lie near 134
    // kHz, far beyond the 24 kHz Nyquist frequency.
    const auto plainC7 = render (plain (0, 0.5f), 96, 48000.0, false, 2400 + (1 << 14));
    EXPECT_GT (offHarmonicDb (plainC7, 2400, frequencyOf (96), 48000.0), -20.0) << "the frames as they are fold back at C7";
}

TEST (ZelzelBandLimiting, NotesWhoseHarmonicsFitSoundAsBefore)
{
    for (size_t r = 0; r < std::size (before); ++r)
    {
        SCOPED_TRACE (before[r].name);
        const auto out = render (beforeSettings[r], before[r].note, 48000.0, true, 4800);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < numSpots; ++i)
                EXPECT_EQ (out.getSample (ch, spotStart + i * spotStep), before[r].values[(size_t) (ch * numSpots + i)]) << ch << " " << i;
    }

    // Notes up to the highest whose 64 harmonics fit read the frames as they are.
    struct Rate { double rate; int highestFitting; };
    // At 48 kHz note 66 is 370 Hz and 64 * 370 = 23680 Hz fits below 24000, while note 67 reaches
    // 25088. At 44.1 kHz the border falls between 64 and 65, and doubling 48 kHz moves it up by 12
    // notes.
    for (const auto [rate, highest] : { Rate { 44100.0, 64 }, Rate { 48000.0, 66 }, Rate { 96000.0, 78 } })
    {
        SCOPED_TRACE (rate);
        for (int note : { 21, 52, highest - 1, highest, highest + 1 })
        {
            SCOPED_TRACE (note);
            const auto limited = render (plain (0, 0.5f), note, rate, true, 2048);
            const auto asBefore = render (plain (0, 0.5f), note, rate, false, 2048);
            bool same = true;
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 2048; ++i)
                    same = same && limited.getSample (ch, i) == asBefore.getSample (ch, i);
            // Checks both directions: notes up to the border must match in each sample, and the
            // first note above it must differ somewhere.
            EXPECT_EQ (same, note <= highest);
        }
    }
}

TEST (ZelzelBandLimiting, LevelsCrossfadeWithoutAStep)
{
    // Each level's weight moves by at most a step's share of the crossfade, and no level that
    // carries weight above the first semitone has a harmonic above the Nyquist frequency.
    constexpr double step = 1.0e-4;
    // The sweep starts at -1, below the first level change, where level 0 carries the full weight.
    std::array<double, WavetableBank::numLevels> last {};
    last[0] = 1.0;
    for (double x = -1.0; x < 7.5; x += step)
    {
        // Spreads the pair of lower level and blend into one weight per level. A blend of 1 above
        // level 1 and a blend of 0 at level 2 then look the same, so passing from one pair to the
        // next does not count as a jump.
        std::array<double, WavetableBank::numLevels> weights {};
        const auto level = WavetableBank::levelFor (x);
        ASSERT_GE (level.lower, 0);
        ASSERT_LT (level.lower, WavetableBank::numLevels);
        ASSERT_TRUE (level.blend >= 0.0f && level.blend <= 1.0f) << x;
        weights[(size_t) level.lower] += 1.0 - level.blend;
        // The highest level has no neighbour above it, so its blend must be zero or the index
        // would leave the array.
        if (level.blend > 0.0f)
            weights[(size_t) level.lower + 1] += level.blend;
        for (size_t k = 0; k < weights.size(); ++k)
        {
            // A full crossfade moves a weight by 1 over crossfadeOctaves octaves, so one step may
            // move it by step / crossfadeOctaves. The small extra covers the rounding of the float
            // blend.
            ASSERT_LE (std::abs (weights[k] - last[k]), step / WavetableBank::crossfadeOctaves + 1.0e-6) << x << " level " << k;
            // Level k has its harmonics halved k times, so it fits up to x = k octaves. The first
            // crossfade is left out because level 0 still fades there, and so is the stretch past
            // the last level, where no higher one exists.
            if (weights[k] > 0.0 && x > WavetableBank::crossfadeOctaves && x <= WavetableBank::numLevels - 1)
            {
                ASSERT_GE ((double) k, x - 1.0e-9) << "level " << k << " at " << x;
            }
        }
        last = weights;
    }
    EXPECT_EQ (WavetableBank::levelFor (0.0).lower, 0);
    EXPECT_EQ (WavetableBank::levelFor (0.0).blend, 0.0f);
    // A NaN pitch must not reach the blend, where it would spread into the samples.
    EXPECT_EQ (WavetableBank::levelFor (std::nan ("")).blend, 0.0f);
    EXPECT_EQ (WavetableBank::levelFor (-std::numeric_limits<double>::infinity()).lower, 0);
}

TEST (ZelzelBandLimiting, VoiceAllocatesNothingAcrossLevels)
{
    // A pitch LFO carries four detuned copies of both oscillators back and forth across levels.
    testing::ZelzelVoiceDriver d ([] (ZelzelSettings& s)
    {
        s.osc1Morph = 0.5f;
        s.osc1Unison = s.osc2Unison = 4;
        s.osc1Detune = s.osc2Detune = 1.0f;
        s.osc2Level = 0.5f;
        s.lfoDest = 2;
        s.lfoDepth = 1.0f;
        s.lfoRate = 40.0f;
    });
    juce::AudioBuffer<float> out (2, 4800);
    d.noteOn (89);
    // Rendered once before counting, so whatever the start of the note allocates is left out and
    // the second pass alone must be free of it.
    d.renderInto (out);
    testing::ScopedAllocationCount count;
    d.renderInto (out);
    EXPECT_EQ (count.get().total(), 0);
    // Makes sure the voice was still sounding, since a silent one could pass the count without
    // doing the work.
    EXPECT_GT (out.getMagnitude (0, 0, 4800), 0.1f);
}
} // namespace zarpo
