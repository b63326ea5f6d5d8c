/*
 * Sends a single-sample impulse through the delay plug-in and reads the output at the moments
 * where the dry signal and the first two echoes must appear.
 */
#include <gtest/gtest.h>

#include "PluginHarness.h"
#include "engine/plugins/DelayPlugin.h"

namespace zarpo::engine
{
using testing::PluginHarness;

TEST (DelayPlugin, EchoesLandAtTheLengthWithMixThenFeedbackLevels)
{
    struct Case { const char* name; int lengthMs; float feedbackDb, mix; };
    const Case cases[] = {
        { "375 ms, mix 0.3", 375, -6.0f, 0.3f },
        { "2 s, mix 1, feedback -10", 2000, -10.0f, 1.0f },
        { "length beyond 2 s plays as 2 s", 5000, -10.0f, 0.5f },
        { "5 ms, shorter than a block", 5, -3.0f, 0.5f },
    };
    PluginHarness h;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto delay = h.make<DelayPlugin>();
        delay->lengthMs.setValue (c.lengthMs);
        delay->feedbackParam->setParameter (c.feedbackDb, juce::sendNotification);
        delay->mixParam->setParameter (c.mix, juce::sendNotification);
        delay->initialiseIfNeeded ({ PluginHarness::rate, 256, false });
        // The expected length is capped as the plug-in's is: 5000 ms is looked for at 2000 ms.
        const int d = (int) std::lround (juce::jmin (2000, c.lengthMs) * PluginHarness::rate / 1000.0);
        // Long enough to contain the second echo at 2 * d.
        auto out = PluginHarness::silence (2 * d + 100);
        out.setSample (0, 0, 1.0f);
        PluginHarness::process (*delay, out);
        const float fb = juce::Decibels::decibelsToGain (c.feedbackDb);
        // With mix 0.3 and -6 dB feedback the impulse leaves 0.7 at once, 0.3 after one length and
        // 0.3 * 0.501 = 0.15 after two.
        EXPECT_NEAR (out.getSample (0, 0), 1.0f - c.mix, 1.0e-6f);
        EXPECT_NEAR (out.getSample (0, d), c.mix, 1.0e-6f);
        EXPECT_NEAR (out.getSample (0, 2 * d), c.mix * fb, 1.0e-6f);
        EXPECT_EQ (out.getSample (0, d - 1), 0.0f);
        EXPECT_EQ (out.getSample (1, d), 0.0f);   // channels keep their own lines
    }
}
} // namespace zarpo::engine
