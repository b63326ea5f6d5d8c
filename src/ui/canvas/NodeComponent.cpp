/*
 * Draws one node of the graph as a box and turns mouse and screen reader input on it into listener
 * calls; it edits no connection itself. A press decides what the following drag means, a cable or
 * a move, and mouseDrag and mouseUp follow the flags it set. Painting has two layers: paintBox
 * draws the still look, which can be kept as a picture under the key from lookDigest, and
 * paintOverlay draws the pulse and the moving content on top. During animationTick the repaint
 * helpers only gather what changed, and one repaint follows at the end. Mouse points, ports and
 * paint areas are in the box's own unscaled coordinates, while its position is in the parent's.
 */
#include "ui/canvas/NodeComponent.h"

#include "composition/Pattern.h"
#include "ui/canvas/NodeCanvas.h"
#include "ui/lookandfeel/ZarpoLookAndFeel.h"

#include <cmath>

// GCC 12 takes juce::ListenerList's iterator bookkeeping for a dangling pointer; it is not one.
#if defined(__GNUC__) && ! defined(__clang__) && __GNUC__ >= 12
 #pragma GCC diagnostic ignored "-Wdangling-pointer"
#endif

namespace zarpo
{
namespace
{
using LF = ZarpoLookAndFeel;

// Adds a plain "s" for every count but 1: 1 gives "1 output", 2 gives "2 outputs". It suits only
// words with a regular plural.
juce::String pluralised (int count, const char* word)
{
    return juce::String (count) + " " + word + (count == 1 ? "" : "s");
}

/** The box as a screen reader sees it: a button that selects or opens its node. */
class NodeAccessibilityHandler : public juce::AccessibilityHandler
{
public:
    // Both actions capture the box by reference and call back into it, so the handler must not
    // outlive the box. JUCE keeps the handler inside the component that created it, which ensures
    // this.
    explicit NodeAccessibilityHandler (NodeComponent& boxToDescribe)
        : juce::AccessibilityHandler (boxToDescribe, juce::AccessibilityRole::button,
                                      juce::AccessibilityActions()
                                          .addAction (juce::AccessibilityActionType::press,
                                                      [&boxToDescribe] { boxToDescribe.performAccessibilityPress(); })
                                          .addAction (juce::AccessibilityActionType::showMenu,
                                                      [&boxToDescribe] { boxToDescribe.performAccessibilityShowMenu(); })),
          box (boxToDescribe)
    {
    }

    // Read from the node at each request, so a renamed node is announced under its new name. An
    // empty display name falls back to the node's own name.
    juce::String getTitle() const override
    {
        auto* n = box.getNode();
        if (n == nullptr)
            return "Node";
        return n->displayName.isNotEmpty() ? n->displayName : n->name;
    }

    // The node's own name, then the port counts, outputs first; a count of zero is left out. A
    // node named Delay with one output and two inputs reads "Delay, 1 output, 2 inputs".
    juce::String getDescription() const override
    {
        auto* n = box.getNode();
        if (n == nullptr)
            return {};
        auto text = n->name;
        if (const auto outs = (int) n->getOutputs().size(); outs > 0)
            text << ", " << pluralised (outs, "output");
        if (const auto ins = (int) n->getInputs().size(); ins > 0)
            text << ", " << pluralised (ins, "input");
        return text;
    }

    // Selection comes from the box itself, so the state a screen reader hears matches the outline
    // that is drawn.
    juce::AccessibleState getCurrentState() const override
    {
        auto state = juce::AccessibilityHandler::getCurrentState().withFocusable().withSelectable();
        return box.isSelected() ? state.withSelected() : state;
    }

private:
    NodeComponent& box;
};
} // namespace

// The node may be null; the box then keeps its default place and has no title. The node's position
// is cut to whole pixels here and taken without pan or zoom; the canvas places the box for its
// view.
NodeComponent::NodeComponent (CompositionNode* nodeToShow) : node (nodeToShow)
{
    setSize (140, 100);
    if (node != nullptr)
    {
        setTopLeftPosition ((int) node->posX, (int) node->posY);
        setTitle (node->displayName.isNotEmpty() ? node->displayName : node->name);
        setDescription (node->name);
    }
}

NodeComponent::~NodeComponent()
{
    listeners.clear();
}

//==============================================================================
void NodeComponent::addListener (Listener* listener)
{
    if (listener != nullptr)
        listeners.add (listener);   // a ListenerList adds each pointer once
}

void NodeComponent::removeListener (Listener* listener)
{
    listeners.remove (listener);
}

// Only a change to selected is reported; deselecting just repaints. The flag is set before the
// listeners run, so a listener that calls setSelected (true) again returns at the first test
// instead of recursing.
void NodeComponent::setSelected (bool shouldBeSelected)
{
    if (shouldBeSelected == selected)
        return;
    selected = shouldBeSelected;
    repaint();
    if (selected)
        listeners.call ([this] (Listener& l) { l.nodeComponentSelected (this); });
}

// The box keeps its unscaled size and is magnified by a transform alone, so the layout and hit
// tests need not know the zoom. The call to moved() rebuilds that transform at once.
void NodeComponent::setContentScale (float scale)
{
    contentScale = scale;
    moved();
}

// JUCE calls this after each change of position. The scale pivots on the top-left corner in parent
// coordinates, so the transform must be rebuilt on every move or the box would drift from its
// place. At scale 2, a 140 x 100 box at (300, 200) covers 280 x 200 starting at that same point.
void NodeComponent::moved()
{
    setTransform (contentScale == 1.0f ? juce::AffineTransform()
                                       : juce::AffineTransform::scale (contentScale, contentScale, (float) getX(), (float) getY()));
}

void NodeComponent::setHighlightInputPorts (bool shouldHighlight)
{
    if (shouldHighlight == inputPortsHighlighted)
        return;
    inputPortsHighlighted = shouldHighlight;
    // paintPorts marks the hovered port even when the highlight is off, so the hover must be
    // dropped here or the halo would stay after the drag.
    if (! shouldHighlight)
        hoveredInputPort = -1;
    repaint();
}

void NodeComponent::setHoveredInputPort (int port)
{
    if (port == hoveredInputPort)
        return;
    hoveredInputPort = port;
    repaint();
}

// Selecting an unselected box already reports it once, and the call below reports it again. The
// second call is what makes a press on an already selected box heard, so listeners must accept the
// same selection twice.
void NodeComponent::performAccessibilityPress()
{
    setSelected (true);
    listeners.call ([this] (Listener& l) { l.nodeComponentSelected (this); });
}

void NodeComponent::performAccessibilityShowMenu()
{
    setSelected (true);
    listeners.call ([this] (Listener& l) { l.nodeComponentDoubleClicked (this); });
}

//==============================================================================
juce::Point<float> NodeComponent::portPosition (float x, float height, int count, int index)
{
    if (count <= 1)
        return { x, height * 0.5f };
    return { x, height / (float) (count + 1) * (float) (index + 1) };
}

juce::Point<float> NodeComponent::getInputPortPosition (int port) const
{
    return portPosition (6.0f, (float) getHeight(), getNumInputPorts(), port);
}

juce::Point<float> NodeComponent::getOutputPortPosition (int port) const
{
    return portPosition ((float) getWidth() - 6.0f, (float) getHeight(), getNumOutputPorts(), port);
}

// The point is in the box's coordinates. Where the circles of neighbouring ports overlap, the
// lowest index wins. The port is written only on a hit, so callers set it to -1 beforehand to tell
// a miss.
bool NodeComponent::isPointOnOutputPort (juce::Point<float> point, int* port) const
{
    for (int i = 0; i < getNumOutputPorts(); ++i)
        if (point.getDistanceFrom (getOutputPortPosition (i)) <= portHitRadius)
        {
            if (port != nullptr)
                *port = i;
            return true;
        }
    return false;
}

bool NodeComponent::isPointOnInputPort (juce::Point<float> point) const
{
    for (int i = 0; i < getNumInputPorts(); ++i)
        if (point.getDistanceFrom (getInputPortPosition (i)) <= portHitRadius)
            return true;
    return false;
}

// Unlike the hit tests this has no radius: any point gets a port, however far away. A tie goes to
// the lower index. With one port or none the answer is 0, so a caller that needs a real port must
// check the count itself.
int NodeComponent::findNearestInputPort (juce::Point<float> point) const
{
    const int n = getNumInputPorts();
    if (n < 2)
        return 0;
    int best = 0;
    float bestDistance = point.getDistanceFrom (getInputPortPosition (0));
    for (int i = 1; i < n; ++i)
        if (const auto d = point.getDistanceFrom (getInputPortPosition (i)); d < bestDistance)
            best = i, bestDistance = d;
    return best;
}

int NodeComponent::findNearestOutputPort (juce::Point<float> point) const
{
    const int n = getNumOutputPorts();
    if (n < 2)
        return 0;
    int best = 0;
    float bestDistance = point.getDistanceFrom (getOutputPortPosition (0));
    for (int i = 1; i < n; ++i)
        if (const auto d = point.getDistanceFrom (getOutputPortPosition (i)); d < bestDistance)
            best = i, bestDistance = d;
    return best;
}

juce::Colour NodeComponent::signalTypeToColour (CompositionNode::SignalType type)
{
    switch (type)
    {
        case CompositionNode::SignalType::Midi:    return LF::getMidiSignalColour();
        case CompositionNode::SignalType::Audio:   return LF::getAudioSignalColour();
        case CompositionNode::SignalType::Control: return LF::getControlSignalColour();
    }
    // Reached only by a value outside the three cases; the switch has no default, so a compiler
    // can warn when a new signal type is left out.
    return LF::getConnectionColour();
}

juce::Colour NodeComponent::getNodeColour() const
{
    return node != nullptr ? LF::getNodeColour ((int) node->getType()) : LF::getSurfaceColour();
}

// The port index is ignored: here all inputs of a node share the colour of its one input signal
// type.
juce::Colour NodeComponent::getInputPortRingColour (int) const
{
    return node != nullptr ? signalTypeToColour (node->getInputSignalType()) : LF::getConnectionColour();
}

juce::Colour NodeComponent::getOutputPortRingColour (int) const
{
    return node != nullptr ? signalTypeToColour (node->getOutputSignalType()) : LF::getConnectionColour();
}

juce::String NodeComponent::getShownName() const
{
    if (node == nullptr)
        return {};
    return node->displayName.isNotEmpty() ? node->displayName : node->name;
}

juce::String NodeComponent::getTooltip()
{
    return getShownName();
}

void NodeComponent::drawCentredWhole (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area)
{
    // The area is widened about its centre when the text is wider, since drawText would otherwise
    // leave out characters that do not fit. Text 30 wide in an area of 16 gets 32, the extra 2
    // being slack for rounding, and so may reach past the area on both sides.
    const auto width = std::max (area.getWidth(), g.getCurrentFont().getStringWidthFloat (text) + 2.0f);
    g.drawText (text, area.withSizeKeepingCentre (width, area.getHeight()), juce::Justification::centred, false);
}

NodeCanvas* NodeComponent::findCanvas() const
{
    return findParentComponentOfClass<NodeCanvas>();
}

//==============================================================================
void NodeComponent::mouseEnter (const juce::MouseEvent&)
{
    if (! mouseOver)
    {
        mouseOver = true;
        repaint();
    }
}

// Inputs are tested first and an output only when no input was hit, so at most one port is marked;
// -1 means none. The repaint waits for a change of port, because this runs for every small mouse
// movement.
void NodeComponent::mouseMove (const juce::MouseEvent& e)
{
    const auto p = e.position;
    int in = -1, out = -1;
    for (int i = 0; i < getNumInputPorts() && in < 0; ++i)
        if (p.getDistanceFrom (getInputPortPosition (i)) <= portHitRadius)
            in = i;
    if (in < 0)
        isPointOnOutputPort (p, &out);

    if (in != inputPortUnderMouse || out != outputPortUnderMouse)
    {
        inputPortUnderMouse = in;
        outputPortUnderMouse = out;
        repaint();
    }
}

void NodeComponent::mouseExit (const juce::MouseEvent&)
{
    if (mouseOver || inputPortUnderMouse >= 0 || outputPortUnderMouse >= 0)
    {
        mouseOver = false;
        inputPortUnderMouse = outputPortUnderMouse = -1;
        repaint();
    }
}

// The tests run from the most specific target to the least: right button, output port, input port,
// then the body. Each left-press branch sets both moving and draggingCable, so nothing left from
// an earlier press can steer the next drag.
void NodeComponent::mouseDown (const juce::MouseEvent& e)
{
    if (e.mods.isRightButtonDown())
    {
        // A box that is already selected is left as it is, so the selection is not reported again
        // before the menu request.
        if (! selected)
            setSelected (true);
        listeners.call ([this] (Listener& l) { l.nodeComponentContextMenuRequested (this); });
        return;
    }
    if (! e.mods.isLeftButtonDown())
        return;

    int port = -1;
    if (isPointOnOutputPort (e.position, &port))
    {
        draggingCable = true;
        moving = false;
        listeners.call ([this, port] (Listener& l) { l.nodeComponentStartedConnection (this, port); });
        return;
    }
    if (isPointOnInputPort (e.position))
    {
        // A press on an input port selects the box but starts nothing; with both flags off,
        // mouseDrag and mouseUp do nothing further for it.
        moving = draggingCable = false;
        if (! selected)
            setSelected (true);
        return;
    }

    moving = true;
    draggingCable = false;
    // Each later step of the drag is measured from this position, not from the previous step, so
    // rounding errors do not add up.
    dragStartPosition = getPosition();
    auto* canvas = findCanvas();
    if (canvas != nullptr && e.mods.isCommandDown())
    {
        // With the command key the canvas toggles the box's membership in the selection. Without
        // it, a box that is already selected is left alone, so pressing one box of a group keeps
        // the group together for the drag.
        if (canvas->isNodeSelected (this))
            canvas->removeFromSelection (this);
        else
            canvas->addToSelection (this);
    }
    else if (! selected)
    {
        setSelected (true);
    }

    if (e.getNumberOfClicks() == 2)
        listeners.call ([this] (Listener& l) { l.nodeComponentDoubleClicked (this); });
}

void NodeComponent::mouseDrag (const juce::MouseEvent& e)
{
    if (draggingCable)
    {
        // The listener gets the point in the parent's coordinates; getLocalPoint takes the box's
        // position and zoom transform into account. A box without a parent passes its own
        // coordinates on.
        const auto p = getParentComponent() != nullptr ? getParentComponent()->getLocalPoint (this, e.position) : e.position;
        listeners.call ([this, p] (Listener& l) { l.nodeComponentDraggedConnection (this, p); });
        return;
    }
    if (! moving)
        return;

    // Set at the first real drag, not at the press, so a plain click never shows the shadow. The
    // shadow belongs to the still look, hence the full repaint.
    if (! lifted)
    {
        lifted = true;
        repaint();
    }

    // JUCE gives the offset in this box's coordinates, which the box's own move would shift
    // under the mouse; the offset is taken from the press and scaled by the zoom instead, so
    // the box follows the pointer without oscillating.
    auto* canvas = findCanvas();
    const float scale = canvas != nullptr ? canvas->getZoomLevel() : 1.0f;
    // The offset is in unscaled box units and the position in canvas pixels. At zoom 2 an offset
    // of 10 moves the box 20 pixels; at zoom 0.5 it moves 5.
    const auto offset = e.getOffsetFromDragStart().toFloat();
    const juce::Point<int> newPosition (dragStartPosition.x + juce::roundToInt (offset.x * scale),
                                        dragStartPosition.y + juce::roundToInt (offset.y * scale));

    // A box that the command key has just taken out of the selection fails this test and moves
    // alone, even while other boxes stay selected.
    if (canvas != nullptr && canvas->getSelection().size() > 1 && canvas->isNodeSelected (this))
    {
        // The delta is only this step's movement, taken before the box itself moves; computed
        // afterwards it would be zero and the others would stay behind.
        const auto delta = newPosition - getPosition();
        setTopLeftPosition (newPosition);
        // A copy, because a listener may change the selection while the loops run. All boxes are
        // moved before the first call, so a listener that looks at the others sees their final
        // places.
        const auto group = canvas->getSelection();
        for (auto* other : group)
            if (other != this)
                other->setTopLeftPosition (other->getPosition() + delta);
        for (auto* other : group)
            listeners.call ([other] (Listener& l) { l.nodeComponentMoved (other); });
        return;
    }

    setTopLeftPosition (newPosition);
    listeners.call ([this] (Listener& l) { l.nodeComponentMoved (this); });
}

// The moving flag is set by the press, so a click on the body that never moved also ends in
// nodeComponentDragEnded; listeners must not take the call as proof of a changed position.
void NodeComponent::mouseUp (const juce::MouseEvent& e)
{
    if (lifted)
    {
        lifted = false;
        repaint();
    }
    if (draggingCable)
    {
        const auto p = getParentComponent() != nullptr ? getParentComponent()->getLocalPoint (this, e.position) : e.position;
        listeners.call ([this, p] (Listener& l) { l.nodeComponentEndedConnection (this, p); });
        draggingCable = false;
        return;
    }
    if (moving)
    {
        auto* canvas = findCanvas();
        if (canvas != nullptr && canvas->getSelection().size() > 1)
        {
            const auto group = canvas->getSelection();
            for (auto* other : group)
                listeners.call ([other] (Listener& l) { l.nodeComponentDragEnded (other); });
        }
        else
        {
            listeners.call ([this] (Listener& l) { l.nodeComponentDragEnded (this); });
        }
        moving = false;
    }
}

//==============================================================================
void NodeComponent::animationTick (float frameSeconds)
{
    lastFrameSeconds = frameSeconds;
    inFrameTick = true;
    tickWhole = false;
    tickArea = {};
    updateVisualState();
    const float before = activityPulse;
    // The fade follows time, not the number of frames: a frame of 1/30 s multiplies by 0.93, one
    // of 1/60 s by about 0.964, which gives 0.93 after two. From 1.0 the pulse falls below 0.01
    // after about 2.1 seconds and is then set to exactly 0, where paintPulse stops drawing it.
    activityPulse = before * std::pow (0.93f, frameSeconds * 30.0f);
    if (activityPulse < 0.01f)
        activityPulse = 0.0f;
    // Tests the value before the fade, so the frame in which the pulse drops to 0 still repaints
    // and wipes its last trace.
    if (before > 0.01f)
        repaintPulse();
    // Must be cleared before the repaints below, so that later requests outside a tick go straight
    // to JUCE instead of being gathered and lost.
    inFrameTick = false;

    // One repaint a frame, of what moved; the picture is copied again, not painted again.
    if (tickWhole)
        repaint();
    else if (! tickArea.isEmpty())
        repaint (tickArea);
}

void NodeComponent::repaintArea (juce::Rectangle<float> area)
{
    // Rounded outward and grown by one pixel to take in antialiased edges, then cut to the box.
    // The stripe of a 140 x 100 box, (2, 2, 4, 96), becomes (1, 1, 6, 98). An area wholly outside
    // the box leaves nothing to repaint.
    const auto pixels = area.getSmallestIntegerContainer().expanded (1).getIntersection (getLocalBounds());
    if (pixels.isEmpty())
        return;
    if (inFrameTick)
        tickArea = tickArea.isEmpty() ? pixels : tickArea.getUnion (pixels);
    else
        repaint (pixels);
}

// A strip 4 wide around a vertical line at the given fraction of the content. With content from x
// 10 and 120 wide, 0.5 puts the line at 70 and the strip from 68 to 72. The limit of -1 to 2 lets
// a line lie outside the content while keeping huge values from the later conversion to whole
// pixels; NaN and infinity count as 0.
juce::Rectangle<float> NodeComponent::lineArea (juce::Rectangle<float> content, double fraction)
{
    const float x = content.getX() + (float) (std::isfinite (fraction) ? juce::jlimit (-1.0, 2.0, fraction) : 0.0) * content.getWidth();
    return { x - 2.0f, content.getY(), 4.0f, content.getHeight() };
}

// Both places are needed: the old one to erase the line, the new one to show it.
void NodeComponent::repaintLine (juce::Rectangle<float> content, double from, double to)
{
    repaintArea (lineArea (content, from));
    repaintArea (lineArea (content, to));
}

// Within a tick the two areas merge into their bounding rectangle. For a 140 x 100 box that is (1,
// 1, 138, 98), nearly the whole box.
void NodeComponent::repaintPulse()
{
    repaintArea (getStripeArea());
    repaintArea (getPulseLineArea());
}

// Within a tick a full request overrides whatever repaintArea has gathered, whichever came first.
void NodeComponent::requestRepaint()
{
    if (inFrameTick)
        tickWhole = true;
    else
        repaint();
}

// The halo has a fixed radius of 11 and is drawn first, so the port lies on top of it. The outline
// is one pixel narrower than the disc, which keeps its 1-pixel stroke inside the disc's edge.
void NodeComponent::paintPort (juce::Graphics& g, juce::Point<float> c, juce::Colour colour, float haloAlpha, float diameter) const
{
    if (haloAlpha > 0.0f)
    {
        g.setColour (colour.withAlpha (haloAlpha));
        g.fillEllipse (c.x - 11.0f, c.y - 11.0f, 22.0f, 22.0f);
    }
    g.setColour (colour);
    g.fillEllipse (c.x - diameter * 0.5f, c.y - diameter * 0.5f, diameter, diameter);
    g.setColour (LF::getBackgroundColour());
    const float outline = diameter - 1.0f;
    g.drawEllipse (c.x - outline * 0.5f, c.y - outline * 0.5f, outline, outline, 1.0f);
}

bool NodeComponent::showsDetailAt (float pixelScale) noexcept
{
    return headerFontHeight * pixelScale >= smallestTextPixels;
}

void NodeComponent::paint (juce::Graphics& g)
{
    ++paintSerial;
    // Set before anything else is painted, since lookDigest, paintBox and paintOverlay all read
    // it. It uses the physical scale, so display scaling counts as well as the zoom.
    detailShown = showsDetailAt (g.getInternalContext().getPhysicalPixelScaleFactor());
    if (BoxPicture::suits (g))
    {
        // Without detail the content is not drawn, so every kind's look is the frame's alone.
        const auto content = detailShown ? getContentDigest() : std::optional<juce::uint64> (0);
        // No digest means the content cannot be keyed, so the box is painted directly below. The 0
        // used without detail is a real key, not a missing one.
        if (content)
        {
            picture.draw (g, getLocalBounds(), lookDigest (*content), [this] (juce::Graphics& p) { paintBox (p); }, getOpaqueArea());
            paintOverlay (g);
            return;
        }
    }
    picture.reset();
    paintBox (g);
    paintOverlay (g);
}

// Drawn anew at each paint, over either the picture or the direct painting. Whatever changes from
// frame to frame belongs here; in paintBox it would need a new picture each time.
void NodeComponent::paintOverlay (juce::Graphics& g)
{
    paintPulse (g);
    if (detailShown)
        paintMoving (g, getContentArea());
}

// The box without its 2-pixel margin: 140 x 100 gives (2, 2, 136, 96). The other areas are derived
// from it, and the lower limit of 0 keeps a tiny box from getting negative sizes.
juce::Rectangle<float> NodeComponent::getFrameArea() const
{
    const auto bounds = getLocalBounds().toFloat();
    return { bounds.getX() + 2.0f, bounds.getY() + 2.0f, juce::jmax (0.0f, bounds.getWidth() - 4.0f), juce::jmax (0.0f, bounds.getHeight() - 4.0f) };
}

// Leaves 8 pixels at each side and 4 above and below, under the header. A box 140 wide has content
// from x 10 with a width of 120. The header counts for no more than the frame's height, so a very
// low box gets an empty content area.
juce::Rectangle<float> NodeComponent::getContentArea() const
{
    const auto b = getFrameArea();
    const float top = juce::jmin (headerHeight, b.getHeight());
    return { b.getX() + 8.0f, b.getY() + top + 4.0f, juce::jmax (0.0f, b.getWidth() - 16.0f), juce::jmax (0.0f, b.getHeight() - top - 8.0f) };
}

juce::Rectangle<float> NodeComponent::getStripeArea() const
{
    return getFrameArea().withWidth (4.0f);
}

juce::Rectangle<float> NodeComponent::getPulseLineArea() const
{
    const auto b = getFrameArea();
    return { b.getX() + 4.0f, b.getY() + 22.0f, juce::jmax (0.0f, b.getWidth() - 4.0f), 2.0f };
}

void NodeComponent::paintPulse (juce::Graphics& g)
{
    if (activityPulse <= 0.0f)
        return;
    const auto b = getFrameArea();
    juce::Graphics::ScopedSaveState saved (g);
    juce::RectangleList<int> lit;
    lit.add (getStripeArea().getSmallestIntegerContainer());
    lit.add (getPulseLineArea().getSmallestIntegerContainer());
    // Limits all that follows to the stripe and the line, so the outline and the ports can be
    // redrawn whole below yet change no other pixel. The saved state gives the old clip back at
    // the end.
    g.reduceClipRegion (lit);

    const auto base = node != nullptr && node->isFrozen() ? LF::getFrozenColour() : getNodeColour();
    juce::Path stripe;
    stripe.addRoundedRectangle (b.getX(), b.getY(), 4.0f, b.getHeight(), 6.0f, 6.0f, true, false, true, false);
    g.setColour (base.brighter (activityPulse * 0.6f));
    g.fillPath (stripe);
    g.setColour (LF::getAccentColour().withAlpha (activityPulse));
    g.fillRect (getPulseLineArea());
    // What the box draws over the stripe and the line: its outline and its ports.
    paintOutline (g, b);
    paintPorts (g);
}

// The promise is that each pixel in this area is covered by the surface, so it must stay on the
// small side. A 140 x 100 box gives (3, 8, 134, 84): the 6 pixels taken off above and below skip
// the rounded corners. A translucent surface or a very small frame gives an empty area.
juce::Rectangle<float> NodeComponent::getOpaqueArea() const
{
    // The surface fills the frame; only its rounded corners and the antialiased edge let the
    // canvas through.
    const auto frame = getLocalBounds().toFloat().reduced (2.0f);
    if (! LF::getSurfaceColour().isOpaque() || frame.getWidth() < 4.0f || frame.getHeight() < 14.0f)
        return {};
    return frame.reduced (1.0f, 6.0f);
}

// The key of the kept picture. Everything paintBox reads must go in, theme colours and port places
// included; a value left out could change without the picture being painted again. The activity
// pulse is absent on purpose, as the overlay draws it and would otherwise force a new picture at
// each frame.
juce::uint64 NodeComponent::lookDigest (juce::uint64 content) const
{
    BoxPicture::Digest d;
    d.add (content).add (detailShown).add (getWidth()).add (getHeight()).add (getNodeColour());
    d.add (selected).add (mouseOver).add (lifted).add (inputPortsHighlighted);
    d.add (hoveredInputPort).add (inputPortUnderMouse).add (outputPortUnderMouse);
    d.add (node != nullptr).add (node != nullptr && node->isFrozen()).add (getShownName());
    if (node != nullptr)
        d.add (node->getType());
    for (auto colour : { LF::getSurfaceColour(), LF::getTextColour(), LF::getAccentColour(), LF::getFrozenColour(), LF::getHighlightColour(),
                         LF::getDividerColour(), LF::getDividerHoverColour(), LF::getBackgroundColour() })
        d.add (colour);
    d.add (getNumInputPorts()).add (getNumOutputPorts());
    for (int i = 0; i < getNumInputPorts(); ++i)
        d.add (getInputPortPosition (i)).add (getInputPortRingColour (i));
    for (int i = 0; i < getNumOutputPorts(); ++i)
        d.add (getOutputPortPosition (i)).add (getOutputPortRingColour (i));
    return d.get();
}

void NodeComponent::paintOutline (juce::Graphics& g, juce::Rectangle<float> b) const
{
    if (selected)
    {
        g.setColour (LF::getHighlightColour());
        g.drawRoundedRectangle (b.getX() + 1.0f, b.getY() + 1.0f, juce::jmax (0.0f, b.getWidth() - 2.0f), juce::jmax (0.0f, b.getHeight() - 2.0f), 6.0f, 2.0f);
    }
    else
    {
        g.setColour (mouseOver ? LF::getDividerHoverColour() : LF::getDividerColour());
        g.drawRoundedRectangle (b.getX() + 0.5f, b.getY() + 0.5f, juce::jmax (0.0f, b.getWidth() - 1.0f), juce::jmax (0.0f, b.getHeight() - 1.0f), 6.0f, 1.0f);
    }
}

// The hovered port takes precedence over the general highlight, and that over the plain look. The
// port under the mouse is enlarged to 14 even while all inputs are highlighted.
void NodeComponent::paintPorts (juce::Graphics& g) const
{
    for (int i = 0; i < getNumInputPorts(); ++i)
    {
        const auto c = getInputPortPosition (i);
        const auto k = getInputPortRingColour (i);
        if (i == hoveredInputPort)
            paintPort (g, c, k, 0.45f, 14.0f);
        else if (inputPortsHighlighted || i == inputPortUnderMouse)
            paintPort (g, c, k, 0.3f, i == inputPortUnderMouse ? 14.0f : 12.0f);
        else
            paintPort (g, c, k, 0.0f, 12.0f);
    }

    const int outputs = getNumOutputPorts();
    // Pattern and Waveform boxes with several outputs colour the first four by lane. A fifth
    // output, index 4, falls back to the signal colour, which also keeps the index within the
    // lanes meant here.
    const bool laneCoded = node != nullptr && outputs > 1
                           && (node->getType() == CompositionNode::Type::Pattern || node->getType() == CompositionNode::Type::Waveform);
    for (int i = 0; i < outputs; ++i)
    {
        const auto k = laneCoded && i <= 3 ? juce::Colour (Pattern::laneColours[(size_t) i]) : getOutputPortRingColour (i);
        const bool under = i == outputPortUnderMouse;
        paintPort (g, getOutputPortPosition (i), k, under ? 0.3f : 0.0f, under ? 14.0f : 12.0f);
    }
}

// Paints from back to front: shadow, surface, header, stripe, name, frozen mark, outline, ports
// and last the node's content. The result may be kept as a picture, so it must depend only on what
// lookDigest covers.
void NodeComponent::paintBox (juce::Graphics& g)
{
    const auto b = getFrameArea();
    const auto colour = getNodeColour();

    if (lifted)
    {
        g.setColour (juce::Colours::black.withAlpha (0.2f));
        g.fillRoundedRectangle (b.translated (0.0f, 2.0f), 6.0f);
    }

    g.setColour (LF::getSurfaceColour());
    g.fillRoundedRectangle (b, 6.0f);

    {
        juce::Path header;
        header.addRoundedRectangle (b.getX(), b.getY(), b.getWidth(), headerHeight, 6.0f, 6.0f, true, true, false, false);
        g.setColour (colour.withAlpha (0.18f));
        g.fillPath (header);
    }

    {
        const auto stripeColour = node != nullptr && node->isFrozen() ? LF::getFrozenColour() : colour;
        juce::Path stripe;
        stripe.addRoundedRectangle (b.getX(), b.getY(), 4.0f, b.getHeight(), 6.0f, 6.0f, true, false, true, false);
        g.setColour (stripeColour);
        g.fillPath (stripe);
    }

    g.setFont (LF::getInterStatic (headerFontHeight, LF::FontWeight::SemiBold));
    if (node != nullptr && ! detailShown)
    {
        // Too small to read: the name's place as a bar.
        const float width = juce::jmin (juce::jmax (0.0f, b.getWidth() - 20.0f), 7.0f * (float) getShownName().length());
        // The bar grows by 7 per character up to the room for the name. In a 140-wide box, 10
        // characters give 70, while 20 would give 140 and are held at 116.
        g.setColour (LF::getTextColour().withAlpha (0.35f));
        g.fillRoundedRectangle ({ b.getX() + 12.0f, b.getY() + headerHeight * 0.5f - 3.0f, width, 6.0f }, 3.0f);
    }
    else if (node != nullptr)
    {
        g.setColour (LF::getTextColour());
        g.drawText (getShownName(), juce::Rectangle<float> (b.getX() + 12.0f, b.getY(), juce::jmax (0.0f, b.getWidth() - 20.0f), headerHeight),
                    juce::Justification::centredLeft, true);
    }

    if (node != nullptr && node->isFrozen() && detailShown)
    {
        const auto right = b.getRight();
        // The mark normally sits 18 pixels in from the right edge; a frame narrower than 20 would
        // push it out at the left, so there it takes the frame's width instead.
        const auto area = b.getWidth() < 20.0f ? juce::Rectangle<float> (b.getX() + 2.0f, b.getY() + 2.0f, juce::jmax (0.0f, b.getWidth() - 4.0f), 20.0f)
                                               : juce::Rectangle<float> (right - 18.0f, b.getY() + 2.0f, 16.0f, 20.0f);
        g.setColour (LF::getFrozenColour());
        g.setFont (LF::getMaterialIconStatic (20.0f));
        drawCentredWhole (g, juce::String::charToString ((juce::juce_wchar) 0xEB3B), area);
    }

    paintOutline (g, b);
    paintPorts (g);

    if (! detailShown)
        return;
    // The content starts from the name row's font, whatever the frozen mark left behind.
    g.setFont (LF::getInterStatic (headerFontHeight, LF::FontWeight::SemiBold));
    paintNode (g, getContentArea());
}

std::unique_ptr<juce::AccessibilityHandler> NodeComponent::createAccessibilityHandler()
{
    return std::make_unique<NodeAccessibilityHandler> (*this);
}
} // namespace zarpo
