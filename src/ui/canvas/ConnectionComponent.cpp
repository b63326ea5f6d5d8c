/*
 * Draws one cable between two node boxes, or from a box to a dragged point, and takes clicks near
 * its curve. A change of an end runs through updatePosition, which fits the bounds round the
 * curve, then updatePath, which rebuilds the curve in local coordinates, and computePathLUT, which
 * fills a table of evenly spaced points. tickAnimation advances activity, flash and flow phase and
 * collects the areas to repaint; paint reads the same state. setZoom does not move anything by
 * itself, so updatePosition must follow it. Deletion is only asked of the listeners.
 */
#include "ui/canvas/ConnectionComponent.h"

#include "ui/canvas/NodeComponent.h"
#include "ui/lookandfeel/ZarpoLookAndFeel.h"

#include <cmath>
#include <vector>

// GCC 12 takes juce::ListenerList's iterator bookkeeping for a dangling pointer; it is not one.
#if defined(__GNUC__) && ! defined(__clang__) && __GNUC__ >= 12
 #pragma GCC diagnostic ignored "-Wdangling-pointer"
#endif

namespace zarpo
{
namespace
{
using LF = ZarpoLookAndFeel;
using Signal = CompositionNode::SignalType;

constexpr float bottomPortBand = 20.0f;   // a port this close to its box's bottom edge leaves downward
constexpr float settledActivity = 1.0e-4f;

// Projects p onto the segment and clamps the foot to its ends. For the segment 0, 0 to 10, 0 and p
// at 12, 5, t is 1.2 and becomes 1, so the distance is taken from the end point, about 5.4.
float distanceToSegment (juce::Point<float> p, juce::Line<float> segment) noexcept
{
    const auto a = segment.getStart(), b = segment.getEnd();
    const auto ab = b - a;
    const float lengthSquared = ab.x * ab.x + ab.y * ab.y;
    // A segment without length has no direction and would divide by zero below.
    if (lengthSquared <= 0.0f)
        return p.getDistanceFrom (a);
    const float t = juce::jlimit (0.0f, 1.0f, ((p.x - a.x) * ab.x + (p.y - a.y) * ab.y) / lengthSquared);
    return p.getDistanceFrom (a + ab * t);
}

// Cycles of the whole cable, not pixels: a MIDI dot runs from end to end in 1.25 seconds and an
// audio dot in 2, however long the cable is.
float flowCyclesPerSecond (Signal type) noexcept
{
    switch (type)
    {
        case Signal::Midi:    return 0.8f;
        case Signal::Control: return 0.3f;
        case Signal::Audio:
        default:              return 0.5f;
    }
}

void dashedOutline (juce::Path& dest, const juce::Path& path, float width, float zoom)
{
    // Dash and gap scale with the zoom and keep their proportion to the cable's width: 4 on and 2
    // off at zoom 0.5.
    const float dashes[] { 8.0f * zoom, 4.0f * zoom };
    dest.clear();
    juce::PathStrokeType (width).createDashedStroke (dest, path, dashes, 2, {}, 1.0f);
}
} // namespace

ConnectionComponent::ConnectionComponent()
{
    // The cable takes clicks itself and hitTest narrows them to the curve, so what lies under the
    // empty corners of its bounds still gets its own.
    setInterceptsMouseClicks (true, false);
}

ConnectionComponent::~ConnectionComponent() = default;

void ConnectionComponent::addListener (Listener* listener)
{
    if (listener != nullptr)
        listeners.add (listener);   // a ListenerList adds each pointer once
}

void ConnectionComponent::removeListener (Listener* listener)
{
    listeners.remove (listener);
}

void ConnectionComponent::setSourceNode (NodeComponent* newSource, int outputPort)
{
    source = newSource;
    sourcePort = outputPort;
    updatePosition();
}

// Also ends a drag, since the target replaces the loose end. With a null target findEnds fails and
// the last curve stays where it was.
void ConnectionComponent::setTargetNode (NodeComponent* newTarget, int inputPort)
{
    target = newTarget;
    targetPort = inputPort;
    dragMode = false;
    updatePosition();
}

// The point is in the parent's coordinates. While dragMode is on it is used as the end even if a
// target is set.
void ConnectionComponent::setDragEndPoint (juce::Point<float> parentPoint)
{
    dragMode = true;
    dragEndPoint = parentPoint;
    updatePosition();
}

void ConnectionComponent::clearDragEndPoint()
{
    dragMode = false;
    updatePosition();
}

void ConnectionComponent::setZoom (float newZoom) noexcept
{
    // Only the outlines are marked stale here; bounds and curve take the new zoom at the next
    // updatePosition, which compares it with the placed one.
    if (newZoom != zoom)
    {
        zoom = newZoom;
        dashCacheDirty = true;
    }
}

//==============================================================================
bool ConnectionComponent::findEnds (juce::Point<float>& start, juce::Point<float>& end, bool& startAtBottom, bool& endAtBottom) const
{
    // A drag needs only the source, a finished cable both boxes. On false the output values are
    // not filled in and callers must not use them.
    if (source == nullptr || (target == nullptr && ! dragMode))
        return false;

    // Points are mapped through the boxes' zoom transforms into the canvas's coordinates.
    auto* parent = getParentComponent() != nullptr ? getParentComponent() : source->getParentComponent();
    // Without a parent there is no common space to map into, so only the box's own position is
    // added.
    const auto toParent = [parent] (const NodeComponent& box, juce::Point<float> p) {
        return parent != nullptr ? parent->getLocalPoint (&box, p) : p + box.getPosition().toFloat();
    };

    const auto out = source->getOutputPortPosition (sourcePort);
    start = toParent (*source, out);
    // In a box 100 high a port at y 85 leaves downward and one at 80 sideways.
    startAtBottom = out.y > (float) source->getHeight() - bottomPortBand;
    if (dragMode)
    {
        end = dragEndPoint;
        endAtBottom = false;
        return true;
    }
    const auto in = target->getInputPortPosition (targetPort);
    end = toParent (*target, in);
    endAtBottom = in.y > (float) target->getHeight() - bottomPortBand;
    return true;
}

// The control points lie straight out from each port, so the curve leaves and enters at a right
// angle to the box's edge. From 0, 0 to 200, 50 with side ports, u is 100 and the points are 100,
// 0 and 100, 50. The minimum of 50 or 60 keeps short cables curved and lets a cable to a box
// further left swing out before it turns back.
juce::Path ConnectionComponent::createBezierPath (juce::Point<float> s, juce::Point<float> e, bool startAtBottom, bool endAtBottom)
{
    const float v = std::max (60.0f, std::abs (e.y - s.y) * 0.4f);
    const float u = std::max (50.0f, std::abs (e.x - s.x) * 0.5f);
    const auto first = startAtBottom ? juce::Point<float> (s.x, s.y + v) : juce::Point<float> (s.x + u, s.y);
    const auto second = endAtBottom ? juce::Point<float> (e.x, e.y + v) : juce::Point<float> (e.x - u, e.y);
    juce::Path p;
    p.startNewSubPath (s);
    p.cubicTo (first, second, e);
    return p;
}

void ConnectionComponent::updatePosition()
{
    juce::Point<float> s, e;
    bool sb = false, eb = false;
    // With an end missing, the bounds and curve of the last placement stay.
    if (! findEnds (s, e, sb, eb))
        return;
    // dragMode is compared although it need not move an end: a dragged cable is painted
    // differently, so a switch still has to reach the repaint.
    if (placed.valid && ! path.isEmpty() && s == placed.start && e == placed.end && sb == placed.startAtBottom
        && eb == placed.endAtBottom && zoom == placed.zoom && dragMode == placed.dragMode)
        return;

    // A pan moves both ends by the same whole pixels: the curve keeps its shape, so when the
    // bounds move by just that much the path in the cable's own coordinates stays as it is.
    const auto delta = s - placed.start;
    // The bounds are whole pixels, so a shift by a fraction would move the curve within them and
    // needs a new path. The comparisons are exact on purpose: a rounding difference merely costs a
    // rebuild.
    const bool translated = placed.valid && ! path.isEmpty() && sb == placed.startAtBottom && eb == placed.endAtBottom
                         && zoom == placed.zoom && e - placed.end == delta
                         && delta.x == std::round (delta.x) && delta.y == std::round (delta.y);
    const auto box = translated ? placed.curveBox + delta : createBezierPath (s, e, sb, eb).getBounds();

    // At zoom 1 this leaves 8 pixels on each side, room for the arrowhead and half of the widest
    // stroke, which the bounds would otherwise clip.
    const float m = 6.0f * zoom + 2.0f;
    const float left = box.getX() - m, top = box.getY() - m;
    const juce::Rectangle<int> bounds ((int) left, (int) top, (int) (box.getRight() + m - left) + 1, (int) (box.getBottom() + m - top) + 1);
    // The casts cut towards zero, so a pan across the parent's origin can move the bounds by less
    // than the curve: a left edge of 2.5 gives 2, and after 5 pixels to the left -2.5 gives -2, a
    // move of 4. The old path would then sit one pixel off and is rebuilt.
    const bool keepsPath = translated && bounds.getWidth() == getWidth() && bounds.getHeight() == getHeight()
                        && (bounds.getPosition() - getPosition()).toFloat() == delta;
    // The bounds must be set before updatePath, which subtracts the new position from the ends.
    setBounds (bounds);
    placed = { true, s, e, sb, eb, zoom, box, dragMode };
    if (! keepsPath)
        updatePath();
    repaint();
}

void ConnectionComponent::updatePath()
{
    juce::Point<float> s, e;
    bool sb = false, eb = false;
    if (! findEnds (s, e, sb, eb))
        return;
    const auto origin = getPosition().toFloat();
    pathStart = s - origin;
    pathEnd = e - origin;
    path = createBezierPath (pathStart, pathEnd, sb, eb);
    computePathLUT();
    dashCacheDirty = true;
    // The version goes into the digest in paint; without it a new curve in bounds of the same size
    // would be shown with the old picture.
    ++pathVersion;
}

// Walks the flattened curve and stores points at equal distances along it, so the flow dots keep
// an even speed and spacing where the curve's own parameter would bunch them.
void ConnectionComponent::computePathLUT()
{
    tableValid = false;
    if (path.isEmpty())
        return;

    struct Segment { juce::Point<float> a, b; float length, runningTotal; };
    std::vector<Segment> segments;
    float total = 0.0f;
    for (juce::PathFlatteningIterator it (path, {}, 0.5f); it.next();)
    {
        const juce::Point<float> a (it.x1, it.y1), b (it.x2, it.y2);
        const float length = a.getDistanceFrom (b);
        // Segments without length are left out because the table loop divides by the length.
        if (length <= 0.0f)
            continue;
        total += length;
        segments.push_back ({ a, b, length, total });
    }
    // The table stays invalid for a curve without length: no dots are then counted, and a tick
    // that needs painting covers the whole cable.
    if (! (total > 0.0f) || segments.empty())
        return;

    size_t k = 0;
    for (int j = 0; j < tableSize; ++j)
    {
        // The wanted distance only grows with j, so k never has to go back and one pass over the
        // segments is enough.
        const float d = (float) j / (float) (tableSize - 1) * total;
        while (k + 1 < segments.size() && segments[k].runningTotal < d)
            ++k;
        const auto& seg = segments[k];
        // With segments of 30 and 10, a distance of 35 falls in the second one, which begins at 40
        // - 10 = 30, so t is 0.5.
        const float t = juce::jlimit (0.0f, 1.0f, (d - (seg.runningTotal - seg.length)) / seg.length);
        table[(size_t) j] = seg.a + (seg.b - seg.a) * t;
    }
    tableValid = true;
}

juce::Point<float> ConnectionComponent::getPointOnPath (float f) const noexcept
{
    if (! tableValid)
        return {};
    if (f < 0.0f)
        return table.front();
    if (f > 1.0f)
        return table.back();
    // The fraction becomes a place in the table: 7.25 is a quarter of the way from point 7 to
    // point 8. At f = 1 both indices are the last point, so nothing past the end is read.
    const float g = f * (float) (tableSize - 1);
    const int i = juce::jlimit (0, tableSize - 1, (int) g);
    const int j = std::min (i + 1, tableSize - 1);
    return table[(size_t) i] + (table[(size_t) j] - table[(size_t) i]) * (g - (float) i);
}

//==============================================================================
bool ConnectionComponent::tickAnimation (float dt) noexcept
{
    if (source == nullptr || source->getNode() == nullptr || dragMode)
        return false;

    // The step shrinks with the distance, so in floating point the value would stall a hair short
    // of a steady pulse (and a full one would never show its sixth dot): it lands once close.
    const float pulse = source->getActivityPulse();
    // The power makes the approach independent of the tick rate: a tick of 1/30 second closes 10
    // percent of the gap and one of 1/15 second 19 percent, the same as two short ones.
    smoothedActivity += (pulse - smoothedActivity) * (1.0f - std::pow (0.9f, dt * 30.0f));
    if (std::abs (pulse - smoothedActivity) < settledActivity)
        smoothedActivity = pulse;

    const int counter = source->getNode()->getActivityCounter();
    // Any difference starts a flash, so a counter that restarts lower also counts. Several events
    // between two ticks give one flash.
    if (counter != lastActivityCounter)
    {
        flash = 1.0f;
        lastActivityCounter = counter;
    }
    // The decay already applies in the tick that starts the flash: at 30 ticks a second the first
    // value is 0.85, and after 29 ticks, just under a second, it is below the 0.01 that counts as
    // flashing.
    flash *= std::pow (0.85f, dt * 30.0f);

    flowPhase = std::fmod (flowPhase + flowCyclesPerSecond (signalType) * dt, 1.0f);

    const bool flashing = flash > 0.01f, active = smoothedActivity > 0.01f;
    repaintAreas.clear();
    if (! flashing && ! active)
    {
        // Forgets the old dots, so that the next ones to appear are not paired with places from
        // before the rest.
        lastDotCount = 0;
        return false;
    }
    if (! tableValid)
        repaintAreas.addWithoutMerging (getLocalBounds());
    else if (flashing)
        addFlashAreas();
    // The strips of a flash cover the dots, old places and new.
    addDotAreas (getFlowDotCount(), ! flashing);
    // Has to come last, since it clips and measures what the calls above have collected.
    wholeWhenMostlyCovered();
    return true;
}

void ConnectionComponent::addFlashAreas()
{
    // At full flash the glow is 4 + 5 units wide, the casing 8; the arrowhead reaches 6 back and
    // a dot's halo 6.3 off the curve; 2 pixels spare for antialiasing and the curve's bulge
    // between table points.
    const int margin = (int) std::ceil (6.5f * zoom + 2.0f);
    // A strip per stretch of curve about as long as the strips are wide: on a long or steep
    // cable they follow the curve closely and leave the empty corners of its box alone.
    float length = 0.0f;
    for (size_t j = 1; j < table.size(); ++j)
        length += table[j - 1].getDistanceFrom (table[j]);
    // The strip count follows the length of the curve within fixed limits, so a very long cable
    // does not flood the window with areas.
    const int strips = juce::jlimit (minFlashStrips, maxFlashStrips, (int) std::ceil (length / (float) flashStripLength));
    for (int s = 0; s < strips; ++s)
    {
        // Each strip starts on the table point where the one before it ended, so no stretch is
        // left out when the division is uneven: 10 intervals in 3 strips give 0 to 3, 3 to 6 and 6
        // to 10.
        const int from = s * (tableSize - 1) / strips, to = (s + 1) * (tableSize - 1) / strips;
        const auto box = juce::Rectangle<float>::findAreaContainingPoints (table.data() + from, to - from + 1);
        repaintAreas.addWithoutMerging (box.getSmallestIntegerContainer().expanded (margin).getIntersection (getLocalBounds()));
    }
}

void ConnectionComponent::addDotAreas (int count, bool addAreas)
{
    const float r = getFlowDotRadius();
    // The side of 4 r exceeds the halo's 3.6 r, and 2 more pixels allow for antialiasing.
    const auto square = [&] (juce::Point<float> p) { return juce::Rectangle<float> (4.0f * r, 4.0f * r).withCentre (p).getSmallestIntegerContainer().expanded (2); };
    // With a changed count the old dots have no partners among the new ones, so all their places
    // are repainted here.
    if (addAreas && lastDotCount != count)
        for (int k = 0; k < lastDotCount; ++k)
            repaintAreas.addWithoutMerging (square (lastDots[(size_t) k]));
    for (int k = 0; k < count; ++k)
    {
        // Must stay the same formula as in paintCable, or the dots would be painted outside the
        // areas collected for them.
        const auto p = getPointOnPath (std::fmod ((float) k / (float) count + flowPhase, 1.0f));
        if (addAreas)
        {
            // A dot wrapping round from the end to the start leaves two squares, not the span.
            const auto now = square (p), before = square (lastDots[(size_t) k]);
            if (lastDotCount == count && now.intersects (before))
                repaintAreas.addWithoutMerging (now.getUnion (before));
            else
            {
                repaintAreas.addWithoutMerging (now);
                if (lastDotCount == count)
                    repaintAreas.addWithoutMerging (before);
            }
        }
        // Stored even when no areas are added, so the first tick after a flash knows which dots to
        // erase.
        lastDots[(size_t) k] = p;
    }
    lastDotCount = count;
}

void ConnectionComponent::wholeWhenMostlyCovered()
{
    // Each area costs the window a clip rectangle for every paint under it: only worth it when
    // they leave out more than half of the cable.
    const auto whole = getLocalBounds();
    // Clipped first, so that parts outside the cable do not count as covered.
    repaintAreas.clipTo (whole);
    juce::int64 covered = 0;
    for (const auto& r : repaintAreas)
        covered += (juce::int64) r.getWidth() * r.getHeight();
    // Overlapping areas are counted twice, which tips the choice towards the whole. For a cable of
    // 400 x 200, areas adding up to 40000 pixels, half of its 80000, are already replaced.
    if (repaintAreas.getNumRectangles() > maxAreas || covered * 2 >= (juce::int64) whole.getWidth() * whole.getHeight())
    {
        repaintAreas.clear();
        repaintAreas.add (whole);
    }
}

//==============================================================================
juce::Colour ConnectionComponent::cableColour() const
{
    switch (signalType)
    {
        case Signal::Audio:   return LF::getAudioSignalColour();
        case Signal::Control: return LF::getControlSignalColour();
        case Signal::Midi:
        default:              return LF::getMidiSignalColour();
    }
}

int ConnectionComponent::getFlowDotCount() const noexcept
{
    if (! tableValid || ! (smoothedActivity > 0.01f) || dragMode)
        return 0;
    // Activity 0.02 gives 2 dots, 0.3 gives 3 and only a full 1 gives 6, which is why
    // tickAnimation lands exactly on the pulse.
    return (int) (4.0f * smoothedActivity) + 2;
}

float ConnectionComponent::getInnerWidth() const noexcept
{
    // A full flash at zoom 1 widens the core from 2 to 4 and, in getOuterWidth, the casing from 4
    // to 7, so the rim beside the core grows too. Both drop back to the plain width once the flash
    // counts as over, which lets paint reuse its outlines.
    const float w = (hovered || dragMode ? 3.0f : 2.0f) * zoom;
    return flash > 0.01f ? w + 2.0f * flash * zoom : w;
}

float ConnectionComponent::getOuterWidth() const noexcept
{
    const float w = (hovered || dragMode ? 5.0f : 4.0f) * zoom;
    return flash > 0.01f ? w + 3.0f * flash * zoom : w;
}

void ConnectionComponent::paint (juce::Graphics& g)
{
    if (path.isEmpty())
        return;

    // A short cable at rest is copied from its picture: filling its outlines costs more than
    // blending its few pixels.
    const bool resting = ! dragMode && ! (flash > 0.01f) && getFlowDotCount() == 0;
    if (resting && getWidth() * getHeight() <= maxPictureArea && BoxPicture::suits (g))
    {
        BoxPicture::Digest d;
        // The digest has to name everything paintCable reads for a cable at rest: the target
        // decides on the arrowhead, hovering on width and brightness. A new influence on that look
        // must be added here, or the old picture would stay on screen.
        d.add (pathVersion).add (getWidth()).add (getHeight()).add (zoom).add (hovered).add (signalType).add (target != nullptr);
        d.add (cableColour()).add (LF::getBackgroundColour());
        picture.draw (g, getLocalBounds(), d.get(), [this] (juce::Graphics& p) { paintCable (p); });
        return;
    }
    // A moving, dragged or large cable keeps no picture, and its next rest starts with a fresh
    // one.
    picture.reset();
    paintCable (g);
}

void ConnectionComponent::paintCable (juce::Graphics& g)
{

    auto c = cableColour();
    if (dragMode)
        c = c.withAlpha (0.6f);
    else if (hovered)
        c = c.brighter (0.4f);
    const bool flashing = flash > 0.01f;
    if (flashing)
        c = c.brighter (flash * 0.5f);
    const float w1 = getInnerWidth(), w2 = getOuterWidth();

    // The casing and the core are outlined once per curve and width; a paint only fills them.
    const bool dashed = signalType == Signal::Control;
    const float pixelScale = g.getInternalContext().getPhysicalPixelScaleFactor();
    // A flash changes both widths as it fades, so the outlines are rebuilt until it ends; moving
    // dots alone leave them as they are. The pixel scale counts because it sets how finely the
    // curve is outlined.
    if (dashCacheDirty || w2 != cachedOuterWidth || w1 != cachedInnerWidth || dashed != cachedDashed || pixelScale != cachedPixelScale)
    {
        if (dashed)
        {
            dashedOutline (dashedOuter, path, w2, zoom);
            dashedOutline (dashedInner, path, w1, zoom);
        }
        else
        {
            dashedOuter.clear();
            dashedInner.clear();
            juce::PathStrokeType (w2).createStrokedPath (dashedOuter, path, {}, pixelScale);
            juce::PathStrokeType (w1).createStrokedPath (dashedInner, path, {}, pixelScale);
        }
        cachedOuterWidth = w2;
        cachedInnerWidth = w1;
        cachedDashed = dashed;
        cachedPixelScale = pixelScale;
        dashCacheDirty = false;
    }

    if (flashing && ! dragMode)
    {
        g.setColour (c.withAlpha (flash * 0.3f));
        // The glow narrows and fades together: at zoom 1 without hovering it is 8 wide at full
        // flash and 3.5 at half. It is painted first, so the casing covers its middle.
        const float glowWidth = (4.0f * zoom + w1) * flash;
        if (dashed)
        {
            juce::Path glow;
            dashedOutline (glow, path, glowWidth, zoom);
            g.fillPath (glow);
        }
        else
        {
            g.strokePath (path, juce::PathStrokeType (glowWidth));
        }
    }

    // The casing in the background colour goes under the core and leaves a gap where this cable
    // passes over another.
    g.setColour (LF::getBackgroundColour());
    g.fillPath (dashedOuter);
    g.setColour (c);
    g.fillPath (dashedInner);

    if (! dragMode && target != nullptr)
    {
        const float size = 6.0f * zoom;
        juce::Path arrow;
        // The tip sits on the origin and points right, so the rotation turns the arrow about its
        // tip and the translation puts that tip on the end of the curve.
        arrow.addTriangle (-size, -0.67f * size, 0.0f, 0.0f, -size, 0.67f * size);
        // The direction is that of the straight line between the ends: an end 100 to the right and
        // 100 down gives 45 degrees.
        const float angle = std::atan2 (pathEnd.y - pathStart.y, pathEnd.x - pathStart.x);
        g.fillPath (arrow, juce::AffineTransform::rotation (angle).translated (pathEnd));
    }

    if (const int n = getFlowDotCount(); n > 0)
    {
        const float r = getFlowDotRadius();
        // The dots fade in with the activity and reach an alpha of 0.8 at full activity; the halo
        // below each has 30 percent of that.
        const float q = juce::jlimit (0.0f, 1.0f, smoothedActivity * 0.8f);
        for (int k = 0; k < n; ++k)
        {
            const auto p = getPointOnPath (std::fmod ((float) k / (float) n + flowPhase, 1.0f));
            g.setColour (c.withAlpha (q * 0.3f));
            g.fillEllipse (juce::Rectangle<float> (3.6f * r, 3.6f * r).withCentre (p));
            g.setColour (c.withAlpha (q));
            g.fillEllipse (juce::Rectangle<float> (2.0f * r, 2.0f * r).withCentre (p));
        }
    }
}

//==============================================================================
bool ConnectionComponent::hitTest (int x, int y)
{
    if (path.isEmpty())
        return false;
    // The reach scales with the zoom. It also serves as the flattening tolerance, so a test walks
    // few segments, and the first one near enough ends it.
    const float tolerance = 6.0f * zoom;
    const juce::Point<float> p ((float) x, (float) y);
    for (juce::PathFlatteningIterator it (path, {}, tolerance); it.next();)
        if (distanceToSegment (p, { it.x1, it.y1, it.x2, it.y2 }) < tolerance)
            return true;
    return false;
}

void ConnectionComponent::sendDeleteRequest()
{
    listeners.call ([this] (Listener& l) { l.connectionDeleteRequested (this); });
}

void ConnectionComponent::mouseEnter (const juce::MouseEvent&)
{
    // hitTest limits the component to the curve, so hovering begins near the cable and not at the
    // edge of its bounds. The flag changes width and brightness, which the repaint shows.
    hovered = true;
    repaint();
}

void ConnectionComponent::mouseExit (const juce::MouseEvent&)
{
    hovered = false;
    repaint();
}

void ConnectionComponent::mouseDown (const juce::MouseEvent& e)
{
    // A right press asks at once, without waiting for the release; a left press does nothing until
    // it becomes a double-click.
    if (e.mods.isRightButtonDown())
        sendDeleteRequest();
}

void ConnectionComponent::mouseDoubleClick (const juce::MouseEvent& e)
{
    // The second press of a right double-click has asked already.
    if (! e.mods.isRightButtonDown())
        sendDeleteRequest();
}
} // namespace zarpo
