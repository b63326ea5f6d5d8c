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
    eq.reset();
    const auto input = PluginHarness::sine (hz, 48000);
    auto out = input;
    PluginHarness::process (eq, out);
    return PluginHarness::rmsDb (out, 0, 24000) - PluginHarness::rmsDb (input, 0, 24000);
}
} // namespace

TEST (EqualiserPlugin, PeakBandBoostsItsFrequencyAndLeavesOthers)
{
    PluginHarness h;
    auto eq = h.make<EqualiserPlugin>();
    eq->bands[1].freq->setParameter (1000.0f, juce::sendNotification);
    eq->bands[1].gain->setParameter (12.0f, juce::sendNotification);
    eq->bands[1].q->setParameter (0.7f, juce::sendNotification);
    EXPECT_NEAR (gainAt (*eq, 1000.0), 12.0, 0.5);
    EXPECT_NEAR (gainAt (*eq, 100.0), 0.0, 1.0);
}

TEST (EqualiserPlugin, ResetToDefaultIsFlat)
{
    PluginHarness h;
    auto eq = h.make<EqualiserPlugin>();
    for (auto& band : eq->bands)
    {
        band.gain->setParameter (-15.0f, juce::sendNotification);
        band.q->setParameter (3.0f, juce::sendNotification);
    }
    eq->bands[3].freq->setParameter (20000.0f, juce::sendNotification);   // above a quarter of the rate
    eq->resetToDefault();
    for (auto& band : eq->bands)
        EXPECT_EQ (band.gain->getCurrentValue(), 0.0f);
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
    for (int i = 0; i < out.getNumSamples(); ++i)
        ASSERT_EQ (out.getSample (0, i), input.getSample (0, i)) << i;

    // A deep boost leaves the filter ringing; back at 0 dB that ring decays instead of stopping.
    eq->bands[0].freq->setParameter (100.0f, juce::sendNotification);
    eq->bands[0].gain->setParameter (18.0f, juce::sendNotification);
    out = input;
    PluginHarness::process (*eq, out);
    eq->bands[0].gain->setParameter (0.0f, juce::sendNotification);
    auto after = PluginHarness::sine (110.0, 48000, 0.5f);
    const auto afterInput = after;
    PluginHarness::process (*eq, after);
    const auto differenceAt = [&] (int i) { return std::abs (after.getSample (0, i) - afterInput.getSample (0, i)); };
    EXPECT_GT (differenceAt (0), 1.0e-3f);
    EXPECT_LT (differenceAt (100), differenceAt (0));
    for (int i = 40000; i < 48000; ++i)
        ASSERT_EQ (after.getSample (0, i), afterInput.getSample (0, i)) << i;
}
} // namespace zarpo::engine
