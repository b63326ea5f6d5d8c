/*
 * Runs a one-second sine through a fresh phaser for each group of settings and checks that the
 * output differs from the input yet stays under a fixed peak.
 */
#include <gtest/gtest.h>

#include "PluginHarness.h"
#include "engine/plugins/PhaserPlugin.h"

namespace zarpo::engine
{
using testing::PluginHarness;

TEST (PhaserPlugin, SweepsAudiblyAndStaysBoundedAtEveryStoredExtreme)
{
    struct Case { const char* name; float depth, rate, feedback; };
    const Case cases[] = {
        { "defaults", 0.5f, 1.0f, 0.7f },
        { "largest values", 1.0f, 10.0f, 0.95f },
        { "stored values beyond the ranges play limited", 5.0f, 100.0f, 3.0f },
    };
    PluginHarness h;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto phaser = h.make<PhaserPlugin>();
        phaser->depth.setValue (c.depth);
        phaser->rate.setValue (c.rate);
        // A loop with a feedback gain of 3.0 would grow on each pass, so the 4.0 bound below,
        // eight times the input's peak, also shows that the stored value is limited.
        phaser->feedback.setValue (c.feedback);
        const auto input = PluginHarness::sine (1300.0, 48000, 0.5f);
        auto out = input;
        PluginHarness::process (*phaser, out);
        float difference = 0.0f;
        for (int i = 0; i < out.getNumSamples(); ++i)
            difference = std::max (difference, std::abs (out.getSample (0, i) - input.getSample (0, i)));
        EXPECT_GT (difference, 0.01f);
        EXPECT_LT (out.getMagnitude (0, 0, 48000), 4.0f);
    }
}
} // namespace zarpo::engine
