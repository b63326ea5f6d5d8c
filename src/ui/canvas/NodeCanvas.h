#pragma once

#include "ui/canvas/ConnectionComponent.h"
#include "ui/canvas/FrameRepaintAreas.h"
#include "ui/canvas/NodeComponent.h"
#include "ui/common/UiFrameClock.h"
#include "ui/common/UiInputWake.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

namespace zarpo
{
class CompositionNode;
class KeyboardShortcutManager;
class MinimapOverlay;
class RefusedDropNotice;
class Slicer;
class Waveform;
class ZarpoProject;

/** The zoomable, pannable surface that shows the node graph as boxes and cables. [msg]

    A canvas point is pan offset + zoom x world point. Boxes sit with their top-left corner at
    worldToScreen of their node's position and draw their content scaled by the zoom. */
class NodeCanvas : public juce::Component,
                   public NodeComponent::Listener,
                   public ConnectionComponent::Listener,
                   public juce::FileDragAndDropTarget,
                   private UiFrameClock::Listener
{
public:
    /** What the user asked for on the canvas; every call has an empty default. */
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void nodeSelected (CompositionNode*) {}
        virtual void nodeDoubleClicked (CompositionNode*) {}
        virtual void nodeDeleteRequested (CompositionNode*) {}
        /** Before the cable is removed; the listener removes the model connection. */
        virtual void connectionDeleted (CompositionNode* /*source*/, CompositionNode* /*target*/) {}
        /** After the model and the engine were changed. */
        virtual void connectionCreated (CompositionNode* /*source*/, CompositionNode* /*target*/) {}
        virtual void nodeMoveEnded (CompositionNode*) {}
        /** A right press on empty canvas, in world coordinates. */
        virtual void canvasRightClicked (juce::Point<float>) {}
        virtual void selectionCleared() {}
        virtual void connectNodeRequested (CompositionNode*) {}
        virtual void disconnectNodeRequested (CompositionNode*) {}
        virtual void nodeContextMenuRequested (CompositionNode*) {}
    };

    /** The small zoom read-out in the bottom-right corner; a press offers zoom presets. */
    class ZoomPill : public juce::Component,
                     public juce::SettableTooltipClient
    {
    public:
        explicit ZoomPill (NodeCanvas& owner);
        void paint (juce::Graphics&) override;
        void mouseDown (const juce::MouseEvent&) override;
        /** Repaints only when the text changes. */
        void setText (const juce::String& newText);
        const juce::String& getText() const noexcept { return text; }
        int getRepaintRequests() const noexcept { return repaintRequests; }

    private:
        NodeCanvas& canvas;
        juce::String text;
        int repaintRequests = 0;
    };

    static constexpr float minZoom = 0.25f;
    static constexpr float maxZoom = 4.0f;
    /** The wheel delta JUCE reports for one notch of a plain mouse wheel on this platform. */
#if JUCE_WINDOWS
    static constexpr float wheelNotch = 120.0f / 256.0f;
#elif JUCE_MAC
    static constexpr float wheelNotch = 10.0f / 256.0f;
#else
    static constexpr float wheelNotch = 50.0f / 256.0f;
#endif
    /** One notch zooms in by this factor, or out by its inverse; a smooth wheel moves by parts of a notch. */
    static constexpr float zoomPerNotch = 1.1f;

    /** Both pointers may be null and never change. 1600 x 1000 at first. */
    NodeCanvas (ZarpoProject* project, KeyboardShortcutManager* shortcuts);
    ~NodeCanvas() override;

    //==============================================================================
    // View
    juce::Point<float> worldToScreen (juce::Point<float> world) const noexcept;
    juce::Point<float> screenToWorld (juce::Point<float> screen) const noexcept;
    /** Centres the world point on the canvas. */
    void panTo (juce::Point<float> world);
    /** Zooms to the value (clamped to 0.25..4) keeping the focus point's world position;
        changes below 0.001 are ignored. The focus is in canvas coordinates. */
    void setZoomLevel (float newZoom, juce::Point<float> focus);
    void resetView();
    /** Frames the visible boxes without magnifying; nothing to frame gives the reset view. */
    void zoomToFit();
    void toggleMinimap();
    bool isMinimapVisible() const noexcept { return minimapVisible; }
    /** Places every box that is not being dragged and refreshes every cable. */
    void updateNodeTransforms();
    void updateZoomPill();
    /** The frame callback with a time in seconds; the step is capped at 0.1 s. */
    void onVBlank (double timestampSeconds);
    /** While the project plays or the last frame moved something. */
    bool isUiFrameAnimating() const override;
    /** A frame of the shared clock: onVBlank at the time now. */
    void uiFrameTick() override;
    bool isUiFrameVisible() const override { return isShowing(); }

    float getZoomLevel() const noexcept { return zoom; }
    juce::Point<float> getPanOffset() const noexcept { return panOffset; }
    const std::vector<std::unique_ptr<NodeComponent>>& getNodeComponents() const noexcept { return nodeComponents; }
    ZoomPill* getZoomPill() const noexcept { return zoomPill.get(); }
    MinimapOverlay* getMinimap() const noexcept { return minimap.get(); }
    /** How often the grid was laid out again. */
    int getBackdropRenders() const noexcept { return backdropRenders; }

    //==============================================================================
    // Selection
    void addListener (Listener* listener);
    void removeListener (Listener* listener);
    void selectNode (NodeComponent* component);
    void addToSelection (NodeComponent* component);
    void removeFromSelection (NodeComponent* component);
    void deselectAll();
    bool isNodeSelected (const NodeComponent* component) const noexcept;
    const std::vector<NodeComponent*>& getSelection() const noexcept { return selection; }
    NodeComponent* getPrimarySelection() const noexcept { return primarySelection; }

    //==============================================================================
    // Contents
    void addNode (CompositionNode* node);
    void createNodeComponent (CompositionNode* node);
    void removeNode (CompositionNode* node);
    void clearNodes();
    NodeComponent* findNodeComponentForNode (const CompositionNode* node) const noexcept;
    NodeComponent* findNodeAtPosition (juce::Point<float> canvasPoint) const noexcept;
    void createVisualConnection (NodeComponent* source, NodeComponent* target, int targetPort, int sourcePort);
    void removeVisualConnectionsFrom (NodeComponent* source, NodeComponent* target);
    void updateConnections();
    void enterGroupView (const juce::String& groupId);
    void exitGroupView();
    void applyGroupVisibility();
    void rebuildProxyConnections();
    void clearProxyConnections();
    const juce::String& getOpenGroupId() const noexcept { return openGroupId; }
    const std::vector<std::unique_ptr<ConnectionComponent>>& getCables() const noexcept { return cables; }
    const std::vector<std::unique_ptr<ConnectionComponent>>& getProxyCables() const noexcept { return proxyCables; }
    bool isFileDragOver() const noexcept { return fileDragOver; }

    //==============================================================================
    // Drag-to-connect
    void startConnection (NodeComponent* source, int sourcePort);
    void updateDragConnection (juce::Point<float> canvasPoint);
    void cancelConnection();
    /** The cable lands on the target's port, moved by the group, signal and Mixer rules; a
        refused drop (incompatible, a repeat, a loop of notes, a full Mixer) ends the drag. */
    void finishConnection (NodeComponent* target, int targetPort);
    ConnectionComponent* getDragCable() const noexcept { return dragCable.get(); }
    /** The note beside the last refused drop, saying why; it hides itself after a few seconds. */
    RefusedDropNotice* getRefusedDropNotice() const noexcept { return refusedDropNotice.get(); }
    NodeComponent* getDragSource() const noexcept { return dragSource; }

    bool isPanning() const noexcept { return panning; }
    bool isRubberBandActive() const noexcept { return rubberBandActive; }
    juce::Rectangle<float> getRubberBand() const noexcept { return { rubberBandStart, rubberBandEnd }; }

    //==============================================================================
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void mouseMagnify (const juce::MouseEvent&, float scaleFactor) override;
    void paint (juce::Graphics&) override;
    /** The file-drop highlight, drawn over boxes and cables. */
    void paintOverChildren (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void resized() override;
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

    void nodeComponentMoved (NodeComponent*) override;
    void nodeComponentSelected (NodeComponent*) override;
    void nodeComponentDoubleClicked (NodeComponent*) override;
    void nodeComponentStartedConnection (NodeComponent*, int outputPort) override;
    void nodeComponentDraggedConnection (NodeComponent*, juce::Point<float>) override;
    void nodeComponentEndedConnection (NodeComponent*, juce::Point<float>) override;
    void nodeComponentDragEnded (NodeComponent*) override;
    void nodeComponentContextMenuRequested (NodeComponent*) override;

    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void fileDragEnter (const juce::StringArray& files, int x, int y) override;
    void fileDragExit (const juce::StringArray& files) override;
    void filesDropped (const juce::StringArray& files, int x, int y) override;

    void connectionDeleteRequested (ConnectionComponent*) override;

    //==============================================================================
    std::function<void (const juce::File&, juce::Point<float>)> onMidiFileDropped;
    std::function<void (const juce::File&, juce::Point<float>)> onAudioFileDropped;
    std::function<void (const juce::File&, Waveform*)> onWaveformFileDropped;
    std::function<void (const juce::File&, Slicer*)> onSlicerFileDropped;

private:
    /** The dots of the grid that meet the area (in the canvas's coordinates). */
    void paintGrid (juce::Graphics&, juce::Rectangle<int> area);
    /** The background and the dot grid; the grid is laid out again only when the view, the size or the theme changed. */
    void paintBackdrop (juce::Graphics&);
    /** The grid's spacing and the fade of its dots at the current zoom. */
    void layOutGrid();
    void paintGroupBanner (juce::Graphics&) const;
    void refreshCables();
    /** Re-places one cable at the current zoom. */
    void refreshCable (ConnectionComponent& cable);
    /** Re-places only the cables that end at the box. */
    void refreshCablesOf (const NodeComponent* box);
    /** Takes the cable out of the index of cables by box, before it goes. */
    void unindexCable (const ConnectionComponent* cable);
    void eraseCables (std::vector<std::unique_ptr<ConnectionComponent>>& list, const std::function<bool (const ConnectionComponent&)>& goes);
    void placeComponent (NodeComponent& component) const;
    void addCable (std::vector<std::unique_ptr<ConnectionComponent>>& list, NodeComponent* source, int sourcePort,
                   NodeComponent* target, int targetPort, CompositionNode::SignalType type, bool deletable);
    void deleteCableLater (ConnectionComponent* cable);
    /** Drops the drag cable's end on the node under the canvas point within the port radius. */
    void releaseDragCable (juce::Point<float> canvasPoint);
    void deleteSelectedNodes (bool& used);
    NodeComponent* findComponentByIdText (const juce::String& idText, const NodeComponent* except) const noexcept;

    ZarpoProject* project = nullptr;
    KeyboardShortcutManager* shortcuts = nullptr;
    std::vector<std::unique_ptr<NodeComponent>> nodeComponents;
    std::vector<std::unique_ptr<ConnectionComponent>> cables;
    /** The first box shown for each node, and the cables (regular and proxy) at each box, so an
        edit touches only what it changed. */
    std::unordered_map<const CompositionNode*, NodeComponent*> boxesByNode;
    std::unordered_map<const NodeComponent*, std::vector<ConnectionComponent*>> cablesByBox;
    NodeComponent* primarySelection = nullptr;
    std::vector<NodeComponent*> selection;
    bool selectionGuard = false;
    bool rubberBandActive = false;
    juce::Point<float> rubberBandStart, rubberBandEnd;
    std::unique_ptr<ConnectionComponent> dragCable;
    NodeComponent* dragSource = nullptr;
    int dragSourcePort = 0;
    juce::ListenerList<Listener> listeners;
    juce::String openGroupId;
    float savedZoom = 1.0f;
    juce::Point<float> savedPan;
    std::vector<std::unique_ptr<ConnectionComponent>> proxyCables;
    bool fileDragOver = false;
    float zoom = 1.0f;
    juce::Point<float> panOffset;
    bool panning = false;
    juce::Point<float> lastPanPoint;
    UiInputWake inputWake;
    double lastFrameTime = 0.0;
    bool framesMoving = false;   // something moved in the last frame: a cable's flow, a pulse, a notice
    std::unique_ptr<MinimapOverlay> minimap;
    bool minimapVisible = true;
    std::unique_ptr<ZoomPill> zoomPill;
    std::unique_ptr<RefusedDropNotice> refusedDropNotice;
    struct BackdropKey
    {
        float zoom = 0.0f, scale = 0.0f;
        juce::Point<float> pan;
        int width = 0, height = 0;
        juce::uint32 background = 0, dots = 0;
        bool operator== (const BackdropKey& o) const noexcept
        {
            return zoom == o.zoom && scale == o.scale && pan == o.pan && width == o.width && height == o.height
                && background == o.background && dots == o.dots;
        }
    };
    struct GridLayout
    {
        float size = 20.0f, minorAlpha = 0.0f, majorAlpha = 0.0f;
        int step = 1;
    };
    GridLayout grid;
    // Kept between paints for their storage.
    juce::RectangleList<float> gridMinor, gridMajor;
    juce::RectangleList<int> gridMinorWhole, gridMajorWhole;
    BackdropKey backdropKey;
    /** The cable areas one frame repaints, at most this many: each costs every path the frame
        fills a clip rectangle (the software renderer cuts each path by every one of them), and
        the window a copy to the screen. Areas whose union adds fewer pixels than that always merge. */
    static constexpr size_t maxFrameAreas = 12;
    static constexpr juce::int64 freeMergePixels = 8000;
    FrameRepaintAreas frameAreas { maxFrameAreas, freeMergePixels };
    int backdropRenders = 0;

    JUCE_DECLARE_WEAK_REFERENCEABLE (NodeCanvas)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NodeCanvas)
};
} // namespace zarpo
