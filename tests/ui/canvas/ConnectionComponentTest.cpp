/*
 * Checks how a cable between two node boxes is shaped, hit, animated and painted. A fixture places
 * two boxes at known ports, and the tests then move a box, its activity pulse or its node's
 * counter, advance the cable by hand with tickAnimation() and compare getters, repaint areas and
 * snapshot pixels with worked-out numbers. Time passes for the cable only through those ticks, so
 * each frame is repeatable. Two coordinate systems meet here: the cable answers in its own, while
 * the pictures and the port positions are in the parent's.
 */
#include "composition/LiveCode.h"
#include "ui/canvas/ConnectionComponent.h"
#include "ui/canvas/NodeComponent.h"
#include "ui/lookandfeel/ZarpoLookAndFeel.h"
#include "ui/support/PixelProbe.h"
#include "ui/support/SyntheticInput.h"
#include "ui/support/UiSnapshot.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace zarpo
{
namespace
{
using namespace zarpo::testing;
using LF = ZarpoLookAndFeel;
using Signal = CompositionNode::SignalType;

/** A node whose activity counter the test moves. */
struct Blinking : LiveCode
{
    // The cable tests raise this number by hand; a value that differs from the one seen at the
    // last tick is what starts a flash.
    int getActivityCounter() const override { return counter; }
    int counter = 0;
};

/** A plain box whose output port a test may put at the bottom edge. */
struct PortBox : NodeComponent
{
    using NodeComponent::NodeComponent;
    juce::Point<float> getOutputPortPosition (int port) const override
    {
        // Six units above the lower edge is inside the 20-unit band that makes a cable leave
        // downward.
        return bottomOutput ? juce::Point<float> (70.0f, (float) getHeight() - 6.0f) : NodeComponent::getOutputPortPosition (port);
    }
    bool bottomOutput = false;
};

struct CountingListener : ConnectionComponent::Listener
{
    void connectionDeleteRequested (ConnectionComponent*) override { ++requests; }
    int requests = 0;
};

/** Two boxes at the same height on an 800 x 400 parent: the output port at (234, 150), the input
    port `gap` to its right, so the cable runs level. */
struct TwoBoxes : ::testing::Test
{
    // The input port lies 6 units inside the left edge of its box, so a gap of 40 puts the box at
    // 234 + 40 - 6 = 268 and its port at 274. The boxes move before the cable is attached, so it
    // is laid out against their final places; a test that moves a box or port afterwards calls
    // updatePosition() itself.
    void place (float gap, Signal type = Signal::Midi, float zoom = 1.0f)
    {
        from.setTopLeftPosition (100, 100);
        to.setTopLeftPosition ((int) (234.0f + gap - 6.0f), 100);
        cable.setSignalType (type);
        cable.setZoom (zoom);
        cable.setSourceNode (&from, 0);
        cable.setTargetNode (&to, 0);
    }

    // Turns a parent point into the cable's own coordinates. The result depends on where the cable
    // sits now, so it must be worked out again after each place() or updatePosition().
    juce::Point<float> own (juce::Point<float> parentPoint) const { return parentPoint - cable.getPosition().toFloat(); }
    // The picture shows the whole parent, so its pixels are looked up in parent coordinates,
    // without own().
    juce::Image shot (const char* name)
    {
        auto image = snapshotOf (parent);
        saveShot (image, "ConnectionComponent", name);
        return image;
    }
    // Drops the cable's answer on whether it wants a repaint; tests that check that answer call
    // tickAnimation() directly. The boxes are not ticked, so a pulse set on one stays at that
    // value.
    void tick (int frames, float dt = 1.0f / 60.0f)
    {
        for (int i = 0; i < frames; ++i)
            cable.tickAnimation (dt);
    }

    // Members are destroyed in reverse order: the cable goes before the boxes it is attached to,
    // the boxes before their parent and the nodes they point at.
    Blinking source, sink;
    juce::Component parent;
    PortBox from { &source }, to { &sink };
    ConnectionComponent cable;

    TwoBoxes()
    {
        parent.setSize (800, 400);
        parent.addAndMakeVisible (cable);
        parent.addAndMakeVisible (from);
        parent.addAndMakeVisible (to);
        cable.toBack();
    }
};

// Flattens a path to its start point followed by both handles and the end of each cubic. A single
// curve therefore gives four points: start, first handle, second handle, end. Other element types
// are skipped.
std::vector<juce::Point<float>> pointsOf (const juce::Path& path)
{
    std::vector<juce::Point<float>> points;
    for (juce::Path::Iterator it (path); it.next();)
    {
        if (it.elementType == juce::Path::Iterator::startNewSubPath)
            points.push_back ({ it.x1, it.y1 });
        else if (it.elementType == juce::Path::Iterator::cubicTo)
            points.insert (points.end(), { { it.x1, it.y1 }, { it.x2, it.y2 }, { it.x3, it.y3 } });
    }
    return points;
}
} // namespace

TEST (ConnectionComponent, HandlesFollowTheFourPortCases)
{
    struct Case
    {
        const char* name;
        juce::Point<float> s, e;
        bool startBottom, endBottom;
        juce::Point<float> first, second;
    };
    // The expected handles fit two rules. From a side port the handle is half the horizontal
    // distance, at least 50: 40 apart gives 50, 300 apart gives 150. From a bottom port it is 0.4
    // of the vertical distance, at least 60: a height of 30 gives 60, 300 gives 120 and so 300 +
    // 120 = 420, 200 gives 80 and so -200 + 80 = -120.
    const Case cases[] {
        { "side by side 40 apart: both handles 50", { 0, 0 }, { 40, 0 }, false, false, { 50, 0 }, { -10, 0 } },
        { "far apart: half the distance", { 0, 0 }, { 300, 10 }, false, false, { 150, 0 }, { 150, 10 } },
        { "bottom start leaves downward, at least 60", { 0, 0 }, { 100, 30 }, true, false, { 0, 60 }, { 50, 30 } },
        { "bottom end is entered from below", { 0, 0 }, { 100, 300 }, false, true, { 50, 0 }, { 100, 420 } },
        { "both at the bottom", { 0, 0 }, { 10, -200 }, true, true, { 0, 80 }, { 10, -120 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto points = pointsOf (ConnectionComponent::createBezierPath (c.s, c.e, c.startBottom, c.endBottom));
        ASSERT_EQ (points.size(), 4u);
        EXPECT_EQ (points[0], c.s);
        EXPECT_EQ (points[1], c.first);
        EXPECT_EQ (points[2], c.second);
        EXPECT_EQ (points[3], c.e);
    }
}

TEST_F (TwoBoxes, SitsAroundItsCurveWithAZoomedMarginAndBulgesPastNearPorts)
{
    // At a gap of 40 the handles are 50 long: 234 + 50 = 284 and 274 - 50 = 224. With a margin of
    // 8 the box starts at 224 - 8 = 216 and 150 - 8 = 142, and measures 60 + 16 and 0 + 16, plus
    // one each way: 77 by 17.
    place (40.0f);
    // The curve's box runs from the handle at x 224 to the one at 284 (the ports sit at 234 and
    // 274); the margin is 6 x zoom + 2.
    EXPECT_EQ (cable.getBounds(), juce::Rectangle<int> (216, 142, 77, 17));
    const auto points = pointsOf (cable.getPath());
    ASSERT_EQ (points.size(), 4u);
    EXPECT_EQ (points.front(), own ({ 234.0f, 150.0f }));
    EXPECT_EQ (points.back(), own ({ 274.0f, 150.0f }));

    // A port in the bottom 20 units of its box sends the cable downward.
    from.bottomOutput = true;
    // Changing the port does not move the cable by itself. The new curve also shifts the cable's
    // bounds, so the checks below compare points with each other rather than with fixed places.
    cable.updatePosition();
    const auto down = pointsOf (cable.getPath());
    ASSERT_EQ (down.size(), 4u);
    EXPECT_FLOAT_EQ (down[1].x, down[0].x);
    EXPECT_FLOAT_EQ (down[1].y - down[0].y, 60.0f);
}

TEST_F (TwoBoxes, TheArcLengthTableStepsEvenlyAndAZeroLengthCableHasNone)
{
    place (300.0f);
    ASSERT_TRUE (cable.isTableValid());
    // Positions outside 0 to 1 are clamped to the ends: -0.5 gives the start and 2 gives the end
    // at 234 + 300 = 534.
    EXPECT_EQ (cable.getPointOnPath (-0.5f), own ({ 234.0f, 150.0f }));
    EXPECT_EQ (cable.getPointOnPath (0.0f), own ({ 234.0f, 150.0f }));
    EXPECT_EQ (cable.getPointOnPath (2.0f), own ({ 534.0f, 150.0f }));
    // A level cable is a straight line, so equal arc steps are equal steps in x.
    EXPECT_NEAR (cable.getPointOnPath (0.5f).x, own ({ 384.0f, 0.0f }).x, 0.5f);
    // This is where arc length and curve parameter differ. One step of 31 along the length is 300
    // / 31 = 9.7 pixels, whereas the curve with handles of 150 evaluated at parameter 1/31 would
    // already be 14.1 pixels along.
    EXPECT_NEAR (cable.getPointOnPath (1.0f / 31.0f).x - cable.getPointOnPath (0.0f).x, 300.0f / 31.0f, 0.3f);

    // A cable never placed (no target) has no path: nothing to walk along, no dots, and while
    // its source is active it repaints whole.
    ConnectionComponent unplaced;
    parent.addAndMakeVisible (unplaced);
    unplaced.setSourceNode (&from, 0);
    EXPECT_TRUE (unplaced.getPath().isEmpty());
    EXPECT_FALSE (unplaced.isTableValid());
    EXPECT_EQ (unplaced.getPointOnPath (0.5f), juce::Point<float>());
    from.setActivityPulse (1.0f);
    // Without a target nothing lays this cable out, so it gets a size by hand; with empty bounds
    // the check for a whole repaint would say nothing.
    unplaced.setBounds (0, 0, 10, 10);
    for (int i = 0; i < 10; ++i)
        EXPECT_TRUE (unplaced.tickAnimation (1.0f / 60.0f));
    EXPECT_EQ (unplaced.getRepaintArea(), unplaced.getLocalBounds());
    EXPECT_EQ (unplaced.getFlowDotCount(), 0);
}

TEST_F (TwoBoxes, ZoomScalesWidthsArrowheadAndTheHitTolerance)
{
    // At zoom 2 the base widths of 2 and 4 double to 4 and 8, and hovering adds 2 to both. The
    // mouse leaves again before the cases below, so that they measure the plain cable.
    place (300.0f, Signal::Midi, 2.0f);
    EXPECT_FLOAT_EQ (cable.getInnerWidth(), 4.0f);
    EXPECT_FLOAT_EQ (cable.getOuterWidth(), 8.0f);
    SyntheticMouse (cable).enter (own ({ 384.0f, 150.0f }));
    EXPECT_FLOAT_EQ (cable.getInnerWidth(), 6.0f);
    EXPECT_FLOAT_EQ (cable.getOuterWidth(), 10.0f);
    SyntheticMouse (cable).exit (own ({ 384.0f, 150.0f }));

    const auto midi = LF::getMidiSignalColour();
    struct Case { const char* name; float zoom; float offAxis; bool hits; bool arrowAt10; };
    for (const auto& c : { Case { "zoom 2: 11 units off still hits, arrow 12 long", 2.0f, 11.0f, true, true },
                           Case { "zoom 1: 11 units off misses, arrow 6 long", 1.0f, 11.0f, false, false },
                           Case { "zoom 1: 5 units off hits", 1.0f, 5.0f, true, false } })
    {
        SCOPED_TRACE (c.name);
        place (300.0f, Signal::Midi, c.zoom);
        // At zoom 1 the cable's bounds end 8 units above the line, so the point 11 off has a
        // negative y here. hitTest() is called directly and has to refuse it by itself.
        const auto probe = own ({ 384.0f, 150.0f - c.offAxis });
        EXPECT_EQ (cable.hitTest ((int) probe.x, (int) probe.y), c.hits);
        // 10 pixels back from the tip, 5 off the line: inside an arrowhead 12 long and 16 wide only.
        const auto image = shot (c.name);
        // At zoom 2 the arrowhead's half width 10 pixels behind the tip is 8 x 10 / 12 = 6.7,
        // which takes in the pixel 5 off the line, while the cable's own casing reaches just 4. At
        // zoom 1 the arrowhead ends 6 behind the tip, so the same pixel stays clear.
        EXPECT_EQ (coloursNear (image.getPixelAt (534 - 10, 150 + 5), midi, 40), c.arrowAt10);
    }
    // Far from the curve inside its bounds, the click passes through.
    place (300.0f);
    // In the parent this corner is (228, 157), 6 left of and 7 below the output port, so about 9.2
    // units from the nearest point of the curve.
    const auto corner = cable.getLocalBounds().getBottomLeft() + juce::Point<int> (2, -2);
    EXPECT_FALSE (cable.hitTest (corner.x, corner.y));
}

TEST_F (TwoBoxes, AFullyActiveSourceSendsSixDotsFlowingAtTheSignalsSpeed)
{
    place (300.0f);
    from.setActivityPulse (1.0f);
    tick (600);   // the smoothing settles
    EXPECT_FLOAT_EQ (cable.getSmoothedActivity(), 1.0f);
    EXPECT_EQ (cable.getFlowDotCount(), 6);
    EXPECT_FLOAT_EQ (cable.getFlowDotRadius(), 3.5f);
    cable.setZoom (2.0f);
    EXPECT_FLOAT_EQ (cable.getFlowDotRadius(), 7.0f);
    cable.setZoom (1.0f);

    // A dot reaches 3 pixels off the line, where neither core (2 wide) nor casing (4) does.
    EXPECT_TRUE (cable.tickAnimation (1.0f / 60.0f));
    // The phase can exceed 1, so it is wrapped before it serves as a position along the cable. It
    // is read after the tick, because the repaint areas and the picture below belong to that same
    // frame.
    const auto dot = cable.getPointOnPath (std::fmod (cable.getFlowPhase(), 1.0f)) + cable.getPosition().toFloat();
    EXPECT_TRUE (cable.getRepaintAreas().containsPoint ((dot - cable.getPosition().toFloat()).toInt()));
    EXPECT_FALSE (cable.getRepaintAreas().containsRectangle (cable.getLocalBounds()));   // only the dots repaint
    const auto image = shot ("six dots");
    EXPECT_TRUE (coloursNear (image.getPixelAt ((int) dot.x, (int) dot.y + 2), LF::getMidiSignalColour(), 60));

    struct Case { const char* name; Signal type; float periodSeconds; };
    for (const auto& c : { Case { "MIDI", Signal::Midi, 1.25f }, Case { "audio", Signal::Audio, 2.0f },
                           Case { "control", Signal::Control, 1.0f / 0.3f } })
    {
        SCOPED_TRACE (c.name);
        ConnectionComponent flow;
        parent.addAndMakeVisible (flow);
        flow.setSignalType (c.type);
        flow.setSourceNode (&from, 0);
        flow.setTargetNode (&to, 0);
        // The rounded frame count need not fill half a period at 60 frames a second: MIDI gives
        // 37.5, rounded to 38. The time step is therefore worked out from the count, and 38 steps
        // of 0.625 / 38 seconds add up to exactly half of 1.25. A new cable for each signal starts
        // its phase at 0.
        const int frames = juce::roundToInt (c.periodSeconds * 60.0f * 0.5f);   // half a period
        for (int i = 0; i < frames; ++i)
            flow.tickAnimation (c.periodSeconds * 0.5f / (float) frames);
        EXPECT_NEAR (flow.getFlowPhase(), 0.5f, 1.0e-3f);
        for (int i = 0; i < frames; ++i)
            flow.tickAnimation (c.periodSeconds * 0.5f / (float) frames);
        // After a full period the phase may be just above 0 or just below 1. Adding a half before
        // wrapping brings both close to 0.5, so one tolerance covers them.
        EXPECT_NEAR (std::fmod (flow.getFlowPhase() + 0.5f, 1.0f), 0.5f, 1.0e-3f);   // round once
    }

    // Without activity the dots fade out and the cable stops asking for repaints.
    from.setActivityPulse (0.0f);
    tick (200);
    EXPECT_EQ (cable.getFlowDotCount(), 0);
    EXPECT_FALSE (cable.tickAnimation (1.0f / 60.0f));
}

TEST_F (TwoBoxes, AFrameRepaintsEveryPixelThatChangedAndOnLongCablesLittleElse)
{
    // Every pixel a frame changes lies in the areas it asks for; on a long diagonal the flash's
    // strips and the dots' squares leave most of the cable's box alone.
    struct Case { const char* name; bool diagonal; bool flash; bool mostlyLeftAlone; };
    // The level cable's box is just 17 pixels high, so flash strips or dots fill at least half of
    // it. The diagonal one runs from (234, 150) to (566, 340), where the same strips leave most of
    // a large box untouched.
    for (const auto& c : { Case { "level cable, flash", false, true, false }, Case { "diagonal cable, flash", true, true, true },
                           Case { "diagonal cable, dots", true, false, true }, Case { "level cable, dots", false, false, true } })
    {
        SCOPED_TRACE (c.name);
        place (300.0f);
        if (c.diagonal)
            to.setTopLeftPosition (560, 290);
        cable.updatePosition();
        from.setActivityPulse (c.flash ? 0.0f : 1.0f);
        // Leftovers of the previous round must die down first, or their changes would mix with
        // those of the one frame being measured.
        tick (c.flash ? 200 : 600);   // settled: no flash left, the dots at full count
        tick (1);
        const auto before = snapshotOf (parent);
        // Raised rather than set to a fixed number: the source is shared by the rounds, and a
        // value the cable has already seen would not flash again.
        if (c.flash)
            ++source.counter;
        ASSERT_TRUE (cable.tickAnimation (1.0f / 60.0f));
        const auto after = snapshotOf (parent);
        auto areas = cable.getRepaintAreas();
        // The areas come in the cable's coordinates and the pixels are scanned in the parent's.
        areas.offsetAll (cable.getPosition());
        int changed = 0, outside = 0;
        for (int y = 0; y < parent.getHeight(); ++y)
            for (int x = 0; x < parent.getWidth(); ++x)
                if (before.getPixelAt (x, y) != after.getPixelAt (x, y))
                {
                    ++changed;
                    outside += areas.containsPoint ({ x, y }) ? 0 : 1;
                }
        EXPECT_GT (changed, 0);
        EXPECT_EQ (outside, 0);
        juce::int64 covered = 0;
        for (const auto& r : areas)
            covered += (juce::int64) r.getWidth() * r.getHeight();
        const auto box = (juce::int64) cable.getWidth() * cable.getHeight();
        // Compared for equality, so it binds both ways: the diagonal cases must stay under half of
        // the box and the level ones must not.
        EXPECT_EQ (covered * 2 < box, c.mostlyLeftAlone) << covered << " of " << box;
    }
}

TEST_F (TwoBoxes, ACounterChangeFlashesTheWholeCableAndDecaysPerThirtieth)
{
    place (300.0f);
    EXPECT_FALSE (cable.tickAnimation (1.0f / 60.0f));   // idle: no repaint
    // A jump by 7 gives one flash of ordinary strength. It starts at 1 and already decays within
    // this tick: 0.85 per thirtieth of a second is 0.85 ^ 0.5 = 0.922 for one frame at 60 a
    // second.
    source.counter = 7;
    EXPECT_TRUE (cable.tickAnimation (1.0f / 60.0f));
    EXPECT_NEAR (cable.getFlash(), 0.922f, 1.0e-3f);
    EXPECT_EQ (cable.getRepaintArea(), cable.getLocalBounds());
    EXPECT_GT (cable.getInnerWidth(), 2.0f + 1.8f);   // grown by 2 x flash
    const auto flashing = shot ("flash");
    EXPECT_TRUE (coloursNear (flashing.getPixelAt (384, 150), LF::getMidiSignalColour().brighter (cable.getFlash() * 0.5f), 12));

    // After 56 frames the flash is 0.85 ^ 28 = 0.0106, still above the threshold; after 57 it is
    // 0.85 ^ 28.5 = 0.0097, and the tick answers false.
    tick (55);   // frames 2..56
    EXPECT_GE (cable.getFlash(), 0.01f);
    EXPECT_FALSE (cable.tickAnimation (1.0f / 60.0f));   // the 57th: below 0.01, idle again
    EXPECT_LT (cable.getFlash(), 0.01f);
}

TEST_F (TwoBoxes, ARightPressOrADoubleClickAsksOnceToDelete)
{
    place (300.0f);
    const auto onCurve = own ({ 384.0f, 150.0f });
    struct Case { const char* name; int gesture; int expected; };
    for (const auto& c : { Case { "right press", 0, 1 }, Case { "double-click", 1, 1 }, Case { "left click", 2, 0 } })
    {
        SCOPED_TRACE (c.name);
        CountingListener listener;
        cable.addListener (&listener);
        // Registering the same listener twice must not double the calls, otherwise a right press
        // would count 2 here.
        cable.addListener (&listener);   // once per listener
        SyntheticMouse mouse (cable);
        if (c.gesture == 0)
            mouse.click (onCurve, juce::ModifierKeys::rightButtonModifier);
        else if (c.gesture == 1)
            mouse.doubleClick (onCurve);
        else
            mouse.click (onCurve);
        EXPECT_EQ (listener.requests, c.expected);
        // The listener lives for one round while the cable lives on, so it has to be taken off
        // before it goes out of scope.
        cable.removeListener (&listener);
    }
}

TEST_F (TwoBoxes, TheDragCableIsFaintWithoutArrowGlowOrDotsAndControlCablesAreDashed)
{
    place (300.0f, Signal::Midi, 2.0f);
    // The loose end is given in parent coordinates and takes the place of the target port, so the
    // tip is now at x 274 instead of 534. The pulse and counter set next would make an attached
    // cable animate.
    cable.setDragEndPoint ({ 274.0f, 150.0f });
    EXPECT_TRUE (cable.isInDragMode());
    from.setActivityPulse (1.0f);
    source.counter = 3;
    EXPECT_FALSE (cable.tickAnimation (1.0f / 60.0f));
    EXPECT_EQ (cable.getFlash(), 0.0f);
    EXPECT_EQ (cable.getFlowDotCount(), 0);
    const auto image = shot ("drag cable");
    // The same spot, 10 back and 5 off the line at zoom 2, lies inside the arrowhead of an
    // attached cable.
    EXPECT_FALSE (coloursNear (image.getPixelAt (274 - 10, 150 + 5), LF::getMidiSignalColour(), 40));
    const auto faint = LF::getBackgroundColour().overlaidWith (LF::getMidiSignalColour().withAlpha (0.6f));
    EXPECT_TRUE (coloursNear (image.getPixelAt (254, 150), faint, 12));

    place (300.0f, Signal::Control);
    cable.clearDragEndPoint();
    const auto dashed = shot ("control cable");
    const auto control = LF::getControlSignalColour();
    int lit = 0, gaps = 0;
    // The 240 columns stay clear of both ports and the arrowhead. Dashes of 8 and gaps of 4 would
    // give about 160 lit and 80 empty; the lower limits leave room for blended pixels at the dash
    // ends.
    for (int x = 260; x < 500; ++x)
        (coloursNear (dashed.getPixelAt (x, 150), control, 40) ? lit : gaps) += 1;
    EXPECT_GT (lit, 100);
    EXPECT_GT (gaps, 40);   // 8 on, 4 off
}
} // namespace zarpo
