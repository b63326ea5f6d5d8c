/*
 * Tests the stereo imager view: its three crossover dividers, the width of each band, and the
 * correlation and fan display. A press chooses between a divider and a band's width, drags and
 * wheel turns write limited values into the plug-in, and the counters tell finished drags from
 * wheel edits. The display tests call updateFromPlugin by hand, so each call is one animation
 * frame.
 */
#include "MasteringFixture.h"

#include "ui/lookandfeel/ZarpoLookAndFeel.h"
#include "ui/support/PixelProbe.h"
#include "ui/support/SyntheticInput.h"
#include "ui/support/UiSnapshot.h"
#include "ui/views/MasteringImagerView.h"

#include <cmath>

namespace zarpo
{
namespace
{
using namespace zarpo::testing;

struct ImagerView : MasteringFixture
{
    ImagerView()
    {
        view.setSize (600, 244);   // band area 200 px high
        view.setPlugin (chain);
        count (view);
    }

    float xOf (float hz) const { return MasteringModuleView::freqToX (hz, 0.0f, 600.0f); }

    MasteringImagerView view;
};
} // namespace

TEST_F (ImagerView, CrossoversStayAbove30HzAndApartFromTheirNeighbours)
{
    struct Case { const char* name; int crossover; float toHz; float expected; };
    // A crossover stops at 0.8 times its upper neighbour and 1.2 times its lower one: 1500 * 0.8 =
    // 1200 Hz and 200 * 1.2 = 240 Hz. The outer limits are 30 Hz and 18 kHz.
    const Case cases[] = {
        { "first below 30 Hz", 0, 20.0f, 30.0f },
        { "first into the second", 0, 1500.0f, 1500.0f * 0.8f },
        { "second onto the first", 1, 200.0f, 200.0f * 1.2f },
        { "last past 18 kHz", 2, 20000.0f, 18000.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // All three are set again for each row, since the limits depend on the neighbours and the
        // row before has moved one.
        chain->imagerCrossovers[0] = 200.0f;
        chain->imagerCrossovers[1] = 1500.0f;
        chain->imagerCrossovers[2] = 8000.0f;
        SyntheticMouse mouse (view);
        // Five pixels beside the line still catches the divider. States 1 to 3 name the crossovers
        // 0 to 2.
        mouse.press ({ view.edgeX (c.crossover + 1) + 5.0f, 230.0f });   // any height hits a divider
        EXPECT_EQ (view.getDragState(), c.crossover + 1);
        mouse.drag ({ xOf (c.toHz), 100.0f });
        EXPECT_NEAR (chain->imagerCrossovers[(size_t) c.crossover], c.expected, c.expected * 1e-3f);
        mouse.release ({ xOf (c.toHz), 100.0f });
    }
    EXPECT_EQ (editsNow, 4);
}

TEST_F (ImagerView, WidthsFollowTheDragAndTheWheelWithinZeroToTwo)
{
    const float mid = (view.edgeX (1) + view.edgeX (2)) / 2.0f;
    SyntheticMouse mouse (view);
    mouse.press ({ mid, 150.0f });
    // State 5 is the width of band 1.
    EXPECT_EQ (view.getDragState(), 5);
    // The full height stands for the whole range of 2, and the drag counts from the width at the
    // press: 1.0 + 50 / 200 * 2 = 1.5.
    mouse.drag ({ mid, 100.0f });   // a quarter of the band area up
    EXPECT_FLOAT_EQ (chain->imagerWidths[1], 1.5f);
    mouse.drag ({ mid, -900.0f });
    EXPECT_FLOAT_EQ (chain->imagerWidths[1], 2.0f);
    mouse.release ({ mid, -900.0f });

    struct Case { float delta; float expected; };
    chain->imagerWidths[0] = 1.0f;
    const float low = view.edgeX (1) / 2.0f;
    // A wheel unit is worth 0.1 and the rows build on each other: 1.0 to 1.1, then 1.1 - 0.3 =
    // 0.8, then down to the limit 0 and up to the limit 2.
    for (const auto& c : { Case { 1.0f, 1.1f }, Case { -3.0f, 0.8f }, Case { -30.0f, 0.0f }, Case { 50.0f, 2.0f } })
    {
        SCOPED_TRACE (c.delta);
        mouse.wheel ({ low, 235.0f }, c.delta);   // no press needed, any height
        EXPECT_NEAR (chain->imagerWidths[0], c.expected, 1e-5f);
    }
    EXPECT_EQ (editsLater, 4);
}

TEST_F (ImagerView, ThePressOutsideTheBandsStartsNothing)
{
    SyntheticMouse mouse (view);
    mouse.press ({ 300.0f, 230.0f });   // on the correlation bar, away from every divider
    EXPECT_EQ (view.getDragState(), 0);
    mouse.release ({ 300.0f, 230.0f });
    EXPECT_EQ (editsNow, 0);
}

TEST_F (ImagerView, CorrelationEasesTowardsThePluginAndFansGoWhileBypassed)
{
    chain->correlation = 0.0f;
    view.updateFromPlugin();
    // The display starts at 1 and moves 15% of the way to the plug-in's value in a frame: 1 - 0.15
    // * 1 = 0.85.
    EXPECT_NEAR (view.getDisplayedCorrelation(), 0.85f, 1e-5f);
    EXPECT_EQ (view.getFrameCounter(), 1u);

    using LF = ZarpoLookAndFeel;
    const juce::Rectangle<int> fanArea (1, 150, 598, 40);   // above every base point, below the width bars' ends
    for (auto& w : chain->imagerWidths)
        w = 2.0f;
    const auto live = snapshotOf (view);
    saveShot (live, "MasteringImagerView", "wide");
    // The fans are counted in the accent colour blended 70% towards the background. Both snapshots
    // are taken at frame 1 with the same widths, so the drop in the count comes from the bypass.
    const int fanInk = countNear (live, fanArea, LF::getAccentColour().interpolatedWith (LF::getScopeBackground(), 0.7f), 40);

    chain->setStageBypassed (MasteringChainPlugin::Stage::Imager, true);
    view.updateFromPlugin();
    EXPECT_EQ (view.getFrameCounter(), 1u);   // the fans stop while bypassed
    const auto bypassed = snapshotOf (view);
    EXPECT_GT (fanInk, countNear (bypassed, fanArea, LF::getAccentColour().interpolatedWith (LF::getScopeBackground(), 0.7f), 40));
}

TEST_F (ImagerView, ADragOnAViewTooSmallForItsBandsChangesNothing)
{
    // The view's fixed parts take 44 pixels, more than its height now. A drag is measured against
    // the height of the band area, so it must be ignored here.
    view.setSize (20, 20);   // band area of no height
    const float before = chain->imagerWidths[0];
    SyntheticMouse mouse (view);
    mouse.press ({ 0.0f, 0.0f });
    mouse.drag ({ 0.0f, -10.0f });
    mouse.release ({ 0.0f, -10.0f });
    EXPECT_FLOAT_EQ (chain->imagerWidths[0], before);
    for (auto& w : chain->imagerWidths)
        EXPECT_TRUE (std::isfinite (w.load()));
}
} // namespace zarpo
