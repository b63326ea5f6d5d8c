#pragma once

#include "composition/CompositionNode.h"
#include "ui/canvas/BoxPicture.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>

namespace zarpo
{
class NodeCanvas;

/** The canvas box of one node: frame, name, ports, activity pulse and the gestures on it. [msg] */
class NodeComponent : public juce::Component,
                      public juce::TooltipClient
{
public:
    /** What the box reports; the canvas decides what follows. Every call has an empty default. */
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void nodeComponentMoved (NodeComponent*) {}
        virtual void nodeComponentSelected (NodeComponent*) {}
        virtual void nodeComponentDoubleClicked (NodeComponent*) {}
        virtual void nodeComponentStartedConnection (NodeComponent*, int /*outputPort*/) {}
        /** The point is in the parent's (the canvas's) coordinates. */
        virtual void nodeComponentDraggedConnection (NodeComponent*, juce::Point<float>) {}
        virtual void nodeComponentEndedConnection (NodeComponent*, juce::Point<float>) {}
        virtual void nodeComponentDragEnded (NodeComponent*) {}
        virtual void nodeComponentContextMenuRequested (NodeComponent*) {}
    };

    /** The node may be null; the box then shows one port each side and no name. 140 x 100. */
    explicit NodeComponent (CompositionNode* nodeToShow);
    ~NodeComponent() override;

    void mouseMove (const juce::MouseEvent&) override;
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override {}
    /** Keeps the content scaled about the box's top-left corner wherever the box moves. */
    void moved() override;
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;
    juce::String getTooltip() override;

    /** Port centres in the box's own coordinates, worked out on every call. */
    virtual juce::Point<float> getInputPortPosition (int port) const;
    virtual juce::Point<float> getOutputPortPosition (int port) const;
    virtual int getNumInputPorts() const { return 1; }
    virtual int getNumOutputPorts() const { return 1; }
    /** Once per frame, before the pulse decays: read the node, set activityPulse, repaint. */
    virtual void updateVisualState() {}
    virtual juce::Colour getNodeColour() const;
    /** The kind's own content inside the frame. */
    virtual void paintNode (juce::Graphics&, juce::Rectangle<float> /*content*/) {}
    /** What moves while playing (a position line, a step highlight, a meter), drawn over the
        box on every paint, also over its picture; it stays out of paintNode and the digest, and
        the kind repaints only its rectangle (repaintArea). */
    virtual void paintMoving (juce::Graphics&, juce::Rectangle<float> /*content*/) {}
    /** A digest of everything paintNode draws, read just before a paint; while it and the
        frame's own state stay the same, the box at up to 100 % zoom is drawn from its last
        picture. A kind that gives none is painted afresh every time; the plain box draws no
        content, so its digest is a constant. */
    virtual std::optional<juce::uint64> getContentDigest() { return BoxPicture::Digest().get(); }
    /** The content area paintNode and paintMoving get, in the box's own coordinates. */
    juce::Rectangle<float> getContentArea() const;
    /** How often the box's picture was painted again (0 while it paints directly). */
    int getPictureRenders() const noexcept { return picture.getRenders(); }
    virtual juce::Colour getInputPortRingColour (int port) const;
    virtual juce::Colour getOutputPortRingColour (int port) const;

    void addListener (Listener* listener);
    void removeListener (Listener* listener);

    /** Sends nodeComponentSelected when the flag turns on. */
    void setSelected (bool shouldBeSelected);
    bool isSelected() const noexcept { return selected; }
    CompositionNode* getNode() const noexcept { return node; }
    bool isMoving() const noexcept { return moving; }
    bool isLifted() const noexcept { return lifted; }
    float getActivityPulse() const noexcept { return activityPulse; }
    void setActivityPulse (float pulse) noexcept { activityPulse = pulse; }

    /** The canvas zoom: the box keeps its top-left corner and draws its content this much larger. */
    void setContentScale (float scale);
    float getContentScale() const noexcept { return contentScale; }

    void setHighlightInputPorts (bool shouldHighlight);
    bool areInputPortsHighlighted() const noexcept { return inputPortsHighlighted; }
    void setHoveredInputPort (int port);
    int getHoveredInputPort() const noexcept { return hoveredInputPort; }
    int getInputPortUnderMouse() const noexcept { return inputPortUnderMouse; }
    int getOutputPortUnderMouse() const noexcept { return outputPortUnderMouse; }

    /** The frame step in seconds: refresh from the node, then let the pulse decay. */
    void animationTick (float frameSeconds);

    /** Whether an output port centre lies within 11 units; the lowest such port goes to port. */
    bool isPointOnOutputPort (juce::Point<float> point, int* port = nullptr) const;
    bool isPointOnInputPort (juce::Point<float> point) const;
    /** 0 with fewer than two ports; else the nearest port at any distance, lowest on a tie. */
    int findNearestInputPort (juce::Point<float> point) const;
    int findNearestOutputPort (juce::Point<float> point) const;

    static juce::Colour signalTypeToColour (CompositionNode::SignalType type);

    /** The screen reader's press: select, then report the selection once more. */
    void performAccessibilityPress();
    /** The screen reader's menu action: select, then report a double-click. */
    void performAccessibilityShowMenu();

    static constexpr float portHitRadius = 11.0f;
    static constexpr float headerHeight = 24.0f;
    /** The name row's font height, the box's largest text. */
    static constexpr float headerFontHeight = 12.0f;
    /** Text below this many device pixels is not drawn. */
    static constexpr float smallestTextPixels = 5.0f;
    /** Whether a box drawn at this many device pixels per unit shows its text and content;
        without, it keeps the title bar, the frame, the selection and the ports, and its name
        becomes a bar. */
    static bool showsDetailAt (float pixelScale) noexcept;

protected:
    /** The display name, or the name when that is empty; empty without a node. */
    juce::String getShownName() const;
    /** Text centred on the area's centre in the current font, never cut short: a glyph or a
        badge label wider than its box still shows whole. */
    static void drawCentredWhole (juce::Graphics&, const juce::String& text, juce::Rectangle<float> area);
    /** The canvas this box sits on, found by walking up the parents; null when there is none. */
    NodeCanvas* findCanvas() const;

    float activityPulse = 0.0f;
    float lastFrameSeconds = 1.0f / 60.0f;
    /** A repaint; within a frame tick the box asks at most once, whatever changed. */
    void requestRepaint();
    /** Repaints only this part of the box (its own coordinates), e.g. a moving part's old and
        new place; the rest stays on screen as it is. Within a frame tick the areas are gathered
        and the box asks once, for the rectangle around them. */
    void repaintArea (juce::Rectangle<float> area);
    /** Repaints what the activity pulse lights: the colour stripe and the line under the name
        row. A kind whose content glows with the pulse adds its own area. */
    virtual void repaintPulse();
    /** Where a vertical line at this fraction of the content's width is drawn (lines up to
        2 units wide). */
    static juce::Rectangle<float> lineArea (juce::Rectangle<float> content, double fraction);
    /** Repaints a moving line's old and new place. */
    void repaintLine (juce::Rectangle<float> content, double from, double to);
    /** Counts paints, so a kind can tell whether what it copied for the digest belongs to this
        paint. */
    int getPaintSerial() const noexcept { return paintSerial; }
    juce::ListenerList<Listener> listeners;
    CompositionNode* node = nullptr;
    bool selected = false;
    bool inputPortsHighlighted = false;
    int hoveredInputPort = -1;
    bool moving = false;
    bool draggingCable = false;
    bool lifted = false;
    bool mouseOver = false;
    int inputPortUnderMouse = -1;
    int outputPortUnderMouse = -1;
    juce::Point<int> dragStartPosition;
    float contentScale = 1.0f;

private:
    bool inFrameTick = false, tickWhole = false;
    juce::Rectangle<int> tickArea;   // what moved during this frame tick
    bool detailShown = true;   // set by each paint
    int paintSerial = 0;
    BoxPicture picture;
    /** Inside the frame, clear of its rounded corners, in the box's own coordinates. */
    juce::Rectangle<float> getOpaqueArea() const;
    /** The frame, name, ports and content, drawn straight into the context, without what moves. */
    void paintBox (juce::Graphics&);
    /** What moves, over the box: the pulse and the kind's moving part. */
    void paintOverlay (juce::Graphics&);
    /** The lit stripe and line of the activity pulse, with the outline and ports they cross. */
    void paintPulse (juce::Graphics&);
    juce::Rectangle<float> getFrameArea() const;
    juce::Rectangle<float> getStripeArea() const;
    juce::Rectangle<float> getPulseLineArea() const;
    void paintOutline (juce::Graphics&, juce::Rectangle<float> frame) const;
    void paintPorts (juce::Graphics&) const;
    /** The digest of everything paintBox draws, given the content's. */
    juce::uint64 lookDigest (juce::uint64 content) const;
    static juce::Point<float> portPosition (float x, float height, int count, int index);
    void paintPort (juce::Graphics&, juce::Point<float> centre, juce::Colour colour, float haloAlpha, float diameter) const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NodeComponent)
};
} // namespace zarpo
