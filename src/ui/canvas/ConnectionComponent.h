#pragma once

#include "composition/CompositionNode.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace zarpo
{
class NodeComponent;

/** The cable between an output port of one box and an input port of another. [msg]

    This holds what the canvas drives every frame and on every relayout; the cable's drawing
    and its own gestures come with its editing. */
class ConnectionComponent : public juce::Component
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void connectionDeleteRequested (ConnectionComponent*) {}
    };

    ConnectionComponent (NodeComponent* source, int sourcePort, NodeComponent* target, int targetPort,
                         CompositionNode::SignalType signalType);

    NodeComponent* getSourceComponent() const noexcept { return source; }
    NodeComponent* getTargetComponent() const noexcept { return target; }
    int getSourcePort() const noexcept { return sourcePort; }
    int getTargetPort() const noexcept { return targetPort; }
    CompositionNode::SignalType getSignalType() const noexcept { return signalType; }

    /** A cable in drag mode follows the mouse from its source and does not animate. */
    bool isInDragMode() const noexcept { return dragMode; }
    void setDragMode (bool shouldFollowMouse) noexcept { dragMode = shouldFollowMouse; }

    /** Takes the canvas zoom; a new value marks the path for rebuilding. */
    void setZoom (float newZoom) noexcept;
    float getZoom() const noexcept { return zoom; }
    bool needsPathRebuild() const noexcept { return pathDirty; }
    /** Places the cable over its two ports on the parent. */
    void updatePosition();
    /** Advances the flow animation by the frame step; true when it changed what is drawn. */
    bool advanceAnimation (float frameSeconds) noexcept;
    /** The part of the cable that the last change touched, in the cable's own coordinates. */
    juce::Rectangle<int> getDirtyArea() const { return getLocalBounds(); }

    void addListener (Listener* listener) { listeners.add (listener); }
    void removeListener (Listener* listener) { listeners.remove (listener); }

private:
    NodeComponent* source;
    NodeComponent* target;
    int sourcePort, targetPort;
    CompositionNode::SignalType signalType;
    bool dragMode = false;
    float zoom = 1.0f;
    bool pathDirty = true;
    float flowPhase = 0.0f;
    juce::ListenerList<Listener> listeners;
};
} // namespace zarpo
