#include <gtest/gtest.h>

#include "PluginHarness.h"
#include "engine/plugins/ReverbPlugin.h"
#include "support/ReferenceReverb.h"

namespace zarpo::engine
{
using testing::PluginHarness;
using Settings = zarpo::testing::ReferenceReverb::Parameters;

// The tank's combs side by side and its all-passes over whole passes sound as the plain reverb,
// one comb and one sample at a time: for several rooms, mono and stereo, block sizes that split
// passes, and settings that change while it plays (the smoothers' ramps).
TEST (ReverbPlugin, LinesSideBySideEqualThePlainReverbWithin120Db)
{
    struct Case { const char* name; Settings first, later; int channels, blockSize; };
    const Case cases[] = {
        { "defaults", {}, {}, 2, 512 },
        { "large bright room, narrow", { 1.0f, 0.0f, 1.0f, 0.0f, 0.2f }, { 1.0f, 0.0f, 1.0f, 0.0f, 0.2f }, 2, 300 },
        { "small dark room, changing", { 0.1f, 1.0f, 0.5f, 0.5f, 1.0f }, { 0.9f, 0.2f, 0.8f, 0.1f, 0.5f }, 2, 1024 },
        { "mono", { 0.7f, 0.3f, 0.6f, 0.2f, 1.0f }, { 0.3f, 0.6f, 0.6f, 0.2f, 1.0f }, 1, 77 },
    };
    PluginHarness h;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto reverb = h.make<ReverbPlugin>();
        auto apply = [&] (const Settings& s)
        {
            reverb->roomSizeParam->setParameter (s.roomSize, juce::sendNotification);
            reverb->dampParam->setParameter (s.damping, juce::sendNotification);
            reverb->wetParam->setParameter (s.wetLevel, juce::sendNotification);
            reverb->dryParam->setParameter (s.dryLevel, juce::sendNotification);
            reverb->widthParam->setParameter (s.width, juce::sendNotification);
        };
        apply (c.first);
        reverb->initialise ({ PluginHarness::rate, c.blockSize, false });   // the smoothers start at the first settings
        zarpo::testing::ReferenceReverb reference (PluginHarness::rate, c.first);

        // Noise bursts between silences, so the tail rings out and is fed again.
        constexpr int total = 72000;
        juce::AudioBuffer<float> actual (c.channels, total);
        juce::Random random (3);
        for (int ch = 0; ch < c.channels; ++ch)
            for (int i = 0; i < total; ++i)
                actual.setSample (ch, i, (i / 6000) % 3 == 0 ? 0.8f * (random.nextFloat() * 2.0f - 1.0f) : 0.0f);
        auto expected = actual;

        for (int start = 0; start < total; start += c.blockSize)
        {
            const int n = std::min (c.blockSize, total - start);
            const auto& settings = start < total / 2 ? c.first : c.later;
            apply (settings);
            PluginRenderContext rc;
            rc.destBuffer = &actual;
            rc.bufferStartSample = start;
            rc.bufferNumSamples = n;
            reverb->applyToBuffer (rc);
            reference.setParameters (settings);
            reference.process (expected.getWritePointer (0, start), c.channels > 1 ? expected.getWritePointer (1, start) : nullptr, n);
        }

        const float peak = expected.getMagnitude (0, total);
        ASSERT_GT (peak, 0.01f);
        float largest = 0.0f;
        for (int ch = 0; ch < c.channels; ++ch)
            for (int i = 0; i < total; ++i)
                largest = std::max (largest, std::abs (expected.getSample (ch, i) - actual.getSample (ch, i)));
        EXPECT_LE (largest, peak * 1.0e-6f);
        EXPECT_GT (expected.getMagnitude (0, 6000 * 2 - 2000, 1000), 1.0e-3f);   // a tail rings in the silence
    }
}
} // namespace zarpo::engine
