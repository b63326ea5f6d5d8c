/*
 * Checks the reverb at two settings: fully dry, where the output must equal the input, and the
 * defaults, where an impulse must leave a tail.
 */
#include <gtest/gtest.h>

#include "PluginHarness.h"
#include "engine/plugins/ReverbPlugin.h"

namespace zarpo::engine
{
using testing::PluginHarness;

TEST (ReverbPlugin, DryOneAndWetZeroPassTheInputUnchanged)
{
    PluginHarness h;
    auto reverb = h.make<ReverbPlugin>();
    reverb->dryParam->setParameter (1.0f, juce::sendNotification);
    reverb->wetParam->setParameter (0.0f, juce::sendNotification);
    reverb->initialiseIfNeeded ({ PluginHarness::rate, 256, false });   // values known before the first block
    const auto input = PluginHarness::sine (440.0, 9600, 0.8f);
    auto out = input;
    PluginHarness::process (*reverb, out);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < out.getNumSamples(); ++i)
            ASSERT_NEAR (out.getSample (ch, i), input.getSample (ch, i), 1.0e-6) << "channel " << ch << " sample " << i;
}

TEST (ReverbPlugin, DefaultsLeaveATailAfterAnImpulse)
{
    PluginHarness h;
    auto reverb = h.make<ReverbPlugin>();
    auto out = PluginHarness::silence (48000);
    out.setSample (0, 0, 1.0f);
    out.setSample (1, 0, 1.0f);
    PluginHarness::process (*reverb, out);
    // The input is silent after sample 0, so whatever sounds between samples 12000 and 23999 comes
    // from the reverb's own feedback and not from the dry signal.
    EXPECT_GT (out.getMagnitude (0, 12000, 12000), 1.0e-3f);
    EXPECT_TRUE (std::isfinite (out.getMagnitude (0, 0, 48000)));
}
} // namespace zarpo::engine
