/*
 * Compares the compressor plug-in with a plain reference compressor, sample by sample, over five
 * settings. Each case builds a fresh plug-in, sets its parameters, initialises it, then feeds the
 * same generated signal to both sides. The largest deviation is judged relative to the reference's
 * peak, and cases whose threshold is below full scale must also come out quieter than the input
 * with make-up gain applied.
 */
#include <gtest/gtest.h>

#include "PluginHarness.h"
#include "engine/plugins/CompressorPlugin.h"
#include "support/ReferenceCompressor.h"

namespace zarpo::engine
{
using testing::PluginHarness;

// The compressor's channels as lanes and its gain worked out over whole chunks sound as the
// plain per-channel, per-sample compressor, for settings from gentle to brick-wall.
TEST (CompressorPlugin, ChannelsAsLanesEqualThePlainCompressorWithin120Db)
{
    struct Case { const char* name; float threshold, ratio, attackMs, releaseMs, outputDb; int channels; };
    const Case cases[] = {
        { "defaults, nothing reaches", 1.0f, 2.0f, 10.0f, 100.0f, 0.0f, 2 },
        { "gentle", 0.5f, 2.0f, 10.0f, 100.0f, 0.0f, 2 },
        { "hard and fast", 0.05f, 20.0f, 0.3f, 10.0f, 6.0f, 2 },
        { "slow with make-up", 0.2f, 4.0f, 200.0f, 1000.0f, -3.0f, 2 },
        { "mono", 0.1f, 8.0f, 1.0f, 50.0f, 0.0f, 1 },
    };
    PluginHarness h;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto comp = h.make<CompressorPlugin>();
        comp->setThreshold (c.threshold);
        comp->setRatio (c.ratio);
        comp->attackParam->setParameter (c.attackMs, juce::sendNotification);
        comp->releaseParam->setParameter (c.releaseMs, juce::sendNotification);
        comp->outputDbParam->setParameter (c.outputDb, juce::sendNotification);
        comp->initialiseIfNeeded ({ PluginHarness::rate, PluginHarness::block, false });
        // The parameters were set first, so this second initialisation finds the final output
        // gain; a ramp towards it would show up as a difference from the reference.
        comp->initialise ({ PluginHarness::rate, PluginHarness::block, false });   // the output gain starts at its target

        // Bursts of noise and a swelling sine, left and right different, so the envelopes
        // attack, release and cross the threshold inside chunks.
        juce::AudioBuffer<float> input (c.channels, 48000);
        // The fixed seed makes every case and every run use the same noise.
        juce::Random random (7);
        for (int ch = 0; ch < c.channels; ++ch)
            for (int i = 0; i < input.getNumSamples(); ++i)
            {
                // Channel 0 switches between loud and quiet every 3000 samples and channel 1 every
                // 3700, so the two envelopes drift apart.
                const float burst = (i / (3000 + 700 * ch)) % 2 == 0 ? 0.9f : 0.05f;
                const float swell = (float) i / 48000.0f * (float) std::sin (0.03 * i * (ch + 1));
                // The peak stays below 0.9 * 0.7 + 0.3 = 0.93, which is why a threshold of 1.0 is
                // not reached.
                input.setSample (ch, i, burst * (random.nextFloat() * 2.0f - 1.0f) * 0.7f + 0.3f * swell);
            }
        auto actual = input, expected = input;
        PluginHarness::process (*comp, actual);
        zarpo::testing::ReferenceCompressor reference (PluginHarness::rate, c.threshold, c.ratio, c.attackMs, c.releaseMs, c.outputDb);
        for (int start = 0; start < expected.getNumSamples(); start += PluginHarness::block)
            reference.process (expected, start, std::min (PluginHarness::block, expected.getNumSamples() - start));

        const float peak = expected.getMagnitude (0, expected.getNumSamples());
        // Two silent buffers would agree perfectly, so the reference must have produced a signal
        // before the comparison counts.
        ASSERT_GT (peak, 0.01f);
        float largest = 0.0f;
        for (int ch = 0; ch < c.channels; ++ch)
            for (int i = 0; i < expected.getNumSamples(); ++i)
                largest = std::max (largest, std::abs (expected.getSample (ch, i) - actual.getSample (ch, i)));
        // A factor of 1e-6 of the peak is -120 dB.
        EXPECT_LE (largest, peak * 1.0e-6f);
        if (c.threshold < 1.0f)
        {
            const float makeUp = juce::Decibels::decibelsToGain (c.outputDb);
            EXPECT_LT (actual.getMagnitude (0, actual.getNumSamples()), input.getMagnitude (0, input.getNumSamples()) * makeUp);
        }
    }
}
} // namespace zarpo::engine
