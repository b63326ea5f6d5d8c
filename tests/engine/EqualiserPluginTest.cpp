/*
 * Tests a four-band equaliser by what it does to sound: sines or noise go through the plug-in, and
 * the result is compared with the input or with a reference calculated in the test. The gain
 * helper turns one sine into one reading in dB, so a few calls at different frequencies sample the
 * response curve. Each test makes its own harness and plug-in, so no setting or filter memory
 * passes from one test to the next.
 */
#include <gtest/gtest.h>

#include "PluginHarness.h"
#include "engine/plugins/EqualiserPlugin.h"

namespace zarpo::engine
{
using testing::PluginHarness;

namespace
{
/** Gain in dB of a steady sine through the plug-in. */
double gainAt (EqualiserPlugin& eq, double hz)
{
    // Tests call this several times on the same plug-in, so the ring of the previous sine has to
    // be cleared or it would add to this reading.
    eq.reset();
    const auto input = PluginHarness::sine (hz, 48000);
    auto out = input;
    PluginHarness::process (eq, out);
    // Both levels are taken over the same range, so the sine's own level cancels out. An output
    // with twice the input's RMS reads about +6 dB.
    return PluginHarness::rmsDb (out, 0, 24000) - PluginHarness::rmsDb (input, 0, 24000);
}
} // namespace

TEST (EqualiserPlugin, PeakBandBoostsItsFrequencyAndLeavesOthers)
{
    PluginHarness h;
    auto eq = h.make<EqualiserPlugin>();
    eq->bands[1].freq->setParameter (1000.0f, juce::sendNotification);
    eq->bands[1].gain->setParameter (12.0f, juce::sendNotification);
    // A Q of 0.7 gives a wide bell: a decade below the centre about 0.3 dB of the 12 dB boost is
    // left. That is why the 100 Hz reading is allowed 1 dB.
    eq->bands[1].q->setParameter (0.7f, juce::sendNotification);
    EXPECT_NEAR (gainAt (*eq, 1000.0), 12.0, 0.5);
    EXPECT_NEAR (gainAt (*eq, 100.0), 0.0, 1.0);
}

TEST (EqualiserPlugin, ResetToDefaultIsFlat)
{
    PluginHarness h;
    auto eq = h.make<EqualiserPlugin>();
    // All bands start far from flat, so a reset that skipped one of them would show up below.
    for (auto& band : eq->bands)
    {
        band.gain->setParameter (-15.0f, juce::sendNotification);
        band.q->setParameter (3.0f, juce::sendNotification);
    }
    eq->bands[3].freq->setParameter (20000.0f, juce::sendNotification);   // above a quarter of the rate
    eq->resetToDefault();
    for (auto& band : eq->bands)
        EXPECT_EQ (band.gain->getCurrentValue(), 0.0f);
    // Gains that read 0 do not prove a flat sound, as the filters could still run on old
    // coefficients. The response is therefore measured as well, from 50 Hz to 15 kHz.
    for (double hz : { 50.0, 200.0, 1000.0, 5000.0, 15000.0 })
    {
        SCOPED_TRACE (hz);
        EXPECT_NEAR (gainAt (*eq, hz), 0.0, 0.1);
    }
}

TEST (EqualiserPlugin, ShelvesBoostTheirEnds)
{
    PluginHarness h;
    auto eq = h.make<EqualiserPlugin>();
    // Opposite gains tell the two shelves apart: the low end must rise by 6 dB, the high end must
    // fall by 6 dB, and 1 kHz between them must stay put.
    eq->bands[0].gain->setParameter (6.0f, juce::sendNotification);
    eq->bands[3].gain->setParameter (-6.0f, juce::sendNotification);
    EXPECT_NEAR (gainAt (*eq, 30.0), 6.0, 0.5);
    EXPECT_NEAR (gainAt (*eq, 18000.0), -6.0, 0.5);
    EXPECT_NEAR (gainAt (*eq, 1000.0), 0.0, 0.5);
}

TEST (EqualiserPlugin, FlatBandsPassTheInputExactlyAndABandMovedBackToFlatRingsOut)
{
    PluginHarness h;
    auto eq = h.make<EqualiserPlugin>();
    const auto input = PluginHarness::sine (110.0, 4 * PluginHarness::block, 0.5f);
    auto out = input;
    PluginHarness::process (*eq, out);
    // Equality is exact here, with no tolerance: flat bands must hand every sample on bit for bit,
    // without even a rounding error.
    for (int i = 0; i < out.getNumSamples(); ++i)
        ASSERT_EQ (out.getSample (0, i), input.getSample (0, i)) << i;

    // A deep boost leaves the filter ringing; back at 0 dB that ring decays instead of stopping.
    eq->bands[0].freq->setParameter (100.0f, juce::sendNotification);
    eq->bands[0].gain->setParameter (18.0f, juce::sendNotification);
    out = input;
    PluginHarness::process (*eq, out);
    // There is no reset between the two process calls, so the energy stored during the boost is
    // carried into the next one.
    eq->bands[0].gain->setParameter (0.0f, juce::sendNotification);
    auto after = PluginHarness::sine (110.0, 48000, 0.5f);
    const auto afterInput = after;
    PluginHarness::process (*eq, after);
    const auto differenceAt = [&] (int i) { return std::abs (after.getSample (0, i) - afterInput.getSample (0, i)); };
    // The ring is checked in three stages: clearly there at the first sample, smaller at sample
    // 100, and gone from sample 40000 on. The last stage is exact, so a decay that only becomes
    // very small does not pass.
    EXPECT_GT (differenceAt (0), 1.0e-3f);
    EXPECT_LT (differenceAt (100), differenceAt (0));
    for (int i = 40000; i < 48000; ++i)
        ASSERT_EQ (after.getSample (0, i), afterInput.getSample (0, i)) << i;
}

TEST (EqualiserPlugin, BandsTogetherActAsFourBiquadsInSeriesAcrossBlocks)
{
    // Each band checked against the framework's own filter forms run one after the other, over
    // odd-sized blocks so every block edge falls somewhere new.
    PluginHarness h;
    auto eq = h.make<EqualiserPlugin>();
    const float gains[] = { 6.0f, -9.0f, 4.0f, -5.0f }, qs[] = { 0.7f, 2.0f, 0.5f, 1.2f };
    // The frequencies are left alone, so 80, 500, 2000 and 8000 Hz in the designs below must match
    // the bands' defaults. Gains and Qs all differ, which makes swapped bands miss the reference.
    for (size_t b = 0; b < 4; ++b)
    {
        eq->bands[b].gain->setParameter (gains[b], juce::sendNotification);
        eq->bands[b].q->setParameter (qs[b], juce::sendNotification);
    }
    using Coefficients = juce::dsp::IIR::ArrayCoefficients<float>;
    const double rate = PluginHarness::rate;
    const std::array<std::array<float, 6>, 4> designs {
        Coefficients::makeLowShelf (rate, 80.0f, qs[0], juce::Decibels::decibelsToGain (gains[0])),
        Coefficients::makePeakFilter (rate, 500.0f, qs[1], juce::Decibels::decibelsToGain (gains[1])),
        Coefficients::makePeakFilter (rate, 2000.0f, qs[2], juce::Decibels::decibelsToGain (gains[2])),
        Coefficients::makeHighShelf (rate, 8000.0f, qs[3], juce::Decibels::decibelsToGain (gains[3])),
    };

    // The fixed seed repeats the same noise in each run. Noise excites all bands at once, and the
    // two channels get different samples, so filter memory shared between channels would be
    // noticed.
    juce::Random random (7);
    juce::AudioBuffer<float> io (2, 3000);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < io.getNumSamples(); ++i)
            io.setSample (ch, i, random.nextFloat() - 0.5f);
    auto expected = io;
    for (int ch = 0; ch < 2; ++ch)
        for (const auto& c : designs)
        {
            // Memory starts at zero for each channel and band. The bands end up in series because
            // each one writes its result back into the buffer that the next one reads.
            double z1 = 0.0, z2 = 0.0;
            for (int i = 0; i < expected.getNumSamples(); ++i)
            {
                const double x = expected.getSample (ch, i);
                // The framework returns b0, b1, b2, a0, a1, a2 in this order without dividing by
                // a0, so the division happens here.
                const double b0 = c[0] / c[3], b1 = c[1] / c[3], b2 = c[2] / c[3], a1 = c[4] / c[3], a2 = c[5] / c[3];
                const double out = b0 * x + z1;
                // z1 needs the z2 of the previous sample, so z1 has to be updated before z2.
                z1 = b1 * x - a1 * out + z2;
                z2 = b2 * x - a2 * out;
                expected.setSample (ch, i, (float) out);
            }
        }

    // The start moves on by the old size before the next size is worked out. Sizes run 1, 4, 13,
    // 40, 121, 364, 59 and so on, never above 517, and the last block is cut to end at sample
    // 3000.
    for (int start = 0, size = 1; start < io.getNumSamples(); start += size, size = size * 3 % 517 + 1)
    {
        PluginRenderContext rc;
        rc.destBuffer = &io;
        rc.bufferStartSample = start;
        rc.bufferNumSamples = std::min (size, io.getNumSamples() - start);
        eq->applyToBuffer (rc);
    }
    // The tolerance leaves room for rounding: the reference keeps its memory in double but its
    // coefficients and stored samples in float.
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < io.getNumSamples(); ++i)
            ASSERT_NEAR (io.getSample (ch, i), expected.getSample (ch, i), 1.0e-4f) << "channel " << ch << ", sample " << i;
}
} // namespace zarpo::engine
