/*
 * Feeds a full-scale 1 kHz sine through the compressor and checks the level it settles at.
 */
#include <gtest/gtest.h>

#include "PluginHarness.h"
#include "engine/plugins/CompressorPlugin.h"

namespace zarpo::engine
{
using testing::PluginHarness;

TEST (CompressorPlugin, FullScaleSineSettlesAtTheRatiosLevel)
{
    struct Case { const char* name; float threshold, ratio, outputDb; double expectedDb; };
    // A threshold of 0.25 is about -12 dB, so the sine exceeds it by 12 dB. Ratio 4 keeps a
    // quarter of that, 3 dB, giving -12 + 3 = -9 dB; 3 dB of make-up raises it to -6.
    const Case cases[] = {
        { "threshold 0.25, ratio 4", 0.25f, 4.0f, 0.0f, -9.0 },
        { "with 3 dB make-up", 0.25f, 4.0f, 3.0f, -6.0 },
        { "ratio 1 leaves the level", 0.25f, 1.0f, 0.0f, 0.0 },
        { "below the threshold nothing happens", 1.0f, 20.0f, 0.0f, 0.0 },
    };
    PluginHarness h;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto comp = h.make<CompressorPlugin>();
        comp->setThreshold (c.threshold);
        comp->setRatio (c.ratio);
        comp->outputDbParam->setParameter (c.outputDb, juce::sendNotification);
        auto out = PluginHarness::sine (1000.0, 48000, 1.0f);
        PluginHarness::process (*comp, out);
        EXPECT_NEAR (PluginHarness::peakDb (out, 0, 36000), c.expectedDb, 1.0);
    }
}
} // namespace zarpo::engine
