#include <gtest/gtest.h>

#include "PluginHarness.h"
#include "engine/plugins/ReverbPlugin.h"
#include "engine/plugins/WideVectors.h"
#include "support/ReferenceReverb.h"

namespace zarpo::engine
{
using testing::PluginHarness;
using Settings = zarpo::testing::ReferenceReverb::Parameters;

/** Runs the narrow (four-lane) paths while it lives, on any processor. */
struct NarrowLanesOnly
{
    NarrowLanesOnly() { widevectors::setAllowed (false); }
    ~NarrowLanesOnly() { widevectors::setAllowed (true); }
};

// The tank's combs side by side and its all-passes over whole passes sound as the plain reverb,
// one comb and one sample at a time: for several rooms, mono and stereo, block sizes that split
// passes, and settings that change while it plays (the smoothers' ramps). Both the four-lane
// path and, where the processor has it, the eight-lane one; and the two give the same samples.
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
        zarpo::testing::ReferenceReverb reference (PluginHarness::rate, c.first);

        // Noise bursts between silences, so the tail rings out and is fed again.
        constexpr int total = 72000;
        juce::AudioBuffer<float> input (c.channels, total);
        juce::Random random (3);
        for (int ch = 0; ch < c.channels; ++ch)
            for (int i = 0; i < total; ++i)
                input.setSample (ch, i, (i / 6000) % 3 == 0 ? 0.8f * (random.nextFloat() * 2.0f - 1.0f) : 0.0f);
        auto expected = input;
        auto render = [&]
        {
            auto actual = input;
            apply (c.first);
            reverb->initialise ({ PluginHarness::rate, c.blockSize, false });   // the smoothers start at the first settings
            for (int start = 0; start < total; start += c.blockSize)
            {
                const int n = std::min (c.blockSize, total - start);
                apply (start < total / 2 ? c.first : c.later);
                PluginRenderContext rc;
                rc.destBuffer = &actual;
                rc.bufferStartSample = start;
                rc.bufferNumSamples = n;
                reverb->applyToBuffer (rc);
            }
            return actual;
        };
        const auto actual = render();
        const auto narrow = [&] { NarrowLanesOnly narrowOnly; return render(); }();
        for (int start = 0; start < total; start += c.blockSize)
        {
            const int n = std::min (c.blockSize, total - start);
            reference.setParameters (start < total / 2 ? c.first : c.later);
            reference.process (expected.getWritePointer (0, start), c.channels > 1 ? expected.getWritePointer (1, start) : nullptr, n);
        }

        const float peak = expected.getMagnitude (0, total);
        ASSERT_GT (peak, 0.01f);
        float largest = 0.0f, largestNarrow = 0.0f;
        for (int ch = 0; ch < c.channels; ++ch)
            for (int i = 0; i < total; ++i)
            {
                largest = std::max (largest, std::abs (expected.getSample (ch, i) - actual.getSample (ch, i)));
                largestNarrow = std::max (largestNarrow, std::abs (expected.getSample (ch, i) - narrow.getSample (ch, i)));
                ASSERT_EQ (actual.getSample (ch, i), narrow.getSample (ch, i)) << "channel " << ch << " sample " << i;
            }
        EXPECT_LE (largest, peak * 1.0e-6f);
        EXPECT_LE (largestNarrow, peak * 1.0e-6f);
        EXPECT_GT (expected.getMagnitude (0, 6000 * 2 - 2000, 1000), 1.0e-3f);   // a tail rings in the silence
    }
}
} // namespace zarpo::engine
