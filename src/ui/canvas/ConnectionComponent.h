#pragma once

#include "composition/CompositionNode.h"
#include "ui/canvas/BoxPicture.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

namespace zarpo
{
class NodeComponent;

/** The cable from an output port of one box to an input port of another, or to the mouse while
    the user connects. [msg]

    Its bounds are the curve's box plus a margin; only points near the curve hit it. The source's
    activity makes it flash and carry flowing dots; a right press or a double-click asks its
    listeners to delete it. */
class ConnectionComponent : public juce::Component
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void connectionDeleteRequested (ConnectionComponent*) {}
    };

    static constexpr int tableSize = 32;
    /** A flash repaints between 3 and 10 strips along the curve, one per this many pixels of it. */
    static constexpr int minFlashStrips = 3, maxFlashStrips = 10, flashStripLength = 48;
    /** More areas than this in one frame and the cable repaints whole. */
    static constexpr int maxAreas = 16;

    ConnectionComponent();
    ~ConnectionComponent() override;

    /** Once per listener; null is ignored. */
    void addListener (Listener* listener);
    void removeListener (Listener* listener);

    void setSourceNode (NodeComponent* source, int outputPort);
    /** Leaves drag mode. */
    void setTargetNode (NodeComponent* target, int inputPort);
    /** Enters drag mode; the point is in the parent's (the canvas's) coordinates. */
    void setDragEndPoint (juce::Point<float> parentPoint);
    void clearDragEndPoint();

    NodeComponent* getSourceComponent() const noexcept { return source; }
    NodeComponent* getTargetComponent() const noexcept { return target; }
    int getSourcePort() const noexcept { return sourcePort; }
    int getTargetPort() const noexcept { return targetPort; }
    bool isInDragMode() const noexcept { return dragMode; }
    bool isHovered() const noexcept { return hovered; }

    void setSignalType (CompositionNode::SignalType type) noexcept { signalType = type; }
    CompositionNode::SignalType getSignalType() const noexcept { return signalType; }

    /** The canvas zoom, which scales every width, size and tolerance; a new value marks the
        dash outlines for rebuilding. */
    void setZoom (float newZoom) noexcept;
    float getZoom() const noexcept { return zoom; }

    /** Places the cable around its curve on the parent and rebuilds the path; when neither end
        moved (nor the zoom), nothing is placed or repainted. */
    void updatePosition();

    /** Advances flash, activity and flow by the frame step in seconds; true when something must
        be repainted, the area being getRepaintArea(). Nothing moves in drag mode. */
    bool tickAnimation (float frameSeconds) noexcept;
    /** The areas the last tickAnimation wants repainted, in the cable's own coordinates: a few
        strips along the curve while it flashes, the squares a dot leaves and enters while only
        the dots move, the whole cable where those would cover most of it anyway. */
    const juce::RectangleList<int>& getRepaintAreas() const noexcept { return repaintAreas; }
    /** The box around those areas. */
    juce::Rectangle<int> getRepaintArea() const noexcept { return repaintAreas.getBounds(); }

    /** A cubic from start to end: outputs leave to the right and inputs are entered from the
        left, a bottom port's handle points down. */
    static juce::Path createBezierPath (juce::Point<float> start, juce::Point<float> end, bool startAtBottom, bool endAtBottom);
    /** Rebuilds the curve in the cable's own coordinates, then its arc-length table. */
    void updatePath();
    /** 32 points at equal arc-length steps along the path; invalid for an empty or zero-length path. */
    void computePathLUT();
    /** The point at a fraction (0..1) of the cable's length; (0, 0) without a valid table. */
    juce::Point<float> getPointOnPath (float fraction) const noexcept;

    const juce::Path& getPath() const noexcept { return path; }
    bool isTableValid() const noexcept { return tableValid; }
    float getSmoothedActivity() const noexcept { return smoothedActivity; }
    float getFlash() const noexcept { return flash; }
    float getFlowPhase() const noexcept { return flowPhase; }

    /** The flow dots the next paint draws: trunc(4 x activity) + 2 of them, none while the
        activity is at most 0.01, in drag mode or without a valid table. */
    int getFlowDotCount() const noexcept;
    float getFlowDotRadius() const noexcept { return (1.5f * smoothedActivity + 2.0f) * zoom; }

    /** The stroke widths of the core and the casing as the next paint draws them. */
    float getInnerWidth() const noexcept;
    float getOuterWidth() const noexcept;

    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override {}
    void mouseUp (const juce::MouseEvent&) override {}
    void mouseDoubleClick (const juce::MouseEvent&) override;
    /** Within 6 x zoom of the curve; elsewhere the click goes to what lies behind. */
    bool hitTest (int x, int y) override;
    void paint (juce::Graphics&) override;

private:
    /** Start and end in the parent's coordinates and whether each port sits at its box's bottom. */
    bool findEnds (juce::Point<float>& start, juce::Point<float>& end, bool& startAtBottom, bool& endAtBottom) const;
    juce::Colour cableColour() const;
    /** The glow, casing, core, arrowhead and flow dots, drawn straight into the context. */
    void paintCable (juce::Graphics&);
    void sendDeleteRequest();

    NodeComponent* source = nullptr;
    NodeComponent* target = nullptr;
    int sourcePort = 0, targetPort = 0;
    bool dragMode = false;
    bool hovered = false;
    juce::Point<float> dragEndPoint;
    CompositionNode::SignalType signalType = CompositionNode::SignalType::Midi;
    float zoom = 1.0f;
    juce::Path path;
    juce::Point<float> pathStart, pathEnd;   // own coordinates, for the arrowhead's chord
    juce::ListenerList<Listener> listeners;
    std::array<juce::Point<float>, tableSize> table {};
    bool tableValid = false;
    float flowPhase = 0.0f;
    float smoothedActivity = 0.0f;
    float flash = 0.0f;
    int lastActivityCounter = 0;
    juce::RectangleList<int> repaintAreas;
    /** Where the dots were drawn last, so their old squares are repainted too. */
    std::array<juce::Point<float>, 6> lastDots {};
    int lastDotCount = 0;
    /** The strips along the curve that cover a flash at its widest, or the whole cable. */
    void addFlashAreas();
    /** Every dot's square at its new and its last place (or only notes the places). */
    void addDotAreas (int count, bool addAreas);
    /** Where the areas together cover most of the cable, the cable as one area. */
    void wholeWhenMostlyCovered();
    /** Where the last placement found the ends, in the parent's coordinates. */
    struct Placement
    {
        bool valid = false;
        juce::Point<float> start, end;
        bool startAtBottom = false, endAtBottom = false;
        float zoom = 1.0f;
        juce::Rectangle<float> curveBox;
        bool dragMode = false;
    } placed;
    /** The casing and the core as filled outlines (dashed for control cables), rebuilt only when
        the curve, the widths or the signal type change. */
    juce::Path dashedOuter, dashedInner;
    float cachedOuterWidth = 0.0f, cachedInnerWidth = 0.0f, cachedPixelScale = 0.0f;
    bool cachedDashed = false;
    bool dashCacheDirty = true;
    /** Counts the curve's rebuilds, so a kept picture knows it is out of date. */
    juce::uint32 pathVersion = 0;
    /** A cable's bounds up to this many pixels are drawn from a picture while at rest. */
    static constexpr int maxPictureArea = 96 * 96;
    BoxPicture picture;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ConnectionComponent)
};
} // namespace zarpo
