/*
 * Plays one fixed MIDI performance through two synths that differ only in setFiltersSideBySide,
 * then compares the two renderings sample by sample. Each case supplies the filter settings, voice
 * count and block size, and patchFor turns the first two into a patch. The MIDI events are
 * computed from the absolute sample position, so both synths receive identical input and a
 * difference can come only from the filter path.
 */
#include <gtest/gtest.h>

#include "engine/plugins/FourOscSynth.h"

namespace zarpo::engine
{
namespace
{
struct LanesCase
{
    const char* name;
    int filterType, voices;
    float resonancePercent, filterAmount;
    int blockSize;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case's name in
// messages instead of its raw bytes.
void PrintTo (const LanesCase& c, std::ostream* os)
{
    *os << c.name;
}

FourOscPatch patchFor (const LanesCase& c)
{
    FourOscPatch p;
    p.oscillators[0] = { 3, -6.0f, 0.0f, 0.0f, 0.5f };
    p.oscillators[1] = { 2, -9.0f, 7.0f, 5.0f, 0.3f };
    p.oscillators[2] = { 5, -20.0f, 0.0f, 0.0f, 0.5f };
    p.filterType = c.filterType;
    p.filterFreqNote = 60.0f;
    p.filterResonancePercent = c.resonancePercent;
    p.filterAmount = c.filterAmount;
    p.amp = { 0.002f, 0.05f, 70.0f, 0.004f };   // short releases: voices end inside chunks
    p.filter = { 0.02f, 0.1f, 30.0f, 0.05f };
    p.masterLevelDb = 0.0f;
    p.voices = c.voices;
    return p;
}

/** Two seconds of overlapping notes, steals, releases and a pitch wheel, block by block. */
juce::AudioBuffer<float> renderThrough (FourOscSynth& synth, const LanesCase& c)
{
    constexpr double rate = 48000.0;
    constexpr int total = 96000;
    synth.prepare (rate);
    const auto patch = patchFor (c);
    juce::AudioBuffer<float> out (2, total), block (2, c.blockSize);
    out.clear();
    for (int start = 0, k = 0; start < total; start += c.blockSize, ++k)
    {
        // The last block is shortened when the size does not divide the total: with 333 samples,
        // 288 blocks cover 95904 and the last one holds 96.
        const int n = std::min (c.blockSize, total - start);
        juce::MidiBuffer midi;
        for (int at = 0; at < n; ++at)
        {
            const int t = start + at;
            // A note starts every 1777 samples, alternating between channels 1 and 2. The start at
            // 1777 gives channel 2, note 43.
            if (t % 1777 == 0)
                midi.addEvent (juce::MidiMessage::noteOn (1 + (t / 1777) % 2, 36 + (t / 1777 * 7) % 48, 0.9f), at);
            // This repeats the note-on formula with the index of three starts earlier, so channel
            // and pitch match. The first release is at 3 * 1777 + 1200 = 6531 and ends note 0. The
            // t > 6000 guard keeps the index from going negative, and at most four notes are held
            // at once.
            if (t % 1777 == 1200 && t > 6000)
                midi.addEvent (juce::MidiMessage::noteOff (1 + (t / 1777 - 3) % 2, 36 + ((t / 1777 - 3) * 7) % 48), at);
            // The wheel moves on channel 1 alone, alternating between 11192 and 5692 around the
            // centre 8192, so notes on channel 2 stay unbent.
            if (t % 9000 == 4500)
                midi.addEvent (juce::MidiMessage::pitchWheel (1, 8192 + (t % 18000 == 4500 ? 3000 : -2500)), at);
        }
        block.clear();
        synth.process (patch, block, 0, n, &midi);
        for (int ch = 0; ch < 2; ++ch)
            out.copyFrom (ch, start, block, ch, 0, n);
    }
    return out;
}

class FourOscFilterLanesTest : public ::testing::TestWithParam<LanesCase>
{
};

// The voices' filters side by side sound as each voice filtering on its own.
TEST_P (FourOscFilterLanesTest, SideBySideEqualsEachVoiceOnItsOwnWithin120Db)
{
    const auto& c = GetParam();
    FourOscSynth reference, lanes;
    reference.setFiltersSideBySide (false);
    const auto expected = renderThrough (reference, c);
    const auto actual = renderThrough (lanes, c);

    const float peak = expected.getMagnitude (0, expected.getNumSamples());
    // Two silent renderings would agree perfectly, so the reference must be audible before the
    // comparison means anything.
    ASSERT_GT (peak, 0.01f);
    float largest = 0.0f;
    int at = -1;
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < expected.getNumSamples(); ++i)
        {
            const float d = std::abs (expected.getSample (ch, i) - actual.getSample (ch, i));
            if (! (d <= largest))
            {
                largest = d;
                at = i;
            }
        }
    // The limit scales with the loudest reference sample: a peak of 0.5 allows a difference of
    // 5e-7.
    EXPECT_LE (largest, peak * 1.0e-6f) << "first largest difference at sample " << at;
}

INSTANTIATE_TEST_SUITE_P (
    FourOscFilterLanes, FourOscFilterLanesTest,
    ::testing::Values (LanesCase { "lowPass8", 1, 8, 0.0f, 0.5f, 512 },
                       LanesCase { "highPass5Resonant", 2, 5, 80.0f, -0.4f, 333 },
                       LanesCase { "bandPass16", 3, 16, 40.0f, 0.8f, 64 },
                       LanesCase { "notch1", 4, 1, 20.0f, 0.3f, 1000 },
                       LanesCase { "lowPass12FixedCutoff", 1, 12, 60.0f, 0.0f, 127 }),
    [] (const auto& info) { return std::string (info.param.name); });
} // namespace
} // namespace zarpo::engine
