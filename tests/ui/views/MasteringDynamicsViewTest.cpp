/*
 * Drags the crossovers, thresholds and ratios of the dynamics view with a synthetic mouse and
 * reads the results from the plug-in. A press picks the drag state (0 nothing, 1 threshold, 2
 * ratio, 3 crossover), drags write the value within its limits, and the release reports one edit.
 * A further test lets the gain reduction meter settle and looks for its colour in a snapshot.
 */
#include "MasteringFixture.h"

#include "ui/lookandfeel/ZarpoLookAndFeel.h"
#include "ui/support/PixelProbe.h"
#include "ui/support/SyntheticInput.h"
#include "ui/support/UiSnapshot.h"
#include "ui/views/MasteringDynamicsView.h"

#include <cmath>

namespace zarpo
{
namespace
{
using namespace zarpo::testing;

struct DynamicsView : MasteringFixture
{
    DynamicsView()
    {
        view.setSize (600, 246);   // content 200 px high from y 18
        view.setPlugin (chain);
        count (view);
    }

    float xOf (float hz) const { return MasteringModuleView::freqToX (hz, 0.0f, 600.0f); }

    MasteringDynamicsView view;
};
} // namespace

TEST_F (DynamicsView, CrossoversKeepARatioOf1Point2AndTheUpperLimitWins)
{
    struct Case { const char* name; std::array<float, 3> start; int crossover; float toHz; float expected; };
    // A crossover must stay at least 1.2 times its lower neighbour and at most the upper one
    // divided by 1.2, with 30 Hz and 18 kHz as the outer limits. In the last row these cross: the
    // lower limit is 1200 Hz, the upper 1150 / 1.2 = 958.3 Hz, and 958.3 is expected. The upper
    // limit therefore has to be applied last.
    const Case cases[] = {
        { "first below 30 Hz", { 100.0f, 1000.0f, 8000.0f }, 0, 10.0f, 30.0f },
        { "first into the second", { 100.0f, 1000.0f, 8000.0f }, 0, 5000.0f, 1000.0f / 1.2f },
        { "second onto the first", { 100.0f, 1000.0f, 8000.0f }, 1, 50.0f, 120.0f },
        { "last past 18 kHz", { 100.0f, 1000.0f, 8000.0f }, 2, 20000.0f, 18000.0f },
        { "held off its lower neighbour", { 100.0f, 110.0f, 8000.0f }, 1, 110.0f, 120.0f },
        { "no room between: the upper limit wins", { 1000.0f, 1100.0f, 1150.0f }, 1, 1100.0f, 1150.0f / 1.2f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        for (size_t i = 0; i < 3; ++i)
            chain->dynamicsCrossovers[i] = c.start[i];
        SyntheticMouse mouse (view);
        // Edge 0 is not a crossover, so crossover i is found at edge i + 1. In the last row the
        // next divider is about 4 pixels further right, so a press beside the line could take the
        // wrong one.
        mouse.press ({ view.edgeX (c.crossover + 1), 100.0f });
        ASSERT_EQ (view.getDragState(), 3);
        mouse.drag ({ xOf (c.toHz), 100.0f });
        EXPECT_NEAR (chain->dynamicsCrossovers[(size_t) c.crossover], c.expected, c.expected * 1e-3f);
        mouse.release ({ xOf (c.toHz), 100.0f });
    }
}

TEST_F (DynamicsView, ThresholdAndRatioFollowTheirSlidersAndTheMeterHalfStartsNothing)
{
    const auto slider = view.getThresholdSlider (1);
    SyntheticMouse mouse (view);
    mouse.press (slider.getCentre());
    EXPECT_EQ (view.getDragState(), 1);
    // The slider runs from 0 dB at its top to -60 dB at its bottom, so half its height gives -30.
    // The two drags after it go far past both ends and must stop there.
    mouse.drag ({ slider.getCentreX(), slider.getY() + slider.getHeight() / 2.0f });
    EXPECT_NEAR (chain->dynamicsBands[1].threshold, -30.0f, 1e-3f);
    mouse.drag ({ slider.getCentreX(), 5000.0f });
    EXPECT_FLOAT_EQ (chain->dynamicsBands[1].threshold, -60.0f);
    mouse.drag ({ slider.getCentreX(), -5000.0f });
    EXPECT_FLOAT_EQ (chain->dynamicsBands[1].threshold, 0.0f);
    mouse.release ({ 0.0f, 0.0f });
    EXPECT_EQ (editsNow, 1);

    const auto column = view.getRatioColumn (2);
    mouse.press (column.getCentre());
    EXPECT_EQ (view.getDragState(), 2);
    // The ratio runs from 1 to 20 along a track set in 4 pixels from both sides of the column. Its
    // middle gives 1 + 19 / 2 = 10.5.
    for (const auto& [x, ratio] : { std::pair { column.getX() - 50.0f, 1.0f }, std::pair { column.getRight() + 50.0f, 20.0f },
                                    std::pair { column.getX() + 4.0f + (column.getWidth() - 8.0f) / 2.0f, 10.5f } })
    {
        mouse.drag ({ x, column.getCentreY() });
        EXPECT_NEAR (chain->dynamicsBands[2].ratio, ratio, 1e-3f);
    }
    mouse.release ({ 0.0f, 0.0f });

    mouse.press (view.getMeterArea (1).getCentre());
    EXPECT_EQ (view.getDragState(), 0);
    mouse.release (view.getMeterArea (1).getCentre());
    // The threshold and the ratio drag gave one edit each. The press on the meter started no drag,
    // so its release adds none.
    EXPECT_EQ (editsNow, 2);
}

TEST_F (DynamicsView, FullScaleGainReductionFillsTheMeterInRed)
{
    using LF = ZarpoLookAndFeel;
    chain->dynamicsGainReduction[0] = -48.0f;
    // The shown reduction eases towards the plug-in's value, so one update would not reach full
    // scale. Sixty bring it within 0.01 dB.
    for (int i = 0; i < 60; ++i)
        view.updateFromPlugin();
    EXPECT_NEAR (view.getDisplayedGainReduction (0), -48.0f, 0.01f);
    const auto image = snapshotOf (view);
    saveShot (image, "MasteringDynamicsView", "full-reduction");
    const auto meter = view.getMeterArea (0).toNearestInt();
    EXPECT_TRUE (regionHolds (image, { meter.getCentreX() - 1, meter.getBottom() - 6, 2, 2 }, LF::getMeterRed(), 70));
    EXPECT_TRUE (regionLacks (image, view.getMeterArea (1).toNearestInt().reduced (3), LF::getMeterRed(), 30));
}

TEST_F (DynamicsView, ADragOnAViewTooSmallForItsSlidersChangesNothing)
{
    // The margins above and below the content take 46 of the 246 pixels used elsewhere, so at 20
    // pixels nothing is left for the sliders. A position divided by such a height could put a NaN
    // or infinity into the plug-in.
    view.setSize (20, 20);
    SyntheticMouse mouse (view);
    for (const auto& at : { juce::Point<float> (1.0f, 1.0f), juce::Point<float> (1.0f, 19.0f), juce::Point<float> (19.0f, 5.0f) })
    {
        mouse.press (at);
        mouse.drag (at.translated (0.0f, 4.0f));
        mouse.release (at);
    }
    for (const auto& band : chain->dynamicsBands)
    {
        EXPECT_TRUE (std::isfinite (band.threshold.load()));
        EXPECT_TRUE (std::isfinite (band.ratio.load()));
    }
    for (const auto& c : chain->dynamicsCrossovers)
        EXPECT_TRUE (std::isfinite (c.load()));
}
} // namespace zarpo
