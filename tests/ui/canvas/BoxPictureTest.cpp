/*
 * Checks the kept picture of a canvas box from the inside out: first the picture class alone, then
 * boxes on a whole canvas, then a cable. The first test draws the same look directly and through a
 * picture and bounds the difference between them. The others build a canvas of three Patterns,
 * take snapshots of it and change nodes, selection, zoom or hover in between. What reached the
 * screen is read from the pixels, and whether a box painted afresh from its render count.
 */
#include "composition/Pattern.h"
#include "ui/canvas/BoxPicture.h"
#include "ui/canvas/ConnectionComponent.h"
#include "ui/canvas/NodeCanvas.h"
#include "ui/canvas/PatternNodeComponent.h"
#include "ui/lookandfeel/ZarpoLookAndFeel.h"
#include "ui/support/PixelProbe.h"
#include "ui/support/UiSnapshot.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace zarpo
{
namespace
{
using namespace zarpo::testing;
using LF = ZarpoLookAndFeel;

/** The largest difference of any channel between two images of the same size. */
int largestDifference (const juce::Image& a, const juce::Image& b, juce::Rectangle<int> region)
{
    int worst = 0;
    for (int y = region.getY(); y < region.getBottom(); ++y)
        for (int x = region.getX(); x < region.getRight(); ++x)
        {
            const auto p = a.getPixelAt (x, y), q = b.getPixelAt (x, y);
            // The channels are bytes widened to int before the subtraction, so a step from 10 to
            // 250 gives -240 and counts as 240 without wrapping.
            for (auto d : { p.getRed() - q.getRed(), p.getGreen() - q.getGreen(), p.getBlue() - q.getBlue(), p.getAlpha() - q.getAlpha() })
                worst = std::max (worst, std::abs (d));
        }
    return worst;
}

Note noteAt (double start, int pitch)
{
    Note n;
    n.start = start;
    n.duration = 0.5;
    n.pitch = pitch;
    return n;
}

/** A few Patterns, the first two wired, on a canvas at the given zoom. */
struct PictureCanvas
{
    explicit PictureCanvas (float zoom)
    {
        for (int i = 0; i < 3; ++i)
        {
            auto p = std::make_unique<Pattern>();
            p->name = "Pattern " + juce::String (i + 1);
            p->states[0].length = 4.0;
            p->states[0].notes = { noteAt (0.0, 60), noteAt (1.0, 64), noteAt (2.0, 67) };
            // Puts the boxes at 40, 260 and 480. A box 160 wide leaves a gap of 60 before the
            // next, where the cable between the first two can be seen.
            p->posX = 40.0f + 220.0f * (float) i;
            p->posY = 60.0f;
            // The canvas gets the raw pointer before the Pattern moves into the list, which keeps
            // it alive.
            canvas.addNode (p.get());
            patterns.push_back (std::move (p));
        }
        // Comes after the loop, since both boxes must exist before they can be wired.
        canvas.createVisualConnection (box (0), box (1), 0, 0);
        canvas.setZoomLevel (zoom, {});
    }

    NodeComponent* box (int i) const { return canvas.getNodeComponents()[(size_t) i].get(); }
    // Grown by 2 pixels to take in edges drawn just around the box, then cut to the canvas so that
    // no reader steps outside the snapshot.
    juce::Rectangle<int> boxArea (int i) const { return box (i)->getBoundsInParent().expanded (2).getIntersection (canvas.getLocalBounds()); }

    // Declared before the canvas, so the canvas and its boxes are destroyed while the Patterns
    // still exist.
    std::vector<std::unique_ptr<Pattern>> patterns;
    NodeCanvas canvas { nullptr, nullptr };
};
} // namespace

// Compares within a tolerance rather than exactly, at whole and fractional scales and with offsets
// that move the box off the origin.
TEST (BoxPicture, APictureLooksLikeTheDirectPaintAtEveryKeptScale)
{
    // A frame with rounded corners, text and a half-transparent fill: what a box draws.
    const auto look = [] (juce::Graphics& g) {
        g.setColour (LF::getSurfaceColour());
        g.fillRoundedRectangle (2.0f, 2.0f, 156.0f, 106.0f, 6.0f);
        g.setColour (LF::getAccentColour().withAlpha (0.4f));
        g.fillRect (10.0f, 30.0f, 90.0f, 20.0f);
        g.setColour (LF::getTextColour());
        g.setFont (LF::getInterStatic (12.0f, LF::FontWeight::SemiBold));
        g.drawText ("Pattern 1", juce::Rectangle<float> (14.0f, 2.0f, 120.0f, 24.0f), juce::Justification::centredLeft, true);
        g.setColour (LF::getHighlightColour());
        g.drawRoundedRectangle (3.0f, 3.0f, 154.0f, 104.0f, 6.0f, 2.0f);
    };
    struct Case { const char* name; float scale; juce::Point<int> at; bool opaqueMiddle; };
    for (const auto& c : { Case { "100 %", 1.0f, { 0, 0 }, false }, Case { "100 %, copied middle", 1.0f, { 7, 5 }, true },
                           Case { "25 %", 0.25f, { 12, 8 }, true }, Case { "60 %, off the pixel grid of the box", 0.6f, { 3, 9 }, true } })
    {
        SCOPED_TRACE (c.name);
        const juce::Rectangle<int> area (0, 0, 160, 110);
        // Lies inside the filled frame, which spans 2 to 158 across and 2 to 108 down with corners
        // of radius 6. From 8 to 102 down it stays clear of all four corners, so nothing in it
        // shows the background through a rounded edge. An empty rectangle claims no opaque part.
        const auto opaque = c.opaqueMiddle ? juce::Rectangle<float> (3.0f, 8.0f, 154.0f, 94.0f) : juce::Rectangle<float>();
        const auto paintInto = [&] (juce::Image& image, bool throughPicture, BoxPicture& picture) {
            juce::Graphics g (image);
            g.fillAll (LF::getBackgroundColour());
            // Scales first, then moves by whole image pixels. At 0.6 with the offset 3, 9 the
            // point 10, 10 lands on 9, 15.
            g.addTransform (juce::AffineTransform::scale (c.scale).translated ((float) c.at.x, (float) c.at.y));
            if (throughPicture)
                picture.draw (g, area, 1, look, opaque);
            else
                look (g);
        };
        // New for each case, so the render count below belongs to one scale. The direct paint
        // receives it too but leaves it alone.
        BoxPicture picture;
        juce::Image direct (juce::Image::ARGB, 200, 140, true), kept (juce::Image::ARGB, 200, 140, true);
        paintInto (direct, false, picture);
        paintInto (kept, true, picture);
        paintInto (kept, true, picture);   // the second draw comes from the picture alone
        EXPECT_EQ (picture.getRenders(), 1);
        // Layered antialiased edges (a frame over a rounded corner) round differently by a few
        // levels when composited in two steps; anything visible is far more.
        EXPECT_LE (largestDifference (direct, kept, direct.getBounds()), 8);
    }
}

// Changes one thing at a time and expects one more render for each: a note, the selection, the
// shown name. The third box serves as the control that nothing touches.
TEST (BoxPicture, ABoxIsPaintedAgainExactlyWhenItsLookChanges)
{
    PictureCanvas setup (1.0f);
    auto* first = setup.box (0);
    const auto start = snapshotOf (setup.canvas);
    saveShot (start, "BoxPicture", "three patterns at 100 %");
    snapshotOf (setup.canvas);
    // Two snapshots, one render: the second was drawn from the picture. This has to hold before
    // the counts of 2, 3 and 4 below can be read as one per change.
    ASSERT_EQ (first->getPictureRenders(), 1) << "an unchanged box is drawn from its picture";

    // Each change reaches the screen though nothing asked the box for a repaint.
    const auto accent = LF::getAccentColour(), highlight = LF::getHighlightColour();
    auto& notes = setup.patterns[0]->states[0].notes;
    const auto area = setup.boxArea (0);
    notes.push_back (noteAt (3.0, 72));
    const auto withNote = snapshotOf (setup.canvas);
    EXPECT_EQ (first->getPictureRenders(), 2);
    EXPECT_GT (largestDifference (start, withNote, area), 100) << "the new note shows";
    // Taken after the note was added and before the selection, so highlight-coloured pixels that
    // are there anyway don't count towards the frame.
    const auto unselected = countNear (withNote, area, highlight, 12);
    first->setSelected (true);
    const auto selected = snapshotOf (setup.canvas);
    EXPECT_EQ (first->getPictureRenders(), 3);
    EXPECT_GT (countNear (selected, area, highlight, 12), unselected + 100) << "the selection frame shows";

    setup.patterns[0]->displayName = "Renamed";
    snapshotOf (setup.canvas);
    EXPECT_EQ (first->getPictureRenders(), 4);

    // A box whose look stayed the same was never painted again.
    EXPECT_EQ (setup.box (2)->getPictureRenders(), 1);
}

// Runs the same checks with and without a kept picture, so a box must show its title bar and
// selection whichever way it is drawn.
TEST (BoxPicture, PicturesAreKeptUpTo100PercentAndABoxKeepsItsTitleBarAndSelection)
{
    struct Case { const char* name; float zoom; bool kept; };
    for (const auto& c : { Case { "25 %", 0.25f, true }, Case { "100 %", 1.0f, true }, Case { "400 %", 4.0f, false } })
    {
        SCOPED_TRACE (c.name);
        PictureCanvas setup (c.zoom);
        setup.canvas.toggleMinimap();   // it would cover the boxes at small zooms
        setup.box (0)->setSelected (true);
        const auto image = snapshotOf (setup.canvas);
        saveShot (image, "BoxPicture", juce::String ("canvas at ") + c.name);
        EXPECT_EQ (setup.box (0)->getPictureRenders() > 0, c.kept);
        EXPECT_EQ (setup.box (1)->getPictureRenders() > 0, c.kept);

        // The title bar's tint, then the selection frame: the selected box shows far more of the
        // highlight than its unselected neighbour.
        const auto b = setup.box (0)->getBoundsInParent();
        // Turns a point in the box's own unscaled coordinates into a pixel of the snapshot. At 25
        // % the 100 across becomes 25 pixels from the box's left edge.
        const auto at = [&] (float x, float y) { return image.getPixelAt (b.getX() + juce::roundToInt (x * c.zoom), b.getY() + juce::roundToInt (y * c.zoom)); };
        // The expected title bar colour is worked out from the same theme colours: the node colour
        // at 18 % over the surface.
        const auto tint = LF::getSurfaceColour().overlaidWith (LF::getNodeColour (0).withAlpha (0.18f));
        EXPECT_TRUE (coloursNear (at (100.0f, 14.0f), tint, 6)) << at (100.0f, 14.0f).toDisplayString (true) << " " << tint.toDisplayString (true);
        // Adds up brightness over the visible part of a box. Cutting to the canvas keeps the loops
        // inside the snapshot.
        const auto brightness = [&] (int i) {
            const auto r = setup.box (i)->getBoundsInParent().getIntersection (setup.canvas.getLocalBounds());
            float sum = 0.0f;
            for (int y = r.getY(); y < r.getBottom(); ++y)
                for (int x = r.getX(); x < r.getRight(); ++x)
                    sum += image.getPixelAt (x, y).getPerceivedBrightness();
            return sum;
        };
        // The frame grows with the outline, so the bound does too: at 100 % the outline is 540 and
        // the selected box must be brighter by more than 81, at 25 % it is 135 and the bound
        // 20.25.
        const float perimeter = 2.0f * (160.0f + 110.0f) * c.zoom;
        EXPECT_GT (brightness (0) - brightness (1), 0.15f * std::min (perimeter, 2.0f * 1600.0f)) << "the selection frame shows";
    }
}

// Counts pixels near the cable's core colour at rest and hovered. Both bounds are half the resting
// count: from 200 pixels, more than 100 must turn to the brighter colour and fewer than 100 keep
// the old one.
TEST (BoxPicture, ARestingCableIsDrawnAgainWhenHovered)
{
    PictureCanvas setup (1.0f);
    // Fatal, because front on an empty list of cables would be undefined.
    ASSERT_EQ (setup.canvas.getCables().size(), 1u);
    auto& cable = *setup.canvas.getCables().front();
    const auto area = cable.getBounds();
    const auto core = LF::getMidiSignalColour();
    const auto resting = snapshotOf (setup.canvas);
    const auto restingCore = countNear (resting, area, core, 8);
    // Makes sure the cable is visible at rest, as the comparisons below are relative to this
    // count.
    EXPECT_GT (restingCore, 20);

    // The handler is called directly with a made-up event, so the test needs neither a window nor
    // a real pointer over the cable.
    cable.mouseEnter (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), {}, {}, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                                        &cable, &cable, juce::Time(), {}, juce::Time(), 1, false));
    const auto hovered = snapshotOf (setup.canvas);
    EXPECT_GT (countNear (hovered, area, core.brighter (0.4f), 8), restingCore / 2) << "the brighter, wider core shows";
    EXPECT_LT (countNear (hovered, area, core, 8), restingCore / 2);
}
} // namespace zarpo
