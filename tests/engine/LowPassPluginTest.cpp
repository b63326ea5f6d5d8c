/*
 * Plays sine waves through the filter plugin and compares the level before and after, which gives
 * its gain at one frequency. With the cutoff at 1 kHz, tones well above and below it tell the
 * modes apart. The mode is set directly in one test and through a restored state tree in the
 * other.
 */
#include <gtest/gtest.h>

#include "PluginHarness.h"
#include "engine/plugins/LowPassPlugin.h"

namespace zarpo::engine
{
using testing::PluginHarness;

TEST (LowPassPlugin, ModesShapeTheSpectrumAroundTheCutoff)
{
    struct Case { const char* name; const char* mode; double hz, minDb, maxDb; };
    const Case cases[] = {
        { "low pass cuts 10 kHz", "lowpass", 10000.0, -200.0, -30.0 },
        { "low pass keeps 100 Hz", "lowpass", 100.0, -1.0, 1.0 },
        { "high pass keeps 10 kHz", "highpass", 10000.0, -1.0, 1.0 },
        { "high pass cuts 100 Hz", "highpass", 100.0, -200.0, -30.0 },
        { "band pass keeps 1 kHz", "bandpass", 1000.0, -3.0, 3.0 },
        { "band pass cuts 20 kHz", "bandpass", 20000.0, -200.0, -12.0 },
        { "unknown text plays as low pass", "notch", 10000.0, -200.0, -30.0 },
        { "empty text plays as low pass", "", 10000.0, -200.0, -30.0 },
    };
    PluginHarness h;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A new plugin for each case, so no filter memory or mode carries over from the one
        // before.
        auto filter = h.make<LowPassPlugin>();
        filter->frequencyParam->setParameter (1000.0f, juce::sendNotification);
        filter->mode.setValue (c.mode);
        const auto input = PluginHarness::sine (c.hz, 24000);
        auto out = input;
        PluginHarness::process (*filter, out);
        // Both levels are measured over the same range, so the sine's own loudness cancels out and
        // only the gain remains.
        const double db = PluginHarness::rmsDb (out, 0, 12000) - PluginHarness::rmsDb (input, 0, 12000);
        EXPECT_GE (db, c.minDb);
        EXPECT_LE (db, c.maxDb);
    }
}

TEST (LowPassPlugin, ModeRestoredFromAStateTreeIsPlayed)
{
    PluginHarness h;
    auto filter = h.make<LowPassPlugin>();
    filter->frequencyParam->setParameter (1000.0f, juce::sendNotification);
    // Changes go into a copy, so the filter can learn the new mode only through the restore call.
    auto tree = filter->state.createCopy();
    tree.setProperty ("mode", "highpass", nullptr);
    filter->restorePluginStateFromValueTree (tree);
    EXPECT_EQ (filter->mode.get(), "highpass");
    const auto input = PluginHarness::sine (100.0, 24000);
    auto out = input;
    PluginHarness::process (*filter, out);
    // The property alone would not prove that the audio changed. A low pass at 1 kHz keeps 100 Hz
    // within 1 dB, so a drop of 30 dB shows the high pass is running.
    EXPECT_LE (PluginHarness::rmsDb (out, 0, 12000) - PluginHarness::rmsDb (input, 0, 12000), -30.0);
}
} // namespace zarpo::engine
