#include "WorkingCanvas.h"

#include "composition/Pattern.h"
#include "ui/support/RepaintCounter.h"
#include "ui/support/RepaintRecorder.h"
#include "ui/support/UiSnapshot.h"

namespace zarpo
{
namespace
{
using namespace zarpo::testing;

/** Four Patterns in a row, A > B > C and a lone D, each cable counting the repaints it asks for. */
struct ChainCanvas : WorkingCanvas
{
    ChainCanvas()
    {
        canvas.createVisualConnection (box (a), box (b), 0, 0);
        canvas.createVisualConnection (box (b), box (c), 0, 0);
        for (auto& cable : canvas.getCables())
            counters.push_back (&RepaintCounter::installOn (*cable));
    }

    ConnectionComponent* cableBetween (const CompositionNode* from, const CompositionNode* to) const
    {
        for (auto& cable : canvas.getCables())
            if (cable->getSourceComponent() == box (from) && cable->getTargetComponent() == box (to))
                return cable.get();
        return nullptr;
    }

    Pattern* a = add (std::make_unique<Pattern>(), "A", 0.0f, 0.0f);
    Pattern* b = add (std::make_unique<Pattern>(), "B", 300.0f, 0.0f);
    Pattern* c = add (std::make_unique<Pattern>(), "C", 600.0f, 0.0f);
    Pattern* d = add (std::make_unique<Pattern>(), "D", 900.0f, 300.0f);
    std::vector<RepaintCounter*> counters;
};

TEST_F (ChainCanvas, ANewCableLeavesTheOthersAlone)
{
    canvas.createVisualConnection (box (c), box (d), 0, 0);
    ASSERT_EQ (canvas.getCables().size(), 3u);
    EXPECT_EQ (counters[0]->count(), 0);
    EXPECT_EQ (counters[1]->count(), 0);

    // The new cable is placed between its own ports all the same.
    auto* added = cableBetween (c, d);
    ASSERT_NE (added, nullptr);
    const auto start = canvas.getLocalPoint (added, added->getPointOnPath (0.0f));
    EXPECT_LT (start.getDistanceFrom (outputPortOf (c)), 1.5f);
    const auto end = canvas.getLocalPoint (added, added->getPointOnPath (1.0f));
    EXPECT_LT (end.getDistanceFrom (inputPortOf (d)), 1.5f);
}

TEST_F (ChainCanvas, AMovedBoxRefreshesOnlyItsOwnCables)
{
    auto* moved = box (c);
    moved->setTopLeftPosition (moved->getX() + 40, moved->getY() + 90);
    canvas.nodeComponentMoved (moved);

    EXPECT_EQ (counters[0]->count(), 0);   // A > B: neither end moved
    EXPECT_GT (counters[1]->count(), 0);   // B > C follows C
    auto* followed = cableBetween (b, c);
    const auto end = canvas.getLocalPoint (followed, followed->getPointOnPath (1.0f));
    EXPECT_LT (end.getDistanceFrom (inputPortOf (c)), 1.5f);
    EXPECT_FLOAT_EQ (c->posY, 90.0f);
}

TEST_F (ChainCanvas, TheBoxFoundForANodeFollowsRemovalsAndClearing)
{
    auto* first = box (b);
    ASSERT_NE (first, nullptr);
    EXPECT_EQ (first->getNode(), b);

    canvas.removeNode (b);
    EXPECT_EQ (box (b), nullptr);
    EXPECT_EQ (canvas.getCables().size(), 0u);   // both of B's cables went with it

    canvas.addNode (b);
    ASSERT_NE (box (b), nullptr);
    canvas.createVisualConnection (box (b), box (d), 0, 0);
    ASSERT_EQ (canvas.getCables().size(), 1u);
    canvas.removeVisualConnectionsFrom (box (b), box (d));
    EXPECT_EQ (canvas.getCables().size(), 0u);

    // A cable drawn after the others were removed still follows its box.
    canvas.createVisualConnection (box (a), box (d), 0, 0);
    auto* moved = box (d);
    moved->setTopLeftPosition (moved->getX() - 100, moved->getY());
    canvas.nodeComponentMoved (moved);
    auto* cable = cableBetween (a, d);
    const auto end = canvas.getLocalPoint (cable, cable->getPointOnPath (1.0f));
    EXPECT_LT (end.getDistanceFrom (inputPortOf (d)), 1.5f);

    canvas.clearNodes();
    EXPECT_EQ (box (a), nullptr);
    EXPECT_EQ (box (d), nullptr);
}
TEST_F (ChainCanvas, ARefreshRepaintsOnlyCablesWhoseEndsMoved)
{
    canvas.updateConnections();
    canvas.setSize (canvas.getWidth() + 10, canvas.getHeight());   // a relayout refreshes them too
    EXPECT_EQ (counters[0]->count(), 0);
    EXPECT_EQ (counters[1]->count(), 0);

    canvas.setZoomLevel (2.0f, {});
    EXPECT_GT (counters[0]->count(), 0);
    EXPECT_GT (counters[1]->count(), 0);
}

TEST_F (WorkingCanvas, TheGridIsDrawnAgainOnlyWhenTheViewChanges)
{
    juce::Image image (juce::Image::ARGB, canvas.getWidth(), canvas.getHeight(), true, juce::SoftwareImageType());
    const auto paint = [&] {
        juce::Graphics g (image);
        canvas.paintEntireComponent (g, true);
    };
    paint();
    const int first = canvas.getBackdropRenders();
    const auto dot = image.getPixelAt (199, 199);   // a major dot at zoom 1, pan (0, 0)
    paint();
    EXPECT_EQ (canvas.getBackdropRenders(), first);
    EXPECT_EQ (image.getPixelAt (199, 199), dot);
    EXPECT_NE (dot, image.getPixelAt (190, 190));   // between dots: plain background

    canvas.panTo ({ 400.0f, 300.0f });
    paint();
    EXPECT_EQ (canvas.getBackdropRenders(), first + 1);
    canvas.setZoomLevel (2.0f, {});
    paint();
    EXPECT_EQ (canvas.getBackdropRenders(), first + 2);
}

TEST_F (WorkingCanvas, APartlyRepaintedGridMatchesTheWholeOne)
{
    // The canvas's own layer only, as a repaint of one area draws it; every pixel of the area must
    // match the whole paint, dots cut by the area's edges too.
    const auto paintOwn = [&] (juce::Rectangle<int> area) {
        juce::Image image (juce::Image::ARGB, canvas.getWidth(), canvas.getHeight(), true, juce::SoftwareImageType());
        image.clear (image.getBounds(), juce::Colours::magenta);
        juce::Graphics g (image);
        g.reduceClipRegion (area);
        canvas.paint (g);
        return image;
    };
    struct Case { const char* name; float zoom; juce::Point<float> pan; };
    for (const auto& c : { Case { "zoom 1 on whole pixels", 1.0f, { 0.0f, 0.0f } }, Case { "zoom 1 between pixels", 1.0f, { 13.4f, 7.7f } },
                           Case { "zoom 1.37", 1.37f, { -41.0f, 22.0f } }, Case { "zoom 0.25, major dots only", 0.25f, { 3.0f, 5.0f } },
                           Case { "zoom 2", 2.0f, { 120.0f, -60.0f } } })
    {
        SCOPED_TRACE (c.name);
        canvas.setZoomLevel (c.zoom, {});
        canvas.panTo (c.pan);
        const auto whole = paintOwn (canvas.getLocalBounds());
        for (const auto area : { juce::Rectangle<int> (0, 0, 61, 43), juce::Rectangle<int> (37, 53, 101, 77), juce::Rectangle<int> (199, 198, 3, 5) })
        {
            const auto part = paintOwn (area);
            int wrong = 0;
            for (int y = area.getY(); y < area.getBottom(); ++y)
                for (int x = area.getX(); x < area.getRight(); ++x)
                    wrong += part.getPixelAt (x, y) != whole.getPixelAt (x, y) ? 1 : 0;
            EXPECT_EQ (wrong, 0) << area.toString();
            EXPECT_EQ (part.getPixelAt (area.getRight(), area.getBottom()), juce::Colours::magenta);   // nothing outside it
        }
    }
}

TEST_F (WorkingCanvas, APlayingPatternAsksForOneRepaintAFrame)
{
    auto* pattern = add (std::make_unique<Pattern>(), "P", 100.0f, 100.0f);
    auto& counter = RepaintCounter::installOn (*box (pattern));
    canvas.onVBlank (1.0);
    counter.reset();

    // Each frame both the play line moves and a note sounds, so the pulse is lit as well.
    constexpr int frames = 10;
    for (int frame = 1; frame <= frames; ++frame)
    {
        pattern->lanes[0].position = 0.1 * frame;
        pattern->lanes[0].soundingCount = 1;
        canvas.onVBlank (1.0 + frame / 60.0);
        EXPECT_EQ (counter.count(), frame);
    }

    // Still once a frame when only the pulse fades.
    pattern->lanes[0].soundingCount = 0;
    counter.reset();
    canvas.onVBlank (2.0);
    EXPECT_EQ (counter.count(), 1);
}
TEST_F (WorkingCanvas, FlashesOnManyLongCablesRepaintOnlyNearTheirCurves)
{
    // One Pattern fanning out to six boxes down the far side: the cables' boxes cover most of
    // the canvas, their curves little of it.
    auto* source = add (std::make_unique<Pattern>(), "Source", 0.0f, 450.0f);
    for (int i = 0; i < 6; ++i)
        canvas.createVisualConnection (box (source), box (add (std::make_unique<Pattern>(), "Target", 1300.0f, 160.0f * (float) i)), 0, 0);
    canvas.setVisible (true);   // a hidden component asks for nothing
    canvas.onVBlank (1.0);
    auto& recorder = RepaintRecorder::installOn (canvas);
    source->lanes[0].soundingCount = 1;   // a note: every cable flashes
    canvas.onVBlank (1.0 + 1.0 / 60.0);
    const auto areas = recorder.areas();
    const auto pixels = recorder.pixels();
    canvas.setCachedComponentImage (nullptr);

    ASSERT_FALSE (areas.isEmpty());
    juce::int64 cableBoxes = 0;
    for (auto& cable : canvas.getCables())
        cableBoxes += (juce::int64) cable->getWidth() * cable->getHeight();
    EXPECT_LT (pixels * 3, cableBoxes) << pixels << " of " << cableBoxes;

    // Every area reaches a curve (or is the source box's own pulse).
    for (const auto& area : areas)
    {
        bool near = area == box (source)->getBounds();
        for (auto& cable : canvas.getCables())
        {
            const auto& path = cable->getPath();
            const float length = path.getLength();
            for (float d = 0.0f; d <= length && ! near; d += 2.0f)
                near = area.expanded (12).contains (canvas.getLocalPoint (cable.get(), path.getPointAlongPath (d)).toInt());
        }
        EXPECT_TRUE (near) << area.toString();
    }

    // The frame as painted, the areas it asked for outlined.
    auto image = snapshotOf (canvas);
    juce::Graphics g (image);
    g.setColour (juce::Colours::magenta);
    for (const auto& area : areas)
        g.drawRect (area, 1);
    saveShot (image, "NodeCanvas", "flash areas on six cables");
}

} // namespace
} // namespace zarpo
