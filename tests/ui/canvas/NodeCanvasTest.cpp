/*
 * Checks a node canvas through its public calls and through synthetic mouse input, menu answers,
 * frame times and rendered images. Nodes are handed over as raw pointers, the canvas makes a box
 * for each, and the tests compare box bounds with the mapping screen = world x zoom + pan. Zoom,
 * pan, minimap and group view live in the canvas and carry over from step to step, so looped cases
 * put them back before measuring. Colour probes take their expected values from the look-and-feel
 * and blend them in painting order.
 */
#include "composition/LiveCode.h"
#include "composition/Pattern.h"
#include "ui/canvas/MinimapOverlay.h"
#include "ui/canvas/NodeCanvas.h"
#include "ui/lookandfeel/ZarpoLookAndFeel.h"
#include "ui/support/MenuCapture.h"
#include "ui/support/PixelProbe.h"
#include "ui/support/RepaintCounter.h"
#include "ui/support/SyntheticInput.h"
#include "ui/support/UiSnapshot.h"

#include <gtest/gtest.h>

#include <cmath>

namespace zarpo
{
namespace
{
using namespace zarpo::testing;
using LF = ZarpoLookAndFeel;

/** A canvas without a project, and LiveCode nodes, whose boxes are plain 140 x 100 boxes. */
struct CanvasFixture : ::testing::Test
{
    // The world position is written before addNode, so the box is placed from it at once. The
    // returned box is looked up by node pointer and belongs to the canvas, not to the caller.
    NodeComponent* addAt (float x, float y)
    {
        auto& n = nodes.emplace_back (std::make_unique<LiveCode>());
        n->posX = x;
        n->posY = y;
        canvas.addNode (n.get());
        return canvas.findNodeComponentForNode (n.get());
    }

    // Declared before the canvas because members are destroyed in reverse order: the canvas and
    // its boxes go first, while the nodes they point to still exist. The unique_ptr keeps each
    // node at a fixed address when the vector grows.
    std::vector<std::unique_ptr<LiveCode>> nodes;
    NodeCanvas canvas { nullptr, nullptr };
};

juce::Point<int> shownCorner (const NodeComponent& c) { return c.getBoundsInParent().getTopLeft(); }
} // namespace

TEST_F (CanvasFixture, ABoxSitsAtItsWorldPointAndKeepsItWhenZoomingAboutIt)
{
    auto* box = addAt (100.0f, 60.0f);
    ASSERT_NE (box, nullptr);
    // No test step has set a size, so this is the size a canvas has after construction. The pixel
    // positions expected for the pill and for zoom-to-fit rest on it.
    EXPECT_EQ (canvas.getBounds(), juce::Rectangle<int> (0, 0, 1600, 1000));
    EXPECT_EQ (shownCorner (*box), juce::Point<int> (100, 60));
    EXPECT_EQ (canvas.worldToScreen ({ 100.0f, 60.0f }), juce::Point<float> (100.0f, 60.0f));

    // Keeping (100, 60) in place at zoom 2 needs a pan of 100 - 2 x 100 = -100 and 60 - 2 x 60 =
    // -60.
    canvas.setZoomLevel (2.0f, { 100.0f, 60.0f });
    EXPECT_FLOAT_EQ (canvas.getZoomLevel(), 2.0f);
    EXPECT_EQ (shownCorner (*box), juce::Point<int> (100, 60));
    EXPECT_EQ (box->getBoundsInParent().getWidth(), 280);
    // The inverse mapping with that pan: (240 + 100) / 2 = 170 and (160 + 60) / 2 = 110.
    EXPECT_EQ (canvas.screenToWorld ({ 240.0f, 160.0f }), juce::Point<float> (170.0f, 110.0f));

    // A node elsewhere follows the same mapping: pan (-100, -60) after the zoom.
    auto* other = addAt (0.0f, 0.0f);
    EXPECT_EQ (shownCorner (*other), juce::Point<int> (-100, -60));
}

TEST_F (CanvasFixture, WheelAndRequestsStayInsideTheZoomRange)
{
    // Deltas in notches of this platform's wheel: one notch is a tenth either way.
    struct Case { const char* name; float startZoom; float notches; float expected; };
    // The factor is 1.1 to the power of the notches, so steps multiply and do not add: from 2 one
    // notch gives 2.2, and half a notch from 1 gives the square root of 1.1. The last two cases
    // start on a limit and must stay there.
    for (const auto& c : { Case { "a notch up from 1", 1.0f, 1.0f, 1.1f }, Case { "a notch down from 1", 1.0f, -1.0f, 1.0f / 1.1f },
                           Case { "a notch up from 2", 2.0f, 1.0f, 2.2f }, Case { "half a notch of a smooth wheel", 1.0f, 0.5f, std::sqrt (1.1f) },
                           Case { "nothing beyond 4", 4.0f, 1.0f, 4.0f }, Case { "nothing below 0.25", 0.25f, -2.0f, 0.25f } })
    {
        SCOPED_TRACE (c.name);
        // The cases share one canvas, so each one drops the zoom and pan left by the one before.
        canvas.resetView();
        canvas.setZoomLevel (c.startZoom, {});
        SyntheticMouse (canvas).wheel ({ 300.0f, 200.0f }, c.notches * NodeCanvas::wheelNotch);
        EXPECT_NEAR (canvas.getZoomLevel(), c.expected, 1.0e-4f);
    }
    // On Linux a notch is reported as 50/256: eight of them take 100 % past 200 %.
    canvas.resetView();
    // Eight notches multiply to 1.1^8, about 2.14. The loop runs on every platform, but the result
    // is only checked where 50/256 is exactly one notch.
    for (int i = 0; i < 8; ++i)
        SyntheticMouse (canvas).wheel ({ 300.0f, 200.0f }, 50.0f / 256.0f);
    if (NodeCanvas::wheelNotch == 50.0f / 256.0f)
        EXPECT_GT (canvas.getZoomLevel(), 2.0f);

    // The wheel zooms about the mouse: the world point under it stays put.
    canvas.resetView();
    // At zoom 1.1 the point x = 300 maps to 330, so the pan has to become -30 to bring it back to
    // 300.
    SyntheticMouse (canvas).wheel ({ 300.0f, 200.0f }, NodeCanvas::wheelNotch);
    EXPECT_NEAR (canvas.worldToScreen ({ 300.0f, 200.0f }).x, 300.0f, 1.0e-3f);

    canvas.resetView();
    canvas.setZoomLevel (10.0f, {});
    EXPECT_FLOAT_EQ (canvas.getZoomLevel(), 4.0f);

    canvas.resetView();
    // Read after resetView, so a repaint requested by the reset itself is not counted against the
    // tiny zoom change that follows.
    const auto pillPaints = canvas.getZoomPill()->getRepaintRequests();
    // A change of 0.0005 counts as no change at all. Were it applied, the anchor at 500 would
    // shift the pan by -0.25, so the zoom, the pan and the pill's repaint count must all stay as
    // they were.
    canvas.setZoomLevel (1.0005f, { 500.0f, 500.0f });
    EXPECT_FLOAT_EQ (canvas.getZoomLevel(), 1.0f);
    EXPECT_EQ (canvas.getPanOffset(), juce::Point<float>());
    EXPECT_EQ (canvas.getZoomPill()->getRepaintRequests(), pillPaints);
}

TEST_F (CanvasFixture, ZoomToFitCentresWithoutMagnifyingAndFallsBackToTheResetView)
{
    // Starts away from the reset view, with zoom 2 and pan (-10, -10), so that the fallback has
    // something to undo.
    canvas.setZoomLevel (2.0f, { 10.0f, 10.0f });
    canvas.zoomToFit();   // nothing at all: the reset view
    EXPECT_FLOAT_EQ (canvas.getZoomLevel(), 1.0f);
    EXPECT_EQ (canvas.getPanOffset(), juce::Point<float>());

    auto* box = addAt (0.0f, 0.0f);
    canvas.zoomToFit();
    EXPECT_FLOAT_EQ (canvas.getZoomLevel(), 1.0f);   // 0.8 x 8.8 = 7.04 is lowered to 1
    // The 140 x 100 box is centred in 1600 x 1000: 800 - 70 = 730 and 500 - 50 = 450. The height
    // sets the 8.8 above, as (1000 - 120) / 100 is less than (1600 - 120) / 140.
    EXPECT_EQ (canvas.getPanOffset(), juce::Point<float> (730.0f, 450.0f));
    EXPECT_EQ (shownCorner (*box), juce::Point<int> (730, 450));

    // A wide spread is framed below 1.
    addAt (3000.0f, 0.0f);
    canvas.zoomToFit();
    // The boxes span 0 to 3000 + 140 = 3140, and 1600 less 120 of margin leaves 1480. That gives
    // 0.8 x 0.471, about 0.377, which is under 1 and so is not capped.
    EXPECT_NEAR (canvas.getZoomLevel(), 0.8f * 1480.0f / 3140.0f, 1.0e-4f);

    canvas.setZoomLevel (2.0f, { 10.0f, 10.0f });
    // Hidden boxes do not count towards the fit, so a canvas with nothing but hidden ones ends in
    // the same reset view as an empty one.
    for (auto& c : canvas.getNodeComponents())
        c->setVisible (false);
    canvas.zoomToFit();
    EXPECT_FLOAT_EQ (canvas.getZoomLevel(), 1.0f);
    EXPECT_EQ (canvas.getPanOffset(), juce::Point<float>());
}

TEST_F (CanvasFixture, TheDotGridFadesItsMinorDotsOutAtSmallZooms)
{
    const auto bg = LF::getBackgroundColour(), text = LF::getTextColour();
    canvas.toggleMinimap();   // the probes near the corner would fall on it
    struct Case { const char* name; float zoom; juce::Point<int> major; juce::Point<int> minor; float minorAlpha; };
    // Grid point (i, j) covers the pixels (i s + pan - 1) and the next; pan stays 0 zooming about the origin.
    for (const auto& c : { Case { "zoom 0.4: spacing 8, major dots only", 0.4f, { 39, 39 }, { 7, 7 }, 0.0f },
                           Case { "zoom 0.5: spacing 10, minor dots at 0.02", 0.5f, { 49, 49 }, { 9, 9 }, 0.02f } })
    {
        SCOPED_TRACE (c.name);
        canvas.resetView();
        // Grid points lie 20 world units apart with every fifth one major. At zoom 0.4 the spacing
        // is 8, so major dot 5 starts at 5 x 8 - 1 = 39 and minor dot 1 at 8 - 1 = 7.
        canvas.setZoomLevel (c.zoom, {});
        const auto image = snapshotOf (canvas);
        saveShot (image, "NodeCanvas", juce::String ("grid ") + juce::String (c.zoom));
        EXPECT_TRUE (coloursNear (image.getPixelAt (c.major.x, c.major.y), bg.overlaidWith (text.withAlpha (0.14f)), 2));
        EXPECT_TRUE (coloursNear (image.getPixelAt (c.major.x + 1, c.major.y + 1), bg.overlaidWith (text.withAlpha (0.14f)), 2));
        // Moving the probe by 200 keeps it on a minor dot: 200 is 25 spacings of 8 or 20 spacings
        // of 10, both multiples of five, so dot 1 becomes dot 26 or 21 and not a major one.
        EXPECT_TRUE (coloursNear (image.getPixelAt (c.minor.x + 200, c.minor.y + 200), bg.overlaidWith (text.withAlpha (c.minorAlpha)), 1));
        EXPECT_TRUE (coloursNear (image.getPixelAt (c.major.x + 3, c.major.y + 3), bg, 0));   // between dots
    }
}

TEST_F (CanvasFixture, TheZoomPillReadsTheZoomAndItsMenuActs)
{
    auto* pill = canvas.getZoomPill();
    // Sits 8 pixels from the right and bottom edges: 1600 - 64 - 8 = 1528 and 1000 - 22 - 8 = 970.
    EXPECT_EQ (pill->getBounds(), juce::Rectangle<int> (1528, 970, 64, 22));
    EXPECT_EQ (pill->getTooltip(), "Zoom (click for presets)");
    EXPECT_EQ (pill->getText(), "100%");
    canvas.setZoomLevel (1.25f, canvas.getLocalBounds().toFloat().getCentre());
    EXPECT_EQ (pill->getText(), "125%");

    MenuCapture menus;
    canvas.resetView();
    SyntheticMouse (*pill).click ({ 10.0f, 10.0f });
    ASSERT_EQ (menus.count(), 1);
    EXPECT_EQ (menus.lastTexts(), juce::StringArray ({ "50%", "100%", "150%", "200%", "Zoom to Fit" }));
    const auto& items = menus.last().items;
    EXPECT_TRUE (items[1].ticked);
    EXPECT_FALSE (items[0].ticked);
    // The presets use their percentage as the item id, which is why choose (200) below means 200%.
    // Zoom to Fit is no percentage and takes -1.
    EXPECT_EQ (items.back().id, -1);
    menus.choose (200);
    EXPECT_FLOAT_EQ (canvas.getZoomLevel(), 2.0f);
    EXPECT_EQ (pill->getText(), "200%");
    EXPECT_EQ (canvas.worldToScreen ({ 800.0f, 500.0f }), juce::Point<float> (800.0f, 500.0f));   // about the centre

    addAt (0.0f, 0.0f);
    SyntheticMouse (*pill).click ({ 10.0f, 10.0f });
    menus.choose (-1);
    EXPECT_FLOAT_EQ (canvas.getZoomLevel(), 1.0f);
    // The same pan as a direct zoomToFit with a single box at the origin, so the menu item leads
    // to the same result.
    EXPECT_EQ (canvas.getPanOffset(), juce::Point<float> (730.0f, 450.0f));

    SyntheticMouse (*pill).click ({ 10.0f, 10.0f });
    menus.dismiss();
    EXPECT_FLOAT_EQ (canvas.getZoomLevel(), 1.0f);

    // An answer that arrives after its canvas is gone does nothing.
    auto doomed = std::make_unique<NodeCanvas> (nullptr, nullptr);
    // Opens a menu whose answer comes only after the canvas has been destroyed. There is no value
    // left to check, so the test holds if choose returns without touching the dead canvas.
    SyntheticMouse (*doomed->getZoomPill()).click ({ 10.0f, 10.0f });
    doomed.reset();
    menus.choose (150);
}

TEST_F (CanvasFixture, FramesStepBySixtiethsFirstAndAtMostATenthAfterAStall)
{
    auto* box = addAt (0.0f, 0.0f);
    box->setActivityPulse (1.0f);
    // The first frame has no earlier time to measure from, so it counts as 1/60 s whatever the
    // clock says. The pulse shrinks by 0.93 per 1/30 s, hence the exponent 0.5; the capped 0.1 s
    // further down gives 3.
    canvas.onVBlank (10.0);
    EXPECT_NEAR (box->getActivityPulse(), std::pow (0.93f, 0.5f), 1.0e-5f);
    const auto before = box->getActivityPulse();
    canvas.onVBlank (12.0);   // a two-second stall counts as 0.1 s
    EXPECT_NEAR (box->getActivityPulse(), before * std::pow (0.93f, 3.0f), 1.0e-5f);

    // Hidden boxes are not ticked.
    box->setActivityPulse (1.0f);
    box->setVisible (false);
    // A step of 0.05 s would take a visible box's pulse down to 0.93^1.5, so an unchanged 1 shows
    // that the tick was skipped.
    canvas.onVBlank (12.05);
    EXPECT_FLOAT_EQ (box->getActivityPulse(), 1.0f);
}

TEST_F (CanvasFixture, IdleBoxesAskForNoRepaintAndPlayingOnesDo)
{
    Pattern pattern;
    pattern.posX = 400.0f;
    canvas.addNode (&pattern);
    auto* box = canvas.findNodeComponentForNode (&pattern);
    canvas.onVBlank (1.0);   // the first frame takes the node's state in
    // Installed after the first frame, so that the repaint for taking in the initial state is not
    // counted as idle repainting.
    auto& repaints = RepaintCounter::installOn (*box);
    for (int frame = 1; frame <= 30; ++frame)
        canvas.onVBlank (1.0 + frame / 60.0);
    EXPECT_EQ (repaints.count(), 0);

    pattern.lanes[0].position = 1.0;   // the playhead moves
    canvas.onVBlank (2.0);
    EXPECT_GT (repaints.count(), 0);
    // The pattern is local to the test while the canvas belongs to the fixture and outlives it, so
    // the node must be taken out before it goes out of scope.
    canvas.removeNode (&pattern);
}

TEST_F (CanvasFixture, PaintsTheFileDropHighlightAndTheGroupBanner)
{
    // Puts the centre at (300, 200), the middle of the 200 x 30 region in which the drop text is
    // looked for.
    canvas.setSize (600, 400);
    const auto surface = LF::getSurfaceColour(), accent = LF::getAccentColour();
    EXPECT_TRUE (canvas.isInterestedInFileDrag ({ "/loops/Beat.WAV" }));
    EXPECT_FALSE (canvas.isInterestedInFileDrag ({ "/loops/notes.txt" }));
    canvas.fileDragEnter ({ "/loops/beat.wav" }, 10, 10);
    const auto dropping = snapshotOf (canvas);
    saveShot (dropping, "NodeCanvas", "file drop");
    // This pixel lies on the edge, where the accent is laid on twice: the fill at 0.1 first, then
    // the outline at 0.5 over it.
    EXPECT_TRUE (coloursNear (dropping.getPixelAt (1, 200), LF::getBackgroundColour().overlaidWith (accent.withAlpha (0.1f)).overlaidWith (accent.withAlpha (0.5f)), 6));
    EXPECT_TRUE (regionHolds (dropping, { 200, 185, 200, 30 }, accent, 90));   // "Drop file to create node"
    canvas.fileDragExit ({});
    EXPECT_TRUE (regionLacks (snapshotOf (canvas), { 200, 185, 200, 30 }, accent, 90));

    struct Case { const char* name; bool minimap; int bannerX; };
    // The banner starts at x = 216 beside the minimap (8 margin, 200 width, 8 gap) and at x = 8
    // without it. Probes 4 pixels inside and 3 pixels outside pin down its left edge.
    for (const auto& c : { Case { "beside the minimap", true, 8 + 200 + 8 }, Case { "minimap hidden", false, 8 } })
    {
        SCOPED_TRACE (c.name);
        // There is only a toggle and no setter, so it is called just when the state differs from
        // the one the case needs.
        if (canvas.isMinimapVisible() != c.minimap)
            canvas.toggleMinimap();
        // An id that matches no group still enters the group view, so banner and outline can be
        // tested without a project.
        canvas.enterGroupView ("no such group");
        const auto image = snapshotOf (canvas);
        saveShot (image, "NodeCanvas", juce::String ("group banner, ") + c.name);
        EXPECT_TRUE (coloursNear (image.getPixelAt (c.bannerX + 4, 22), surface, 4));
        EXPECT_FALSE (coloursNear (image.getPixelAt (c.bannerX - 3, 22), surface, 4));
        EXPECT_TRUE (regionHolds (image, { c.bannerX + 8, 14, 60, 16 }, LF::getTextColour(), 60));   // "Inside: Group ..."
        EXPECT_TRUE (coloursNear (image.getPixelAt (300, 0), accent, 6));   // the outline round the canvas
        canvas.exitGroupView();
    }
}

TEST_F (CanvasFixture, TellsAScreenReaderHowManyNodesItShows)
{
    // The handler is made once, before any node exists. The changing counts show that it asks the
    // canvas each time and keeps no copy.
    auto handler = canvas.createAccessibilityHandler();
    EXPECT_EQ (handler->getTitle(), "Composition Canvas");
    EXPECT_EQ (handler->getDescription(), "0 nodes");
    addAt (0.0f, 0.0f);
    EXPECT_EQ (handler->getDescription(), "1 node");
    addAt (200.0f, 0.0f);
    EXPECT_EQ (handler->getDescription(), "2 nodes");
    EXPECT_EQ (canvas.getDescription(), "Node graph for building compositions");
}

TEST_F (CanvasFixture, MinimapAndPillStayInFrontOfTheBoxes)
{
    addAt (0.0f, 0.0f);
    // Later children are drawn in front, so the last index is the topmost one. The box was added
    // after the canvas had been built and must still end up below both overlays.
    const int last = canvas.getNumChildComponents() - 1;
    EXPECT_EQ (canvas.getChildComponent (last), canvas.getZoomPill());
    EXPECT_EQ (canvas.getChildComponent (last - 1), (juce::Component*) canvas.getMinimap());
    EXPECT_EQ (canvas.getMinimap()->getPosition(), juce::Point<int> (8, 8));
    canvas.toggleMinimap();
    EXPECT_FALSE (canvas.getMinimap()->isVisible());
}
} // namespace zarpo
