/*
 * Checks which part of the world the minimap covers, what it paints, how a press or drag on it
 * pans the canvas, and when it repaints. Painting is what fits the map to the boxes and the view,
 * so the tests take a snapshot before they read its bounds, scale or offset or convert a point
 * with worldToMinimap. After the canvas changes, those values stay as they were until the next
 * paint. The repaint test drives the shared UiFrameClock by hand instead of waiting for time to
 * pass.
 */
#include "WorkingCanvas.h"

#include "composition/GroupNode.h"
#include "composition/LiveCode.h"
#include "composition/Pattern.h"
#include "ui/canvas/MinimapOverlay.h"
#include "ui/common/UiFrameClock.h"
#include "ui/lookandfeel/ZarpoLookAndFeel.h"
#include "ui/support/PixelProbe.h"
#include "ui/support/RepaintCounter.h"
#include "ui/support/UiSnapshot.h"

namespace zarpo
{
namespace
{
using namespace zarpo::testing;
using LF = ZarpoLookAndFeel;

struct Minimap : WorkingCanvas
{
    // Bound once to the minimap that the canvas itself owns. The canvas belongs to the base class
    // and so exists before this member is set.
    MinimapOverlay& map = *canvas.getMinimap();

    /** Paints the minimap (which takes its transform) and returns what it shows. */
    juce::Image paintMap (const char* name = nullptr)
    {
        auto image = snapshotOf (map);
        if (name != nullptr)
            saveShot (image, "MinimapOverlay", name);
        return image;
    }
};
} // namespace

TEST_F (Minimap, AnEmptyCanvasMapsTheDefaultWorldWithTheViewClipped)
{
    EXPECT_EQ (map.getBounds(), juce::Rectangle<int> (8, 8, 200, 140));
    const auto image = paintMap ("empty");
    EXPECT_EQ (map.getMapWorldBounds(), juce::Rectangle<float> (0.0f, 0.0f, 1000.0f, 600.0f));
    // A margin of 6 on each side leaves 188 x 128 of the 200 x 140 map. The scale is the smaller
    // of 188 / 1000 = 0.188 and 128 / 600 = 0.213, so the width decides.
    EXPECT_FLOAT_EQ (map.getMapScale(), 0.188f);
    EXPECT_NEAR (map.getMapOffset().x, 6.0f, 1.0e-4f);
    // At that scale the world is 112.8 high. The 15.2 left over is split evenly, which puts the
    // offset at 6 + 7.6 = 13.6.
    EXPECT_NEAR (map.getMapOffset().y, 6.0f + (128.0f - 600.0f * 0.188f) / 2.0f, 1.0e-4f);

    // The view (the whole 1600 x 1000 canvas) is wider than the default world: clipped to the map.
    const auto tint = LF::getBackgroundColour().overlaidWith (LF::getMinimapAccent().withAlpha (0.08f));
    EXPECT_TRUE (coloursNear (image.getPixelAt (100, 100), tint, 4));
    EXPECT_TRUE (coloursNear (image.getPixelAt (100, 3), LF::getBackgroundColour(), 4));   // the map's edge stays plain

    // A view that lies outside the default world draws no rectangle.
    canvas.panTo ({ 5000.0f, 5000.0f });
    // With no boxes the map keeps the default world and does not stretch to reach the view, so the
    // view at 5000 falls outside it.
    const auto away = paintMap ("view outside");
    EXPECT_TRUE (coloursNear (away.getPixelAt (100, 100), LF::getBackgroundColour(), 4));
    EXPECT_TRUE (regionLacks (away, { 6, 6, 188, 128 }, LF::getMinimapAccent(), 60));
}

TEST_F (Minimap, BoxesShowInTheirColoursAndTheSelectedOneIsOutlined)
{
    auto* near = add (std::make_unique<Pattern>(), "Near", 400.0f, 300.0f);
    auto* far = add (std::make_unique<LiveCode>(), "Far", 6000.0f, 3000.0f);
    canvas.selectNode (box (far));
    const auto image = paintMap ("two boxes");
    // The bounds hold both boxes and the view, grown by a tenth a side.
    const auto w = map.getMapWorldBounds();
    // The left edge comes from the view at 0, not from Near at 400. The right edge is Far's, 6000
    // + 140 = 6140. A tenth of that width is 614, so the map runs from -614 to 6754.
    EXPECT_NEAR (w.getX(), 0.0f - 6140.0f * 0.1f, 0.5f);
    EXPECT_NEAR (w.getRight(), 6140.0f * 1.1f, 0.5f);
    const auto centreOf = [&] (CompositionNode* n) {
        auto* b = box (n);
        return map.worldToMinimap ({ n->posX + (float) b->getWidth() * 0.5f, n->posY + (float) b->getHeight() * 0.5f }).toInt();
    };
    // The mapped world is 7368 wide, so the scale is about 0.026 and a box 140 wide covers fewer
    // than four pixels. Its edges blend into the pixels around them, hence the wide tolerance.
    EXPECT_TRUE (coloursNear (image.getPixelAt (centreOf (near).x, centreOf (near).y),
                              LF::getBackgroundColour().withAlpha (0.92f).overlaidWith (box (near)->getNodeColour().withAlpha (0.9f)), 40));
    const auto farRect = juce::Rectangle<float> (map.worldToMinimap ({ far->posX, far->posY }),
                                                 map.worldToMinimap ({ far->posX + 140.0f, far->posY + 100.0f })).toNearestInt();
    // Grown by a pixel, because rounding to whole pixels can leave the outline just outside the
    // rectangle.
    EXPECT_TRUE (regionHolds (image, farRect.expanded (1), LF::getHighlightColour(), 60));
}

TEST_F (Minimap, APressPansThePressedPointToTheCentreAndADragKeepsThePressTransform)
{
    auto* n = add (std::make_unique<LiveCode>(), "N", 2000.0f, 1500.0f);
    paintMap();
    // The centre of the box: 2000 + 70, 1500 + 50.
    const juce::Point<float> centre (2070.0f, 1550.0f);
    const auto pressAt = map.worldToMinimap (centre);
    // These three are copies taken before the press. The press moves the view, and the next paint
    // then replaces the map's own values.
    const auto origin = map.getMapWorldBounds().getPosition();
    const auto scale = map.getMapScale();
    const auto offset = map.getMapOffset();
    SyntheticMouse mouse (map);
    mouse.press (pressAt);
    const auto shown = canvas.worldToScreen (centre);
    // The middle of the 1600 x 1000 canvas.
    EXPECT_NEAR (shown.x, 800.0f, 0.05f);
    EXPECT_NEAR (shown.y, 500.0f, 0.05f);

    paintMap();   // the map re-fits itself around the moved view
    // The drag below proves something only if the scale has really changed; otherwise the old and
    // the new transform would give the same answer.
    EXPECT_NE (map.getMapScale(), scale);
    const juce::Point<float> dragTo (40.0f, 30.0f);
    mouse.drag (dragTo);
    // The map places a world point at (world - origin) * scale + offset. This is the inverse, with
    // the values from the press.
    const auto expected = (dragTo - offset) / scale + origin;
    const auto nowAtCentre = canvas.screenToWorld ({ 800.0f, 500.0f });
    EXPECT_NEAR (nowAtCentre.x, expected.x, 0.05f);
    EXPECT_NEAR (nowAtCentre.y, expected.y, 0.05f);
    juce::ignoreUnused (n);
}

TEST_F (Minimap, TicksAtTenHertzOnlyWhileShowingAndRepaintsOnlyWhenTheCanvasChanged)
{
    auto& clock = UiFrameClock::getInstance();
    const auto& entries = clock.getEntries();
    const auto entry = std::find_if (entries.begin(), entries.end(), [this] (auto& e) { return e.listener == (UiFrameClock::Listener*) &map; });
    ASSERT_NE (entry, entries.end());
    EXPECT_EQ (entry->rateHz, 10);

    auto& repaints = RepaintCounter::installOn (map);
    // Sixty clock ticks make one second, in which a listener at 10 Hz is called at most ten times.
    for (int i = 0; i < 60; ++i)
        clock.tickForTesting();
    EXPECT_EQ (repaints.count(), 0);   // never on screen

    canvas.addToDesktop (0);
    canvas.setVisible (true);
    // Coming on screen can itself cause repaints, which must not count.
    repaints.reset();
    for (int i = 0; i < 60; ++i)
        clock.tickForTesting();
    EXPECT_EQ (repaints.count(), 1);   // one second of ticks over a canvas that stays as it is

    // Each change shows at the next tick, once.
    auto* pattern = add (std::make_unique<Pattern>(), "P", 100.0f, 100.0f);
    struct Step { const char* name; std::function<void()> change; int repaints; };
    // The steps build on each other and run in this order. "nothing" comes first, to show that the
    // canvas is at rest before anything is changed.
    for (const auto& c : { Step { "nothing", [] {}, 0 }, Step { "a box moves", [&] { pattern->posX += 50.0f; }, 1 },
                           Step { "the view pans", [&] { canvas.panTo ({ 300.0f, 200.0f }); }, 1 },
                           Step { "a box is selected", [&] { canvas.selectNode (box (pattern)); }, 1 } })
    {
        SCOPED_TRACE (c.name);
        for (int i = 0; i < 6; ++i)
            clock.tickForTesting();   // the box added above shows first
        repaints.reset();
        c.change();
        // Twelve ticks are two turns at 10 Hz: the first shows the change, and the second must
        // find nothing new.
        for (int i = 0; i < 12; ++i)
            clock.tickForTesting();
        EXPECT_EQ (repaints.count(), c.repaints);
    }

    // The canvas is still on screen, so only the hidden minimap can account for the silence.
    canvas.toggleMinimap();
    repaints.reset();
    for (int i = 0; i < 60; ++i)
        clock.tickForTesting();
    EXPECT_EQ (repaints.count(), 0);
    canvas.removeFromDesktop();
}

TEST_F (Minimap, AGroupViewMapsOnlyItsMembers)
{
    auto* group = add (std::make_unique<GroupNode>(), "G", 0.0f, 0.0f);
    // If it were mapped, this box would push the right edge past 9000, far beyond the limit of
    // 5000 checked below.
    add (std::make_unique<LiveCode>(), "Outside", 9000.0f, 9000.0f);
    auto* member = add (std::make_unique<LiveCode>(), "Inside", 300.0f, 200.0f);
    member->groupId = group->id.toString();
    group->addChild (member->id.toString());
    canvas.enterGroupView (group->id.toString());
    paintMap ("group view");
    const auto w = map.getMapWorldBounds();
    EXPECT_LT (w.getRight(), 5000.0f);   // the outside box far away is not mapped
    EXPECT_TRUE (w.contains (juce::Rectangle<float> (300.0f, 200.0f, 140.0f, 100.0f)));
}
} // namespace zarpo
