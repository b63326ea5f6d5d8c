/*
 * Tests the maximizer view in both directions. Drags on the threshold and ceiling sliders and on
 * the release track must write limited values into the plug-in and report one edit at the release.
 * Peaks, gain reduction and history set in the plug-in must come out in the meters and the
 * waveform after updateFromPlugin, which a snapshot confirms by colour.
 */
#include "MasteringFixture.h"

#include "ui/lookandfeel/ZarpoLookAndFeel.h"
#include "ui/support/PixelProbe.h"
#include "ui/support/SyntheticInput.h"
#include "ui/support/UiSnapshot.h"
#include "ui/views/MasteringMaximizerView.h"

#include <cmath>

namespace zarpo
{
namespace
{
using namespace zarpo::testing;

struct MaximizerView : MasteringFixture
{
    MaximizerView()
    {
        view.setSize (600, 172);   // sliders 120 px high from y 18
        view.setPlugin (chain);
        count (view);
    }

    MasteringMaximizerView view;
};
} // namespace

TEST_F (MaximizerView, SlidersAndReleaseStayInTheirRanges)
{
    struct Case { const char* name; juce::Point<float> press, to; float threshold, ceiling, release; };
    // The sliders run from y 18 to 138, the threshold from 0 to -12 dB and the ceiling from 0 to
    // -3 dB. At y 78 the threshold is halfway, at -6. The release track starts at x 52 and is 500
    // pixels long for 10 to 500, so its middle gives 10 + 490 / 2 = 255.
    const Case cases[] = {
        { "threshold halfway", { 26.0f, 40.0f }, { 26.0f, 78.0f }, -6.0f, -0.3f, 100.0f },
        { "threshold far below", { 26.0f, 40.0f }, { 26.0f, 900.0f }, -12.0f, -0.3f, 100.0f },
        { "ceiling above its top", { 74.0f, 40.0f }, { 74.0f, -200.0f }, -3.0f, 0.0f, 100.0f },
        { "ceiling far below", { 74.0f, 40.0f }, { 74.0f, 900.0f }, -3.0f, -3.0f, 100.0f },
        { "release left of the track", { 300.0f, 155.0f }, { 0.0f, 155.0f }, -3.0f, -0.3f, 10.0f },
        { "release right of it", { 300.0f, 155.0f }, { 900.0f, 155.0f }, -3.0f, -0.3f, 500.0f },
        { "release in the middle", { 300.0f, 155.0f }, { 52.0f + 250.0f, 155.0f }, -3.0f, -0.3f, 255.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Every row starts from the same three values, so the check also shows that a drag leaves
        // the other two controls alone.
        chain->maximizerThreshold = -3.0f;
        chain->maximizerCeiling = -0.3f;
        chain->maximizerRelease = 100.0f;
        SyntheticMouse mouse (view);
        mouse.press (c.press);
        mouse.drag (c.to);
        mouse.release (c.to);
        EXPECT_NEAR (chain->maximizerThreshold, c.threshold, 1e-4f);
        EXPECT_NEAR (chain->maximizerCeiling, c.ceiling, 1e-4f);
        EXPECT_NEAR (chain->maximizerRelease, c.release, 1e-3f);
    }
    EXPECT_EQ (editsNow, 7);

    SyntheticMouse outside (view);
    outside.press (view.getWaveformArea().getCentre());
    outside.release (view.getWaveformArea().getCentre());
    // A press on the waveform catches no control, so its release adds nothing to the seven edits.
    EXPECT_EQ (editsNow, 7);
}

TEST_F (MaximizerView, MetersAndHistoryFollowThePlugin)
{
    chain->blockGainReduction = -10.0f;
    chain->blockPeakLeft = 1.0f;
    chain->waveformHistory[0].inputPeak = 0.5f;
    // The write position is the slot to be filled next, so 1 makes slot 0 the newest entry.
    chain->historyWritePos = 1;
    view.updateFromPlugin();
    // One update moves the display a fifth of the way from 0 to -10.
    EXPECT_NEAR (view.getDisplayedGainReduction(), -2.0f, 1e-5f);
    EXPECT_FLOAT_EQ (view.getHistory().back().input, 0.5f);   // the newest point comes last

    // After sixty more updates the remaining distance is a tiny fraction of a dB, so the snapshot
    // shows the meters at rest.
    for (int i = 0; i < 60; ++i)
        view.updateFromPlugin();
    using LF = ZarpoLookAndFeel;
    const auto image = snapshotOf (view);
    saveShot (image, "MasteringMaximizerView", "reducing");
    // The meter columns start below the chain panel's buttons, at y 44.
    EXPECT_TRUE (regionHolds (image, { 600 - 80 + 10, 44 + 30, 8, 8 }, LF::getMeterRed(), 70));          // -10 of -12 dB
    // The columns are placed from the right edge: reduction at x 520, left output at 556 and right
    // output at 578. The probes start a few pixels inside them.
    EXPECT_TRUE (regionHolds (image, { 600 - 44 + 6, 44 + 10, 6, 6 }, LF::getMeterRed(), 70));           // left output at 0 dB
    EXPECT_TRUE (regionLacks (image, { 600 - 22 + 3, 44, 12, 90 }, LF::getMeterGreen(), 30));           // right output silent
}

TEST_F (MaximizerView, ADragOnAViewTooSmallForItsSlidersChangesNothing)
{
    view.setSize (20, 20);   // sliders of negative length, no release track
    SyntheticMouse mouse (view);
    for (const auto& at : { juce::Point<float> (10.0f, 5.0f), juce::Point<float> (10.0f, 15.0f) })
    {
        mouse.press (at);
        mouse.drag (at.translated (3.0f, 3.0f));
        mouse.release (at);
    }
    // These are the values the plug-in starts with, as the test sets none itself.
    EXPECT_FLOAT_EQ (chain->maximizerThreshold, -3.0f);
    EXPECT_FLOAT_EQ (chain->maximizerCeiling, -0.3f);
    EXPECT_FLOAT_EQ (chain->maximizerRelease, 100.0f);
}
} // namespace zarpo
