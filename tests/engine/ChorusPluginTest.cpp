/*
 * Pushes sines through the chorus plug-in and compares samples: once against the untouched input,
 * with the mix at zero, and once left against right, at both ends of the width range.
 */
#include <gtest/gtest.h>

#include "PluginHarness.h"
#include "engine/plugins/ChorusPlugin.h"

namespace zarpo::engine
{
using testing::PluginHarness;

TEST (ChorusPlugin, MixZeroIsTheIdentity)
{
    PluginHarness h;
    auto chorus = h.make<ChorusPlugin>();
    chorus->mixProportion.setValue (0.0f);
    chorus->depthMs.setValue (20.0f);
    const auto input = PluginHarness::sine (330.0, 9600, 0.7f);
    auto out = input;
    PluginHarness::process (*chorus, out);
    // Exact equality is deliberate: with mix 0 the 20 ms depth must leave no trace, not even a
    // rounding error.
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < out.getNumSamples(); ++i)
            ASSERT_EQ (out.getSample (ch, i), input.getSample (ch, i));
}

TEST (ChorusPlugin, WidthDecidesWhetherTheSidesDiffer)
{
    for (float width : { 0.0f, 1.0f })
    {
        SCOPED_TRACE (width);
        PluginHarness h;
        auto chorus = h.make<ChorusPlugin>();
        chorus->width.setValue (width);
        chorus->depthMs.setValue (10.0f);
        auto out = PluginHarness::sine (330.0, 24000, 0.7f);
        PluginHarness::process (*chorus, out);
        float largestDifference = 0.0f;
        for (int i = 0; i < out.getNumSamples(); ++i)
            largestDifference = std::max (largestDifference, std::abs (out.getSample (0, i) - out.getSample (1, i)));
        // At width 0 both sides must match bit for bit; at width 1 a single sample pair more than
        // 0.05 apart is enough.
        if (width == 0.0f)
            EXPECT_EQ (largestDifference, 0.0f);
        else
            EXPECT_GT (largestDifference, 0.05f);
    }
}
} // namespace zarpo::engine
