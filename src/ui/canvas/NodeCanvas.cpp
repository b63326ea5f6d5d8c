#include "ui/canvas/NodeCanvas.h"

#include "composition/AudioInputNode.h"
#include "composition/Generator.h"
#include "composition/Granular.h"
#include "composition/GroupNode.h"
#include "composition/LinkAudioInputNode.h"
#include "composition/MidiInputNode.h"
#include "composition/MidiOutputNode.h"
#include "composition/MixerNode.h"
#include "composition/OscInputNode.h"
#include "composition/OscOutputNode.h"
#include "composition/Pattern.h"
#include "composition/PluginNode.h"
#include "composition/Rhythm.h"
#include "composition/Sequencer.h"
#include "composition/Slicer.h"
#include "composition/Waveform.h"
#include "composition/transformers/Transformer.h"
#include "core/ZarpoProject.h"
#include "ui/canvas/GeneratorNodeComponent.h"
#include "ui/canvas/GranularNodeComponent.h"
#include "ui/canvas/GroupIONodeComponent.h"
#include "ui/canvas/GroupNodeComponent.h"
#include "ui/canvas/AudioInputNodeComponent.h"
#include "ui/canvas/LinkAudioInputNodeComponent.h"
#include "ui/canvas/MidiInputNodeComponent.h"
#include "ui/canvas/MidiOutputNodeComponent.h"
#include "ui/canvas/OscInputNodeComponent.h"
#include "ui/canvas/OscOutputNodeComponent.h"
#include "ui/canvas/MinimapOverlay.h"
#include "ui/canvas/MixerNodeComponent.h"
#include "ui/canvas/PatternNodeComponent.h"
#include "ui/canvas/PluginNodeComponent.h"
#include "ui/canvas/RhythmNodeComponent.h"
#include "ui/canvas/SequencerNodeComponent.h"
#include "ui/canvas/SlicerNodeComponent.h"
#include "ui/canvas/TransformerNodeComponent.h"
#include "ui/canvas/WaveformNodeComponent.h"
#include "ui/common/AccessibilityAnnouncer.h"
#include "ui/common/PopupMenuLauncher.h"
#include "ui/common/UiTime.h"
#include "ui/lookandfeel/ZarpoLookAndFeel.h"

#include <algorithm>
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

/** The canvas as a screen reader sees it: a group that counts its boxes. */
class CanvasAccessibilityHandler : public juce::AccessibilityHandler
{
public:
    explicit CanvasAccessibilityHandler (NodeCanvas& canvasToDescribe)
        : juce::AccessibilityHandler (canvasToDescribe, juce::AccessibilityRole::group), canvas (&canvasToDescribe)
    {
    }

    juce::String getTitle() const override { return "Composition Canvas"; }

    juce::String getDescription() const override
    {
        const auto n = (int) canvas->getNodeComponents().size();
        return juce::String (n) + " node" + (n == 1 ? "" : "s");
    }

private:
    NodeCanvas* canvas;
};

template <class Node>
Node* as (CompositionNode* node) { return dynamic_cast<Node*> (node); }
} // namespace

//==============================================================================
NodeCanvas::ZoomPill::ZoomPill (NodeCanvas& owner) : canvas (owner)
{
    setTooltip ("Zoom (click for presets)");
}

void NodeCanvas::ZoomPill::setText (const juce::String& newText)
{
    if (newText == text)
        return;
    text = newText;
    ++repaintRequests;
    repaint();
}

void NodeCanvas::ZoomPill::paint (juce::Graphics& g)
{
    const auto b = getLocalBounds().toFloat();
    g.setColour (LF::getSurfaceColour().withAlpha (0.9f));
    g.fillRoundedRectangle (b, 4.0f);
    g.setColour (LF::getDividerColour());
    g.drawRoundedRectangle (b.getX() + 0.5f, b.getY() + 0.5f, juce::jmax (0.0f, b.getWidth() - 1.0f), juce::jmax (0.0f, b.getHeight() - 1.0f), 4.0f, 1.0f);
    g.setColour (LF::getDimTextColour());
    g.setFont (LF::getInterStatic (11.0f, LF::FontWeight::Regular));
    g.drawText (text, b, juce::Justification::centred, false);
}

void NodeCanvas::ZoomPill::mouseDown (const juce::MouseEvent&)
{
    const int current = juce::roundToInt (canvas.getZoomLevel() * 100.0f);
    juce::PopupMenu menu;
    for (int percent : { 50, 100, 150, 200 })
        menu.addItem (percent, juce::String (percent) + "%", true, percent == current);
    menu.addSeparator();
    menu.addItem (-1, "Zoom to Fit");

    juce::WeakReference<NodeCanvas> target (&canvas);
    PopupMenuLauncher::show (menu, juce::PopupMenu::Options().withTargetComponent (this), [target] (int id) {
        auto* c = target.get();
        if (c == nullptr || id == 0)
            return;
        if (id == -1)
            c->zoomToFit();
        else
            c->setZoomLevel ((float) id / 100.0f, c->getLocalBounds().toFloat().getCentre());
    });
}

//==============================================================================
NodeCanvas::NodeCanvas (ZarpoProject* projectToShow, KeyboardShortcutManager* shortcutTable)
    : project (projectToShow), shortcuts (shortcutTable)
{
    setSize (1600, 1000);
    setWantsKeyboardFocus (true);
    setTitle ("Composition Canvas");
    setDescription ("Node graph for building compositions");

    minimap = std::make_unique<MinimapOverlay> (*this);
    addAndMakeVisible (*minimap);

    zoomPill = std::make_unique<ZoomPill> (*this);
    addAndMakeVisible (*zoomPill);
    updateZoomPill();

    frameAttachment = std::make_unique<juce::VBlankAttachment> (this, [this] { onVBlank (UiTime::getMillisecondCounterHiRes() / 1000.0); });
    resized();
}

NodeCanvas::~NodeCanvas()
{
    // No frame may reach a half-destroyed canvas.
    frameAttachment.reset();
    for (auto& c : nodeComponents)
        c->removeListener (this);
    nodeComponents.clear();
    cables.clear();
    zoomPill.reset();
    minimap.reset();
    proxyCables.clear();
    dragCable.reset();
}

//==============================================================================
juce::Point<float> NodeCanvas::worldToScreen (juce::Point<float> world) const noexcept
{
    return panOffset + world * zoom;
}

juce::Point<float> NodeCanvas::screenToWorld (juce::Point<float> screen) const noexcept
{
    return (screen - panOffset) / zoom;
}

void NodeCanvas::panTo (juce::Point<float> world)
{
    panOffset = juce::Point<float> ((float) getWidth() * 0.5f, (float) getHeight() * 0.5f) - world * zoom;
    updateNodeTransforms();
    repaint();
}

void NodeCanvas::setZoomLevel (float newZoom, juce::Point<float> focus)
{
    newZoom = juce::jlimit (minZoom, maxZoom, newZoom);
    if (std::abs (newZoom - zoom) < 0.001f)
        return;
    panOffset = focus - (focus - panOffset) / zoom * newZoom;
    zoom = newZoom;
    updateNodeTransforms();
    updateZoomPill();
    repaint();
}

void NodeCanvas::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    if (std::abs (wheel.deltaY) > 0.0f)
    {
        const auto target = juce::jlimit (minZoom, maxZoom, zoom + wheel.deltaY * 0.1f);
        if (std::abs (target - zoom) > 0.001f)
            setZoomLevel (target, e.position);
    }
}

void NodeCanvas::mouseMagnify (const juce::MouseEvent& e, float scaleFactor)
{
    setZoomLevel (zoom * scaleFactor, e.position);
}

void NodeCanvas::resetView()
{
    zoom = 1.0f;
    panOffset = {};
    updateNodeTransforms();
    updateZoomPill();
    repaint();
}

void NodeCanvas::zoomToFit()
{
    if (nodeComponents.empty())
    {
        resetView();
        return;
    }

    bool any = false;
    float left = 0, top = 0, right = 0, bottom = 0;
    for (auto& c : nodeComponents)
    {
        auto* n = c->getNode();
        if (n == nullptr || ! c->isVisible())
            continue;
        const float r = n->posX + (float) c->getWidth(), btm = n->posY + (float) c->getHeight();
        if (! any)
        {
            left = n->posX, top = n->posY, right = r, bottom = btm;
            any = true;
        }
        else
        {
            left = std::min (left, n->posX), top = std::min (top, n->posY);
            right = std::max (right, r), bottom = std::max (bottom, btm);
        }
    }

    const float boxWidth = right - left, boxHeight = bottom - top;
    if (! any || boxWidth < 1.0f || boxHeight < 1.0f)
    {
        zoom = 1.0f;
        panOffset = {};
    }
    else
    {
        const float w = (float) getWidth(), h = (float) getHeight();
        zoom = juce::jlimit (minZoom, 1.0f, 0.8f * std::min ((w - 120.0f) / boxWidth, (h - 120.0f) / boxHeight));
        panOffset = { (w - boxWidth * zoom) * 0.5f - left * zoom, (h - boxHeight * zoom) * 0.5f - top * zoom };
    }
    updateNodeTransforms();
    updateZoomPill();
    repaint();
}

void NodeCanvas::toggleMinimap()
{
    minimapVisible = ! minimapVisible;
    if (minimap != nullptr)
        minimap->setVisible (minimapVisible);
    repaint();
}

void NodeCanvas::placeComponent (NodeComponent& component) const
{
    if (auto* n = component.getNode())
    {
        const auto corner = worldToScreen ({ n->posX, n->posY });
        component.setTopLeftPosition ((int) corner.x, (int) corner.y);
    }
    component.setContentScale (zoom);
}

void NodeCanvas::updateNodeTransforms()
{
    for (auto& c : nodeComponents)
        if (c->getNode() != nullptr && ! c->isMoving())
            placeComponent (*c);
    refreshCables();
}

void NodeCanvas::refreshCables()
{
    for (auto* list : { &cables, &proxyCables })
        for (auto& cable : *list)
        {
            cable->setZoom (zoom);
            cable->repaint();
            cable->updatePosition();
        }
}

void NodeCanvas::updateZoomPill()
{
    if (zoomPill != nullptr)
        zoomPill->setText (juce::String (juce::roundToInt (zoom * 100.0f)) + "%");
}

void NodeCanvas::onVBlank (double timestampSeconds)
{
    const double step = lastFrameTime > 0.0 ? std::min (0.1, timestampSeconds - lastFrameTime) : 1.0 / 60.0;
    lastFrameTime = timestampSeconds;

    for (auto* list : { &cables, &proxyCables })
        for (auto& cable : *list)
            if (! cable->isInDragMode() && cable->advanceAnimation ((float) step))
                cable->repaint (cable->getDirtyArea());

    for (auto& c : nodeComponents)
        if (c->isVisible())
            c->animationTick ((float) step);
}

//==============================================================================
void NodeCanvas::paint (juce::Graphics& g)
{
    g.fillAll (LF::getBackgroundColour());
    paintGrid (g);

    if (rubberBandActive)
    {
        const juce::Rectangle<float> band (rubberBandStart, rubberBandEnd);
        g.setColour (LF::getAccentColour().withAlpha (0.1f));
        g.fillRect (band);
        g.setColour (LF::getAccentColour().withAlpha (0.5f));
        g.drawRect (band, 1.0f);
    }

    if (openGroupId.isNotEmpty())
        paintGroupBanner (g);

    if (fileDragOver)
    {
        const auto b = getLocalBounds().toFloat();
        g.setColour (LF::getAccentColour().withAlpha (0.1f));
        g.fillRect (b);
        g.setColour (LF::getAccentColour().withAlpha (0.5f));
        g.drawRect (b, 3.0f);
        g.setFont (LF::getInterStatic (14.0f, LF::FontWeight::Medium));
        g.drawText ("Drop file to create node", b, juce::Justification::centred, false);
    }
}

void NodeCanvas::paintGrid (juce::Graphics& g) const
{
    const float s = 20.0f * zoom;
    const float minorAlpha = 0.08f * juce::jlimit (0.0f, 1.0f, (s - 8.0f) / 8.0f);
    const float majorAlpha = 0.14f * juce::jlimit (0.0f, 1.0f, (5.0f * s - 8.0f) / 8.0f);
    if (! (majorAlpha > 0.0f))
        return;

    const int step = minorAlpha > 0.0f ? 1 : 5;
    const float spacing = s * (float) step;
    const int firstColumn = (int) std::ceil ((-1.0f - panOffset.x) / spacing) * step;
    const int firstRow = (int) std::ceil ((-1.0f - panOffset.y) / spacing) * step;
    const float w = (float) getWidth(), h = (float) getHeight();

    juce::RectangleList<float> minor, major;
    for (int i = firstColumn;; i += step)
    {
        const float x = (float) i * s + panOffset.x - 1.0f;
        if (x >= w)
            break;
        for (int j = firstRow;; j += step)
        {
            const float y = (float) j * s + panOffset.y - 1.0f;
            if (y >= h)
                break;
            const juce::Rectangle<float> dot (x, y, 2.0f, 2.0f);
            if (i % 5 == 0 && j % 5 == 0)
                major.addWithoutMerging (dot);
            else
                minor.addWithoutMerging (dot);
        }
    }

    if (minorAlpha > 0.0f)
    {
        g.setColour (LF::getTextColour().withAlpha (minorAlpha));
        g.fillRectList (minor);
    }
    g.setColour (LF::getTextColour().withAlpha (majorAlpha));
    g.fillRectList (major);
}

void NodeCanvas::paintGroupBanner (juce::Graphics& g) const
{
    g.setColour (LF::getAccentColour());
    g.drawRect (getLocalBounds(), 1);

    juce::String name = "Group";
    if (project != nullptr)
        for (auto& n : project->getNodes())
            if (n->id.toString() == openGroupId)
            {
                name = n->displayName.isNotEmpty() ? n->displayName : n->name;
                break;
            }

    const auto font = LF::getInterStatic (12.0f, LF::FontWeight::Medium);
    const auto text = "Inside: " + name + "   (Esc to exit)";
    const float x = minimapVisible && minimap != nullptr ? (float) minimap->getRight() + 8.0f : 8.0f;
    const float width = font.getStringWidthFloat (text) + 16.0f;

    g.setColour (LF::getSurfaceColour());
    g.fillRoundedRectangle (x, 8.0f, width, 28.0f, 6.0f);
    g.setColour (LF::getDividerColour());
    g.drawRoundedRectangle (x + 0.5f, 8.5f, juce::jmax (0.0f, width - 1.0f), 27.0f, 6.0f, 1.0f);
    g.setColour (LF::getTextColour());
    g.setFont (font);
    g.drawText (text, juce::Rectangle<float> (x + 8.0f, 8.0f, juce::jmax (0.0f, width - 16.0f), 28.0f), juce::Justification::centredLeft, true);
}

void NodeCanvas::resized()
{
    if (minimap != nullptr)
    {
        minimap->setTopLeftPosition (8, 8);
        minimap->toFront (false);
    }
    if (zoomPill != nullptr)
    {
        zoomPill->setBounds (getWidth() - 72, getHeight() - 30, 64, 22);
        zoomPill->toFront (false);
    }
    refreshCables();
}

std::unique_ptr<juce::AccessibilityHandler> NodeCanvas::createAccessibilityHandler()
{
    return std::make_unique<CanvasAccessibilityHandler> (*this);
}

//==============================================================================
void NodeCanvas::addListener (Listener* listener)
{
    if (listener != nullptr)
        listeners.add (listener);
}

void NodeCanvas::removeListener (Listener* listener)
{
    listeners.remove (listener);
}

void NodeCanvas::selectNode (NodeComponent* component)
{
    const juce::ScopedValueSetter<bool> guard (selectionGuard, true);
    for (auto* c : selection)
        if (c != component)
            c->setSelected (false);
    selection.clear();
    if (component == nullptr)
    {
        if (primarySelection != nullptr)
            primarySelection->setSelected (false);
        primarySelection = nullptr;
        return;
    }
    if (component != primarySelection)
    {
        if (primarySelection != nullptr)
            primarySelection->setSelected (false);
        primarySelection = component;
        component->setSelected (true);
    }
    selection.push_back (component);
    if (auto* n = primarySelection->getNode())
        listeners.call ([n] (Listener& l) { l.nodeSelected (n); });
}

void NodeCanvas::addToSelection (NodeComponent* component)
{
    if (component == nullptr || isNodeSelected (component))
        return;
    {
        const juce::ScopedValueSetter<bool> guard (selectionGuard, true);
        component->setSelected (true);
    }
    selection.push_back (component);
    primarySelection = component;
    if (auto* n = component->getNode())
        listeners.call ([n] (Listener& l) { l.nodeSelected (n); });
}

void NodeCanvas::removeFromSelection (NodeComponent* component)
{
    if (component == nullptr)
        return;
    {
        const juce::ScopedValueSetter<bool> guard (selectionGuard, true);
        component->setSelected (false);
    }
    selection.erase (std::remove (selection.begin(), selection.end(), component), selection.end());
    if (component != primarySelection)
        return;
    if (selection.empty())
    {
        primarySelection = nullptr;
        listeners.call ([] (Listener& l) { l.selectionCleared(); });
        return;
    }
    primarySelection = selection.back();
    if (auto* n = primarySelection->getNode())
        listeners.call ([n] (Listener& l) { l.nodeSelected (n); });
}

void NodeCanvas::deselectAll()
{
    {
        const juce::ScopedValueSetter<bool> guard (selectionGuard, true);
        for (auto& c : nodeComponents)
            c->setSelected (false);
    }
    selection.clear();
    primarySelection = nullptr;
    listeners.call ([] (Listener& l) { l.selectionCleared(); });
}

bool NodeCanvas::isNodeSelected (const NodeComponent* component) const noexcept
{
    return std::find (selection.begin(), selection.end(), component) != selection.end();
}

void NodeCanvas::nodeComponentSelected (NodeComponent* component)
{
    if (! selectionGuard)
        selectNode (component);
}

void NodeCanvas::nodeComponentDoubleClicked (NodeComponent* component)
{
    if (auto* n = component->getNode())
        listeners.call ([n] (Listener& l) { l.nodeDoubleClicked (n); });
}

void NodeCanvas::nodeComponentMoved (NodeComponent* component)
{
    auto* n = component->getNode();
    if (n == nullptr)
        return;
    const auto world = screenToWorld (component->getPosition().toFloat());
    n->posX = world.x;
    n->posY = world.y;
    refreshCables();
}

void NodeCanvas::nodeComponentDragEnded (NodeComponent* component)
{
    if (auto* n = component->getNode())
        listeners.call ([n] (Listener& l) { l.nodeMoveEnded (n); });
}

void NodeCanvas::nodeComponentContextMenuRequested (NodeComponent* component)
{
    if (auto* n = component->getNode())
    {
        selectNode (component);
        listeners.call ([n] (Listener& l) { l.nodeContextMenuRequested (n); });
    }
}

// Drag-to-connect, the canvas's own gestures and keys come with its editing.
void NodeCanvas::nodeComponentStartedConnection (NodeComponent* component, int outputPort) { startConnection (component, outputPort); }
void NodeCanvas::nodeComponentDraggedConnection (NodeComponent*, juce::Point<float> p) { updateDragConnection (p); }
void NodeCanvas::nodeComponentEndedConnection (NodeComponent*, juce::Point<float>) { cancelConnection(); }
void NodeCanvas::startConnection (NodeComponent* source, int sourcePort) { dragSource = source, dragSourcePort = sourcePort; }
void NodeCanvas::updateDragConnection (juce::Point<float>) {}
void NodeCanvas::cancelConnection() { dragCable.reset(), dragSource = nullptr; }
void NodeCanvas::finishConnection (NodeComponent*, int) { cancelConnection(); }
void NodeCanvas::mouseDown (const juce::MouseEvent&) {}
void NodeCanvas::mouseDrag (const juce::MouseEvent&) {}
void NodeCanvas::mouseUp (const juce::MouseEvent&) {}
bool NodeCanvas::keyPressed (const juce::KeyPress&) { return false; }
void NodeCanvas::filesDropped (const juce::StringArray&, int, int) { fileDragOver = false, repaint(); }

void NodeCanvas::connectionDeleteRequested (ConnectionComponent*) {}

bool NodeCanvas::isInterestedInFileDrag (const juce::StringArray& files)
{
    for (auto& f : files)
        for (auto* ext : { ".mid", ".midi", ".wav", ".aif", ".aiff", ".flac", ".mp3", ".ogg" })
            if (f.endsWithIgnoreCase (ext))
                return true;
    return false;
}

void NodeCanvas::fileDragEnter (const juce::StringArray&, int, int)
{
    fileDragOver = true;
    repaint();
}

void NodeCanvas::fileDragExit (const juce::StringArray&)
{
    fileDragOver = false;
    repaint();
}

//==============================================================================
void NodeCanvas::addNode (CompositionNode* node)
{
    if (node == nullptr)
        return;
    createNodeComponent (node);
    if (node->groupId.isNotEmpty() && node->groupId != openGroupId)
        if (auto* c = findNodeComponentForNode (node))
            c->setVisible (false);
    AccessibilityAnnouncer::announce ((node->displayName.isNotEmpty() ? node->displayName : node->name) + " added");
}

void NodeCanvas::createNodeComponent (CompositionNode* node)
{
    using T = CompositionNode::Type;
    std::unique_ptr<NodeComponent> c;
    switch (node->getType())
    {
        case T::Pattern:        c = std::make_unique<PatternNodeComponent> (as<Pattern> (node)); break;
        case T::Generator:      c = std::make_unique<GeneratorNodeComponent> (as<Generator> (node)); break;
        case T::Transformer:    c = std::make_unique<TransformerNodeComponent> (as<Transformer> (node)); break;
        case T::Plugin:         c = std::make_unique<PluginNodeComponent> (as<PluginNode> (node)); break;
        case T::Mixer:          c = std::make_unique<MixerNodeComponent> (as<MixerNode> (node), project); break;
        case T::Rhythm:         c = std::make_unique<RhythmNodeComponent> (as<Rhythm> (node)); break;
        case T::Waveform:       c = std::make_unique<WaveformNodeComponent> (as<Waveform> (node)); break;
        case T::Slicer:         c = std::make_unique<SlicerNodeComponent> (as<Slicer> (node)); break;
        case T::Granular:       c = std::make_unique<GranularNodeComponent> (as<Granular> (node)); break;
        case T::Sequencer:      c = std::make_unique<SequencerNodeComponent> (as<Sequencer> (node)); break;
        case T::MidiOutput:     c = std::make_unique<MidiOutputNodeComponent> (as<MidiOutputNode> (node)); break;
        case T::MidiInput:      c = std::make_unique<MidiInputNodeComponent> (as<MidiInputNode> (node)); break;
        case T::Group:          c = std::make_unique<GroupNodeComponent> (as<GroupNode> (node)); break;
        case T::GroupInput:
        case T::GroupOutput:    c = std::make_unique<GroupIONodeComponent> (node); break;
        case T::LiveCode:       c = std::make_unique<NodeComponent> (node); break;
        case T::OscInput:       c = std::make_unique<OscInputNodeComponent> (as<OscInputNode> (node)); break;
        case T::OscOutput:      c = std::make_unique<OscOutputNodeComponent> (as<OscOutputNode> (node)); break;
        case T::AudioInput:     c = std::make_unique<AudioInputNodeComponent> (as<AudioInputNode> (node)); break;
        case T::LinkAudioInput: c = std::make_unique<LinkAudioInputNodeComponent> (as<LinkAudioInputNode> (node)); break;
        // The reserved kind has no box.
        case T::Playhead:
        default:                return;
    }

    placeComponent (*c);
    c->addListener (this);
    addAndMakeVisible (*c);
    nodeComponents.push_back (std::move (c));
    if (minimap != nullptr)
        minimap->toFront (false);
    if (zoomPill != nullptr)
        zoomPill->toFront (false);
}

void NodeCanvas::removeNode (CompositionNode* node)
{
    auto* c = findNodeComponentForNode (node);
    if (c == nullptr)
        return;

    selection.erase (std::remove (selection.begin(), selection.end(), c), selection.end());
    if (primarySelection == c)
        primarySelection = selection.empty() ? nullptr : selection.back();

    for (auto* list : { &cables, &proxyCables })
        list->erase (std::remove_if (list->begin(), list->end(),
                                     [c] (auto& cable) { return cable->getSourceComponent() == c || cable->getTargetComponent() == c; }),
                     list->end());

    c->removeListener (this);
    removeChildComponent (c);
    nodeComponents.erase (std::find_if (nodeComponents.begin(), nodeComponents.end(), [c] (auto& p) { return p.get() == c; }));
    repaint();
}

void NodeCanvas::clearNodes()
{
    primarySelection = nullptr;
    selection.clear();
    proxyCables.clear();
    cables.clear();
    for (auto& c : nodeComponents)
    {
        c->removeListener (this);
        removeChildComponent (c.get());
    }
    nodeComponents.clear();
    repaint();
}

NodeComponent* NodeCanvas::findNodeComponentForNode (const CompositionNode* node) const noexcept
{
    for (auto& c : nodeComponents)
        if (c->getNode() == node)
            return c.get();
    return nullptr;
}

NodeComponent* NodeCanvas::findNodeAtPosition (juce::Point<float> p) const noexcept
{
    for (auto& c : nodeComponents)
    {
        if (! c->isVisible())
            continue;
        const auto shown = c->getBoundsInParent().toFloat().expanded (8.0f);
        if (shown.contains (p))
            return c.get();
    }
    return nullptr;
}

void NodeCanvas::createVisualConnection (NodeComponent* source, NodeComponent* target, int targetPort, int sourcePort)
{
    if (source == nullptr || target == nullptr)
        return;
    const auto type = source->getNode() != nullptr ? source->getNode()->getOutputSignalType() : CompositionNode::SignalType::Midi;
    auto cable = std::make_unique<ConnectionComponent> (source, sourcePort, target, targetPort, type);
    cable->addListener (this);
    addAndMakeVisible (*cable);
    cable->toBack();
    cables.push_back (std::move (cable));
    updateConnections();
}

void NodeCanvas::removeVisualConnectionsFrom (NodeComponent* source, NodeComponent* target)
{
    if (source == nullptr || target == nullptr)
        return;
    cables.erase (std::remove_if (cables.begin(), cables.end(),
                                  [=] (auto& c) { return c->getSourceComponent() == source && c->getTargetComponent() == target; }),
                  cables.end());
    repaint();
}

void NodeCanvas::updateConnections()
{
    refreshCables();
}

void NodeCanvas::enterGroupView (const juce::String& groupId)
{
    savedZoom = zoom;
    savedPan = panOffset;
    openGroupId = groupId;
    deselectAll();
    applyGroupVisibility();
    zoomToFit();
}

void NodeCanvas::exitGroupView()
{
    openGroupId.clear();
    deselectAll();
    zoom = savedZoom;
    panOffset = savedPan;
    applyGroupVisibility();
    updateNodeTransforms();
    updateZoomPill();
    repaint();
}

void NodeCanvas::applyGroupVisibility()
{
    clearProxyConnections();
    for (auto& c : nodeComponents)
        if (auto* n = c->getNode())
            c->setVisible (n->groupId == openGroupId);
    for (auto& cable : cables)
        cable->setVisible (cable->getSourceComponent()->isVisible() && cable->getTargetComponent()->isVisible());
    if (openGroupId.isEmpty())
        rebuildProxyConnections();
    repaint();
}

void NodeCanvas::rebuildProxyConnections()
{
    clearProxyConnections();
    if (project == nullptr)
        return;
    for (auto& c : nodeComponents)
        if (auto* group = dynamic_cast<GroupNodeComponent*> (c.get()))
            group->rebuildExternalPorts (project);
}

void NodeCanvas::clearProxyConnections()
{
    proxyCables.clear();
}
} // namespace zarpo
