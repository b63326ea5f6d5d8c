/*
 * Shows a project's nodes as boxes joined by cables on a surface that pans and zooms, and turns
 * mouse, key and file input into selection, connections and listener calls. The nodes hold world
 * positions; panOffset and zoom map them to pixels, so a change to either has to be followed by
 * updateNodeTransforms. nodeComponents, cables and proxyCables own the children, while boxesByNode
 * and cablesByBox index them by raw pointer and must be kept in step. The frame clock drives
 * onVBlank, which advances the animations and repaints only what moved. Opening a group filters
 * what is visible, and proxy cables stand in for its hidden crossings at the top level.
 */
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
#include "core/KeyboardShortcutManager.h"
#include "core/ZarpoProject.h"
#include "ui/canvas/CableLanding.h"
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
#include "ui/canvas/RefusedDropNotice.h"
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
#include <unordered_set>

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
        // Hidden boxes count too, such as the members of a group while the top level is shown.
        const auto n = (int) canvas->getNodeComponents().size();
        return juce::String (n) + " node" + (n == 1 ? "" : "s");
    }

private:
    NodeCanvas* canvas;
};

// Null when the node's real class is not the one asked for, and the box is then constructed with
// that null.
template <class Node>
Node* as (CompositionNode* node) { return dynamic_cast<Node*> (node); }

/** The grabbing hand shown while the middle button pans. JUCE 7.0.5 decodes its own dragging-hand
    cursor on X11 from an embedded GIF, reading outside the decoder's table, so the canvas draws
    its hand from the icon font instead: white with a dark edge, the hot spot in the palm. */
const juce::MouseCursor& panCursor()
{
    // Built on the first call and kept, so the image is drawn once however often a pan starts.
    static const juce::MouseCursor cursor = [] {
        constexpr int size = 24;
        juce::Image image (juce::Image::ARGB, size, size, true);
        juce::Graphics g (image);
        g.setFont (LF::getMaterialIconStatic (20.0f));
        const juce::String hand = juce::String::charToString ((juce::juce_wchar) 0xe925);   // pan_tool
        const juce::Rectangle<int> area (0, 0, size, size);
        g.setColour (juce::Colours::black.withAlpha (0.8f));
        // The four dark copies, each one pixel off in a different direction, have to come first:
        // the white glyph drawn over them leaves only their rim visible.
        for (auto offset : { juce::Point<int> (-1, 0), { 1, 0 }, { 0, -1 }, { 0, 1 } })
            g.drawText (hand, area + offset, juce::Justification::centred, false);
        g.setColour (juce::Colours::white);
        g.drawText (hand, area, juce::Justification::centred, false);
        return juce::MouseCursor (image, size / 2, size / 2);
    }();
    return cursor;
}
} // namespace

//==============================================================================
NodeCanvas::ZoomPill::ZoomPill (NodeCanvas& owner) : canvas (owner)
{
    setTooltip ("Zoom (click for presets)");
}

void NodeCanvas::ZoomPill::setText (const juce::String& newText)
{
    // Small zoom steps often round to the same percentage: 1.000 and 1.004 both read 100%, and the
    // second asks for no repaint.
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

// The item ids carry the meaning: a positive id is the zoom in percent, -1 is the fit, and 0 is
// what JUCE reports for a dismissed menu. A preset is ticked only when the rounded zoom equals it,
// so at 120% none is. Presets zoom about the centre of the canvas, not about the pill.
void NodeCanvas::ZoomPill::mouseDown (const juce::MouseEvent&)
{
    const int current = juce::roundToInt (canvas.getZoomLevel() * 100.0f);
    juce::PopupMenu menu;
    for (int percent : { 50, 100, 150, 200 })
        menu.addItem (percent, juce::String (percent) + "%", true, percent == current);
    menu.addSeparator();
    menu.addItem (-1, "Zoom to Fit");

    // The choice arrives through a callback, and by then the canvas may be gone; the weak
    // reference is null in that case.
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
    // This already calls resized() while the minimap and the pill do not exist, which is why
    // resized() tests both for null. The call at the end of the constructor places them.
    setSize (1600, 1000);
    setWantsKeyboardFocus (true);
    setTitle ("Composition Canvas");
    setDescription ("Node graph for building compositions");
    // The backdrop covers the whole canvas in the theme's background: what lies behind it is not
    // painted again under each box or cable that repaints.
    setOpaque (LF::getBackgroundColour().isOpaque());

    // Kept above everything added later without reordering the children at each addition.
    minimap = std::make_unique<MinimapOverlay> (*this);
    minimap->setAlwaysOnTop (true);
    addAndMakeVisible (*minimap);

    zoomPill = std::make_unique<ZoomPill> (*this);
    zoomPill->setAlwaysOnTop (true);
    addAndMakeVisible (*zoomPill);
    updateZoomPill();

    refusedDropNotice = std::make_unique<RefusedDropNotice>();
    addChildComponent (*refusedDropNotice);

    // Registered after the children exist, because onVBlank uses refusedDropNotice without a null
    // test.
    UiFrameClock::getInstance().addListener (this, UiFrameClock::tickRateHz);
    resized();
}

NodeCanvas::~NodeCanvas()
{
    // No frame may reach a half-destroyed canvas.
    UiFrameClock::getInstance().removeListener (this);
    for (auto& c : nodeComponents)
        c->removeListener (this);
    nodeComponents.clear();
    cables.clear();
    boxesByNode.clear();
    cablesByBox.clear();
    // The pill and the minimap hold references to this canvas, so they go here, while its other
    // members still exist.
    zoomPill.reset();
    minimap.reset();
    proxyCables.clear();
    dragCable.reset();
}

//==============================================================================
juce::Point<float> NodeCanvas::worldToScreen (juce::Point<float> world) const noexcept
{
    // With zoom 2 and panOffset (100, 50), world (30, 20) lands at (100 + 60, 50 + 40) = (160,
    // 90). panOffset is thus the pixel at which the world origin appears.
    return panOffset + world * zoom;
}

juce::Point<float> NodeCanvas::screenToWorld (juce::Point<float> screen) const noexcept
{
    // The exact inverse of worldToScreen. It divides by zoom, which must not be zero; setZoomLevel
    // and zoomToFit clamp it to minZoom at the low end.
    return (screen - panOffset) / zoom;
}

void NodeCanvas::panTo (juce::Point<float> world)
{
    // Solves worldToScreen (world) = centre for the offset. On a 1600 by 1000 canvas at zoom 2,
    // world (500, 300) gives (800 - 1000, 500 - 600) = (-200, -100), and -200 + 500 * 2 is 800
    // again.
    panOffset = juce::Point<float> ((float) getWidth() * 0.5f, (float) getHeight() * 0.5f) - world * zoom;
    updateNodeTransforms();
    repaint();
}

void NodeCanvas::setZoomLevel (float newZoom, juce::Point<float> focus)
{
    newZoom = juce::jlimit (minZoom, maxZoom, newZoom);
    if (std::abs (newZoom - zoom) < 0.001f)
        return;
    // Keeps the world point under focus where it is. From zoom 1 and no offset, zooming to 2 about
    // (400, 300) gives an offset of (-400, -300), and world (400, 300) still maps to (400, 300).
    // The old zoom is needed here, so it is replaced only on the next line.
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
        // Counted in notches, so a notch zooms alike on every platform whatever delta it reports.
        const auto notches = wheel.deltaY / wheelNotch;
        // The factor is raised to the number of notches, so two notches multiply twice and a notch
        // back undoes a notch forward, as long as neither limit is reached.
        const auto target = juce::jlimit (minZoom, maxZoom, zoom * std::pow (zoomPerNotch, notches));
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
    // Set directly rather than through setZoomLevel, which would return early at zoom 1 and would
    // otherwise shift the offset to hold a focus point.
    zoom = 1.0f;
    panOffset = {};
    updateNodeTransforms();
    updateZoomPill();
    repaint();
}

// Fits the bounding rectangle of the visible boxes into the canvas and centres it. Hidden boxes
// are left out, so inside a group only the members that are shown count.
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
    // Without a visible box, or with a rectangle under one unit in either direction, the divisions
    // below would have nothing useful to work on, so the view falls back to its default.
    if (! any || boxWidth < 1.0f || boxHeight < 1.0f)
    {
        zoom = 1.0f;
        panOffset = {};
    }
    else
    {
        const float w = (float) getWidth(), h = (float) getHeight();
        // Takes the tighter direction, leaves 120 pixels and a further fifth free, and never
        // enlarges past 100%. Boxes spanning 2000 by 800 on a 1600 by 1000 canvas give min (1480 /
        // 2000, 880 / 800) = 0.74, times 0.8 = 0.592.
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
        // The cast cuts the corner to whole pixels; the node keeps its exact world position, so
        // repeated zooming adds no drift. A box without a node is only scaled.
        const auto corner = worldToScreen ({ n->posX, n->posY });
        component.setTopLeftPosition ((int) corner.x, (int) corner.y);
    }
    component.setContentScale (zoom);
}

// Brings boxes and cables in line with the current panOffset and zoom, and has to run after either
// changes. Boxes reporting isMoving() are left where they are. The backdrop is not repainted here,
// so callers that change the view also call repaint().
void NodeCanvas::updateNodeTransforms()
{
    for (auto& c : nodeComponents)
        if (c->getNode() != nullptr && ! c->isMoving())
            placeComponent (*c);
    // After the boxes, because the ends of the cables follow them.
    refreshCables();
    UiFrameClock::getInstance().wake();   // the minimap follows the view
}

void NodeCanvas::refreshCables()
{
    for (auto* list : { &cables, &proxyCables })
        for (auto& cable : *list)
            refreshCable (*cable);
}

void NodeCanvas::refreshCable (ConnectionComponent& cable)
{
    cable.setZoom (zoom);
    cable.updatePosition();   // repaints only when an end or the zoom moved
}

// Goes through the index instead of every cable, so dragging one box costs only its own cables.
// Proxy cables are in the same index and follow as well.
void NodeCanvas::refreshCablesOf (const NodeComponent* box)
{
    const auto found = cablesByBox.find (box);
    if (found != cablesByBox.end())
        for (auto* cable : found->second)
            refreshCable (*cable);
}

// Takes the cable out of the lists of both its boxes, and has to run while the cable still exists
// and still knows its ends. A list that becomes empty is dropped, so an entry in cablesByBox means
// the box has at least one cable.
void NodeCanvas::unindexCable (const ConnectionComponent* cable)
{
    for (const auto* box : { (const NodeComponent*) cable->getSourceComponent(), (const NodeComponent*) cable->getTargetComponent() })
    {
        const auto found = cablesByBox.find (box);
        if (found == cablesByBox.end())
            continue;
        auto& list = found->second;
        list.erase (std::remove (list.begin(), list.end(), cable), list.end());
        if (list.empty())
            cablesByBox.erase (found);
    }
}

// Removes the cables that the predicate picks, from the index and from the list together. Each is
// unindexed inside the predicate, before erase destroys it, so no dangling pointer stays in
// cablesByBox.
void NodeCanvas::eraseCables (std::vector<std::unique_ptr<ConnectionComponent>>& list, const std::function<bool (const ConnectionComponent&)>& goes)
{
    list.erase (std::remove_if (list.begin(), list.end(),
                                [this, &goes] (auto& cable) {
                                    if (! goes (*cable))
                                        return false;
                                    unindexCable (cable.get());
                                    return true;
                                }),
                list.end());
}

void NodeCanvas::updateZoomPill()
{
    if (zoomPill != nullptr)
        zoomPill->setText (juce::String (juce::roundToInt (zoom * 100.0f)) + "%");
}

void NodeCanvas::onVBlank (double timestampSeconds)
{
    // The first frame has no predecessor and counts as 1/60 s. Later steps are capped at 0.1 s, so
    // after a rest of ten seconds the animations advance by 0.1 s instead of jumping to their end.
    const double step = lastFrameTime > 0.0 ? std::min (0.1, timestampSeconds - lastFrameTime) : 1.0 / 60.0;
    lastFrameTime = timestampSeconds;

    // Every cable's areas are gathered first: only past the frame's limit are the closest
    // merged, so far-apart flashes and dots never repaint the span between them.
    bool moved = false;
    frameAreas.clear();
    for (auto* list : { &cables, &proxyCables })
        for (auto& cable : *list)
            if (! cable->isInDragMode() && cable->tickAnimation ((float) step))
            {
                moved = true;
                // A hidden cable still advances and keeps the frames coming, but asks for no
                // repaint. Its areas are relative to itself: an area at (10, 5) in a cable at
                // (100, 50) is repainted at (110, 55) on the canvas.
                if (cable->isVisible())
                    for (const auto& area : cable->getRepaintAreas())
                        frameAreas.add (area + cable->getPosition());
            }
    frameAreas.limit();
    for (const auto& area : frameAreas.getAreas())
        repaint (area);

    for (auto& c : nodeComponents)
        if (c->isVisible())
        {
            c->animationTick ((float) step);
            // A box with a remaining activity pulse counts as movement, so the frames go on until
            // the pulse has died down.
            moved = moved || c->getActivityPulse() > 0.0f;
        }
    refusedDropNotice->tick (timestampSeconds);
    // Read by isUiFrameAnimating: once no cable, pulse or notice is active and the project is
    // stopped, the canvas no longer asks for frames. Changes made at rest therefore wake the clock
    // themselves, as updateNodeTransforms and addNode do.
    framesMoving = moved || refusedDropNotice->isVisible();
}

bool NodeCanvas::isUiFrameAnimating() const { return framesMoving || (project != nullptr && project->isPlaying()); }

void NodeCanvas::uiFrameTick() { onVBlank (UiTime::getMillisecondCounterHiRes() / 1000.0); }

//==============================================================================
void NodeCanvas::paint (juce::Graphics& g)
{
    // What is painted here lies beneath the child components, so the rubber band and the group
    // frame pass behind the boxes; the file prompt is in paintOverChildren for that reason.
    paintBackdrop (g);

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
}

void NodeCanvas::paintOverChildren (juce::Graphics& g)
{
    // Over the boxes, so the prompt stays readable on a full canvas.
    if (fileDragOver)
    {
        const auto b = getLocalBounds().toFloat();
        g.setColour (LF::getAccentColour().withAlpha (0.1f));
        g.fillRect (b);
        g.setColour (LF::getAccentColour().withAlpha (0.5f));
        g.drawRect (b, 3.0f);
        const auto font = LF::getInterStatic (14.0f, LF::FontWeight::Medium);
        const juce::String prompt ("Drop file to create node");
        // A plate under the prompt keeps it apart from the box it may fall on.
        const auto plate = b.withSizeKeepingCentre (font.getStringWidthFloat (prompt) + 32.0f, 32.0f);
        g.setColour (LF::getSurfaceColour().withAlpha (0.95f));
        g.fillRoundedRectangle (plate, 6.0f);
        g.setColour (LF::getAccentColour().withAlpha (0.5f));
        g.drawRoundedRectangle (plate, 6.0f, 1.0f);
        g.setColour (LF::getAccentColour());
        g.setFont (font);
        g.drawText (prompt, b, juce::Justification::centred, false);
    }
}

void NodeCanvas::paintBackdrop (juce::Graphics& g)
{
    const float scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    const BackdropKey key { zoom, scale, panOffset, getWidth(), getHeight(),
                            LF::getBackgroundColour().getARGB(), LF::getTextColour().getARGB() };
    // The key holds the view, the size, the pixel scale and the two theme colours; the grid is
    // laid out again only when one of them differs from the last paint.
    if (! (key == backdropKey))
    {
        layOutGrid();
        backdropKey = key;
        ++backdropRenders;
    }
    // Painted straight into the window: a solid fill and the few dots inside the clip cost less
    // than copying a cached picture of them, whatever its pixel format.
    g.fillAll (LF::getBackgroundColour());
    paintGrid (g, g.getClipBounds());
}

// Chooses dot spacing and opacity from the zoom. Minor dots fade in as their spacing grows from 8
// to 16 pixels, and major dots, five times as far apart, do so much earlier. At zoom 0.6 the
// spacing is 12, so minor dots have half their opacity, 0.04, and major ones the full 0.14.
void NodeCanvas::layOutGrid()
{
    const float s = 20.0f * zoom;
    grid.minorAlpha = 0.08f * juce::jlimit (0.0f, 1.0f, (s - 8.0f) / 8.0f);
    grid.majorAlpha = 0.14f * juce::jlimit (0.0f, 1.0f, (5.0f * s - 8.0f) / 8.0f);
    // With invisible minor dots only every fifth index is visited, which cuts the loops in
    // paintGrid to a twenty-fifth.
    grid.step = grid.minorAlpha > 0.0f ? 1 : 5;
    grid.size = s;
}

void NodeCanvas::paintGrid (juce::Graphics& g, juce::Rectangle<int> area)
{
    // Past this test the spacing is above 8 pixels: either s itself exceeds 8, or the step is 5
    // and 5 * s does. The division below and the two open-ended loops depend on that.
    if (! (grid.majorAlpha > 0.0f) || area.isEmpty())
        return;

    // Grid point (i, j) covers the two pixels from (i s + pan - 1); only those meeting the area.
    const float s = grid.size;
    const int step = grid.step;
    const float spacing = s * (float) step;
    // Finds the first index whose dot can reach the area, always a multiple of step. At zoom 1
    // without an offset, an area starting at 100 gives ceil (99 / 20) = 5, whose dot covers 99 to
    // 101. In steps of 5 the multiples also make every visited dot a major one.
    const auto firstIndex = [&] (float from, float pan) { return (int) std::ceil ((from - 1.0f - pan) / spacing) * step; };
    const int firstColumn = firstIndex ((float) juce::jmax (0, area.getX()), panOffset.x);
    const int firstRow = firstIndex ((float) juce::jmax (0, area.getY()), panOffset.y);
    const float w = (float) juce::jmin (getWidth(), area.getRight()), h = (float) juce::jmin (getHeight(), area.getBottom());

    // On whole pixels every dot is a plain rectangle fill; between pixels the dots go through
    // one antialiased list.
    const bool whole = s == std::floor (s) && panOffset.x == std::floor (panOffset.x) && panOffset.y == std::floor (panOffset.y);
    gridMinor.clear();
    gridMajor.clear();
    gridMinorWhole.clear();
    gridMajorWhole.clear();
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
            // The remainder is zero for negative multiples too, so index -10 is major and the
            // pattern runs on unbroken left of and above the world origin.
            const bool major = i % 5 == 0 && j % 5 == 0;
            if (whole)
                (major ? gridMajorWhole : gridMinorWhole).addWithoutMerging ({ (int) x, (int) y, 2, 2 });
            else
                (major ? gridMajor : gridMinor).addWithoutMerging ({ x, y, 2.0f, 2.0f });
        }
    }

    // When the step is 5 the minor lists are empty and the opacity is zero, so both fills are
    // skipped.
    if (grid.minorAlpha > 0.0f)
    {
        g.setColour (LF::getTextColour().withAlpha (grid.minorAlpha));
        g.fillRectList (gridMinor);
        g.fillRectList (gridMinorWhole);
    }
    g.setColour (LF::getTextColour().withAlpha (grid.majorAlpha));
    g.fillRectList (gridMajor);
    g.fillRectList (gridMajorWhole);
}

void NodeCanvas::paintGroupBanner (juce::Graphics& g) const
{
    g.setColour (LF::getAccentColour());
    g.drawRect (getLocalBounds(), 1);

    // The name falls back in steps: the display name, then the node's name, then "Group" when the
    // project is null or holds no node with the open id.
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
    // Starts right of the minimap while that is shown, otherwise at the canvas's own margin of 8.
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
        // toFront is called with false so that raising the overlays does not take the keyboard
        // focus from whoever has it.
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

// Makes the component the whole selection. With A and B selected and B primary, selecting B again
// clears A, leaves B's state untouched and still tells listeners about B. A null component empties
// the selection without a listener call, whereas deselectAll reports it.
void NodeCanvas::selectNode (NodeComponent* component)
{
    // While this is set, nodeComponentSelected ignores the boxes, so a setSelected that reports
    // back cannot start another selection halfway through this one.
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

// The newest addition becomes the primary selection, the one that the connect and disconnect
// commands act on. A component already selected is ignored, which keeps the list free of
// duplicates and listeners free of repeated calls.
void NodeCanvas::addToSelection (NodeComponent* component)
{
    if (component == nullptr || isNodeSelected (component))
        return;
    {
        // The guard covers only setSelected and is released before the listeners are called.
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
    // Listeners hear of it only when the primary one goes. With A, B and C added in that order,
    // removing A is silent, while removing C makes B primary and reports B.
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

// Clears the mark on every box, not just on those in the selection list, and sends
// selectionCleared even when nothing was selected.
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

// The box has already been moved in pixels; this carries the new place back into the node. With
// zoom 2 and panOffset (100, 0), a box at pixel (300, 40) gets world position (100, 20).
void NodeCanvas::nodeComponentMoved (NodeComponent* component)
{
    auto* n = component->getNode();
    if (n == nullptr)
        return;
    const auto world = screenToWorld (component->getPosition().toFloat());
    // Measured before the node's position is overwritten below: it is the shift that a group
    // passes on to its members.
    const auto moved = world - juce::Point<float> (n->posX, n->posY);
    n->posX = world.x;
    n->posY = world.y;

    // A group carries its members along, hidden or not.
    if (auto* group = dynamic_cast<GroupNode*> (n))
        for (const auto& memberId : group->childIds)
            if (auto* member = findComponentByIdText (memberId, component))
            {
                auto* m = member->getNode();
                m->posX += moved.x;
                m->posY += moved.y;
                const auto corner = worldToScreen ({ m->posX, m->posY });
                member->setTopLeftPosition ((int) corner.x, (int) corner.y);
                refreshCablesOf (member);
            }
    refreshCablesOf (component);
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

//==============================================================================
void NodeCanvas::mouseDown (const juce::MouseEvent& e)
{
    if (e.mods.isMiddleButtonDown())
    {
        panning = true;
        lastPanPoint = e.position;
        setMouseCursor (panCursor());
        return;
    }
    if (e.mods.isRightButtonDown())
    {
        if (auto* c = findNodeAtPosition (e.position))
        {
            selectNode (c);
            if (auto* n = c->getNode())
                listeners.call ([n] (Listener& l) { l.nodeContextMenuRequested (n); });
        }
        else
        {
            const auto world = screenToWorld (e.position);
            listeners.call ([world] (Listener& l) { l.canvasRightClicked (world); });
        }
        return;
    }
    // findNodeAtPosition reaches 8 pixels past a box, so a press just beside one neither clears
    // the selection nor starts a band.
    if (e.mods.isLeftButtonDown() && findNodeAtPosition (e.position) == nullptr)
    {
        // With the command key held the old selection stays, and the band adds to it on release.
        if (! e.mods.isCommandDown())
            deselectAll();
        rubberBandActive = true;
        rubberBandStart = rubberBandEnd = e.position;
    }
}

void NodeCanvas::mouseDrag (const juce::MouseEvent& e)
{
    if (panning)
    {
        // Adds the distance since the last event, so lastPanPoint has to be updated each time, or
        // earlier movement would be counted again.
        panOffset += e.position - lastPanPoint;
        lastPanPoint = e.position;
        updateNodeTransforms();
        repaint();
    }
    else if (rubberBandActive)
    {
        rubberBandEnd = e.position;
        repaint();
    }
    else if (dragCable != nullptr)
    {
        updateDragConnection (e.position);
    }
}

void NodeCanvas::mouseUp (const juce::MouseEvent& e)
{
    if (panning)
    {
        panning = false;
        setMouseCursor (juce::MouseCursor::NormalCursor);
    }
    else if (rubberBandActive)
    {
        rubberBandActive = false;
        // The rectangle takes its two corners in either order, so a band drawn up and to the left
        // works like any other. Touching a box is enough; it need not be enclosed.
        const juce::Rectangle<float> band (rubberBandStart, rubberBandEnd);
        // Gathered first: adding to the selection tells listeners, who may change the boxes.
        std::vector<NodeComponent*> touched;
        for (auto& c : nodeComponents)
            if (c->isVisible() && c->getBoundsInParent().toFloat().intersects (band))
                touched.push_back (c.get());
        for (auto* c : touched)
            addToSelection (c);
        repaint();
    }
    else if (dragCable != nullptr)
    {
        releaseDragCable (e.position);
    }
}

// Ends a drag that the canvas itself followed: the release must fall within portHitRadius of an
// input port of another box, and anything else cancels. nodeComponentEndedConnection is more
// lenient and takes the nearest port wherever on the box the release falls.
void NodeCanvas::releaseDragCable (juce::Point<float> p)
{
    auto* under = findNodeAtPosition (p);
    if (under != nullptr && under != dragSource && under->getNumInputPorts() > 0)
    {
        const auto local = under->getLocalPoint (this, p);
        const int port = under->findNearestInputPort (local);
        if (local.getDistanceFrom (under->getInputPortPosition (port)) <= NodeComponent::portHitRadius)
        {
            finishConnection (under, port);
            return;
        }
    }
    cancelConnection();
}

//==============================================================================
bool NodeCanvas::keyPressed (const juce::KeyPress& key)
{
    auto command = shortcuts != nullptr ? shortcuts->getCommandForKey (key) : juce::String();
    const auto mods = key.getModifiers();
    // Plain backspace deletes as well, but only when the shortcut table gives it no command of its
    // own.
    if (command.isEmpty() && key.getKeyCode() == juce::KeyPress::backspaceKey
        && ! mods.isShiftDown() && ! mods.isCtrlDown() && ! mods.isCommandDown() && ! mods.isAltDown())
        command = "deleteNode";

    if (command == "exitGroupView")
    {
        if (openGroupId.isEmpty())
            return false;
        exitGroupView();
        return true;
    }
    if (command == "deleteNode")
    {
        bool used = false;
        deleteSelectedNodes (used);
        return used;
    }
    if (command == "resetView")
    {
        resetView();
        return true;
    }
    if (command == "toggleMinimap")
    {
        toggleMinimap();
        return true;
    }
    if (command == "connectNode" || command == "disconnectNode")
    {
        auto* n = primarySelection != nullptr ? primarySelection->getNode() : nullptr;
        if (n == nullptr)
            return false;
        if (command == "connectNode")
            listeners.call ([n] (Listener& l) { l.connectNodeRequested (n); });
        else
            listeners.call ([n] (Listener& l) { l.disconnectNodeRequested (n); });
        return true;
    }
    return false;
}

// Sends a delete request for each selected node; the boxes themselves go only when the listener's
// side calls removeNode. The flag is only ever set to true, so the caller has to start it at
// false.
void NodeCanvas::deleteSelectedNodes (bool& used)
{
    if (selection.size() < 2)
    {
        auto* n = primarySelection != nullptr ? primarySelection->getNode() : nullptr;
        if (n != nullptr)
        {
            used = true;
            listeners.call ([n] (Listener& l) { l.nodeDeleteRequested (n); });
        }
        return;
    }

    // Each deletion may remove boxes (and their nodes), so the rest are found again by id.
    std::vector<juce::Uuid> ids;
    for (auto* c : selection)
        if (auto* n = c->getNode())
            ids.push_back (n->id);
    for (const auto& id : ids)
    {
        auto found = std::find_if (nodeComponents.begin(), nodeComponents.end(),
                                   [&id] (auto& c) { return c->getNode() != nullptr && c->getNode()->id == id; });
        // An earlier request may have taken this node along, for instance as a member of a deleted
        // group; it is then passed over.
        if (found == nodeComponents.end())
            continue;
        auto* n = (*found)->getNode();
        used = true;
        listeners.call ([n] (Listener& l) { l.nodeDeleteRequested (n); });
    }
}

//==============================================================================
void NodeCanvas::nodeComponentStartedConnection (NodeComponent* component, int outputPort)
{
    startConnection (component, outputPort);
}

void NodeCanvas::nodeComponentDraggedConnection (NodeComponent*, juce::Point<float> p)
{
    updateDragConnection (p);
}

// The point is in canvas coordinates. Without a drag cable there is nothing to end, for example
// when the source box was removed during the drag and removeNode cancelled the connection.
void NodeCanvas::nodeComponentEndedConnection (NodeComponent*, juce::Point<float> p)
{
    if (dragCable == nullptr)
        return;
    auto* under = findNodeAtPosition (p);
    if (under == nullptr || under == dragSource || under->getNumInputPorts() < 1)
    {
        cancelConnection();
        return;
    }
    // No distance test here: the nearest input port is taken, so a drop anywhere on the box
    // connects.
    finishConnection (under, under->findNearestInputPort (under->getLocalPoint (this, p)));
}


void NodeCanvas::startConnection (NodeComponent* source, int sourcePort)
{
    // Ends any earlier drag first, so at most one drag cable exists and old highlights are gone
    // before new ones are set.
    cancelConnection();
    refusedDropNotice->hide();
    if (source == nullptr)
        return;
    dragSource = source;
    dragSourcePort = sourcePort;

    using Signal = CompositionNode::SignalType;
    auto* sourceNode = source->getNode();
    auto type = sourceNode != nullptr ? sourceNode->getOutputSignalType() : Signal::Midi;
    // A group's ports can each carry a different signal, so the type of the dragged port replaces
    // the one of the node as a whole.
    if (auto* group = dynamic_cast<GroupNodeComponent*> (source))
        type = group->getOutputPortSignalType (sourcePort);

    dragCable = std::make_unique<ConnectionComponent>();
    dragCable->setInterceptsMouseClicks (false, false);   // it follows the mouse and must never catch it
    dragCable->setSignalType (type);
    dragCable->setZoom (zoom);
    addAndMakeVisible (*dragCable);
    dragCable->setSourceNode (source, sourcePort);
    // The loose end starts on the port itself, converted to canvas coordinates, so the cable has
    // no length until the mouse moves.
    dragCable->setDragEndPoint (getLocalPoint (source, source->getOutputPortPosition (sourcePort)));
    if (minimap != nullptr)
        minimap->toFront (false);
    if (zoomPill != nullptr)
        zoomPill->toFront (false);

    for (auto& c : nodeComponents)
    {
        auto* n = c->getNode();
        if (c.get() == source || n == nullptr || c->getNumInputPorts() < 1)
            continue;
        // A box lights up when its main input takes the signal, when it accepts control or audio
        // as an extra, or when either end is of a group kind. This is only a hint to the user:
        // CableLanding::land decides on release.
        const bool compatible = type == n->getInputSignalType()
                             || (type == Signal::Control && n->acceptsControlInput())
                             || (type == Signal::Audio && n->acceptsAudioInput())
                             || CableLanding::isGroupKind (n) || CableLanding::isGroupKind (sourceNode);
        c->setHighlightInputPorts (compatible);
    }
}

void NodeCanvas::updateDragConnection (juce::Point<float> p)
{
    if (dragCable == nullptr)
        return;
    dragCable->setDragEndPoint (p);

    auto* under = findNodeAtPosition (p);
    for (auto& c : nodeComponents)
    {
        // Only boxes lit by startConnection can show a hovered port.
        if (! c->areInputPortsHighlighted())
            continue;
        // -1 stands for no port. It is also sent to the boxes that are not under the mouse, so a
        // port loses its mark as soon as the cable leaves it.
        int hovered = -1;
        if (c.get() == under)
        {
            const auto local = c->getLocalPoint (this, p);
            const int port = c->findNearestInputPort (local);
            if (local.getDistanceFrom (c->getInputPortPosition (port)) <= NodeComponent::portHitRadius)
                hovered = port;
        }
        c->setHoveredInputPort (hovered);
    }
}

// Also the normal end of a successful connection, since finishConnection calls it last to drop the
// drag cable and the highlights. Calling it without a drag does no harm.
void NodeCanvas::cancelConnection()
{
    dragCable.reset();
    dragSource = nullptr;
    dragSourcePort = 0;
    for (auto& c : nodeComponents)
        c->setHighlightInputPorts (false);
}

// Turns the drag into a real connection: land checks it and settles the final ends, a Mixer grows
// if needed, then the cable is drawn, both nodes record the connection and the project wires it.
// Listeners are told last, when view and nodes agree.
void NodeCanvas::finishConnection (NodeComponent* target, int targetPort)
{
    if (dragCable == nullptr || dragSource == nullptr || target == nullptr || target == dragSource)
    {
        cancelConnection();
        repaint();
        return;
    }
    // The landing may name other boxes or ports than those dragged, so everything below uses its
    // source and target instead of dragSource and the arguments.
    const auto landing = CableLanding::land (project, [this] (const CompositionNode* n) { return findNodeComponentForNode (n); },
                                             dragSource, dragSourcePort, target, targetPort);
    if (landing.refused)
    {
        // The reason is shown at the port that refused, converted from the target's coordinates to
        // the canvas's.
        const auto droppedAt = getLocalPoint (target, target->getInputPortPosition (targetPort));
        refusedDropNotice->show (landing.reason, droppedAt, UiTime::getMillisecondCounterHiRes() / 1000.0);
        cancelConnection();
        repaint();
        return;
    }
    auto* sourceNode = landing.source->getNode();
    auto* targetNode = landing.target->getNode();

    if (landing.growsMixer)
    {
        // The project grows the Mixer (moving its bus returns up first); their cables follow.
        auto* mixer = static_cast<MixerNode*> (targetNode);
        const int oldCount = mixer->getChannelCount();
        project->growMixerChannels (mixer);
        const int shift = mixer->getChannelCount() - oldCount;
        // If 8 channels become 9, cables on the bus returns move from ports 8 and 9 to 9 and 10,
        // while channel cables stay. This has to precede addCable, or a new cable landing on port
        // 8 would be shifted along with them.
        for (auto& cable : cables)
            if (cable->getTargetComponent() == landing.target && cable->getTargetPort() >= oldCount)
                cable->setTargetNode (landing.target, cable->getTargetPort() + shift);
    }

    addCable (cables, landing.source, landing.sourcePort, landing.target, landing.targetPort, landing.cableType, true);
    // The same record goes into the source's outputs and the target's inputs; the two sides have
    // to match.
    const NodeConnection connection { sourceNode->id, targetNode->id, landing.sourcePort, landing.targetPort };
    sourceNode->addOutput (connection);
    targetNode->addInput (connection);
    if (project != nullptr)
        project->wireConnection (sourceNode, targetNode);

    if (landing.touchesGroup)
    {
        for (auto& c : nodeComponents)
            if (auto* pinBox = dynamic_cast<GroupIONodeComponent*> (c.get()))
                pinBox->updateVisualState();
        updateConnections();
    }
    else if (landing.growsMixer)
    {
        refreshCablesOf (landing.target);
    }
    // Runs once the nodes hold the connection, so the proxy cables rebuilt at the top level can
    // include it.
    if (landing.touchesGroup)
        applyGroupVisibility();

    listeners.call ([sourceNode, targetNode] (Listener& l) { l.connectionCreated (sourceNode, targetNode); });
    cancelConnection();
    repaint();
}

//==============================================================================
void NodeCanvas::connectionDeleteRequested (ConnectionComponent* cable)
{
    if (cable == nullptr)
        return;
    if (std::none_of (cables.begin(), cables.end(), [cable] (auto& c) { return c.get() == cable; }))
        return;   // proxy cables only show a crossing; the connection has its own cable
    deleteCableLater (cable);
}

void NodeCanvas::deleteCableLater (ConnectionComponent* cable)
{
    // The request comes from the cable's own mouse handler: the cable (and whatever the listener
    // removes) goes once that handler has returned.
    juce::Component::SafePointer<ConnectionComponent> pending (cable);
    juce::WeakReference<NodeCanvas> self (this);
    juce::MessageManager::callAsync ([self, pending] {
        auto* canvas = self.get();
        auto* c = pending.getComponent();
        if (canvas == nullptr || c == nullptr)
            return;
        // The cable may still exist without being in this list any more, so membership is tested
        // again at the time of deletion.
        auto& list = canvas->cables;
        if (std::none_of (list.begin(), list.end(), [c] (auto& p) { return p.get() == c; }))
            return;
        auto* from = c->getSourceComponent() != nullptr ? c->getSourceComponent()->getNode() : nullptr;
        auto* to = c->getTargetComponent() != nullptr ? c->getTargetComponent()->getNode() : nullptr;
        // With an end missing there is no pair of nodes to report; the cable is still removed
        // below.
        if (from != nullptr && to != nullptr)
            canvas->listeners.call ([from, to] (Listener& l) { l.connectionDeleted (from, to); });
        // The listener may have removed the cable itself, or the canvas.
        if (self.get() == nullptr || pending.getComponent() == nullptr)
            return;
        canvas->eraseCables (list, [c] (const ConnectionComponent& p) { return &p == c; });
        canvas->repaint();
    });
}

// MIDI files and audio files dropped on empty canvas each ask for a new node, 180 world units
// apart: three dropped at x = 100 go to 100, 280 and 460. Audio dropped on a Waveform or Slicer
// box goes to that node and takes up no place. Other extensions are skipped.
void NodeCanvas::filesDropped (const juce::StringArray& files, int x, int y)
{
    fileDragOver = false;
    repaint();

    const juce::Point<float> dropPoint ((float) x, (float) y);
    auto place = screenToWorld (dropPoint);
    constexpr float spacing = 180.0f;
    for (const auto& path : files)
    {
        const juce::File file (path);
        const auto ext = file.getFileExtension().toLowerCase();
        if (ext == ".mid" || ext == ".midi")
        {
            if (onMidiFileDropped)
                onMidiFileDropped (file, place);
            place.x += spacing;
        }
        else if (ext == ".wav" || ext == ".aif" || ext == ".aiff" || ext == ".flac" || ext == ".mp3" || ext == ".ogg")
        {
            // The node under the drop point decides for every audio file of the drop.
            auto* under = findNodeAtPosition (dropPoint);
            auto* node = under != nullptr ? under->getNode() : nullptr;
            auto* waveform = dynamic_cast<WaveformNodeComponent*> (under) != nullptr ? dynamic_cast<Waveform*> (node) : nullptr;
            auto* slicer = node != nullptr && node->getType() == CompositionNode::Type::Slicer ? dynamic_cast<Slicer*> (node) : nullptr;
            if (waveform != nullptr)
            {
                if (onWaveformFileDropped)
                    onWaveformFileDropped (file, waveform);
            }
            else if (slicer != nullptr)
            {
                if (onSlicerFileDropped)
                    onSlicerFileDropped (file, slicer);
            }
            else
            {
                if (onAudioFileDropped)
                    onAudioFileDropped (file, place);
                place.x += spacing;
            }
        }
    }
}

// One suitable file is enough to accept the whole drag; filesDropped passes over the rest. The
// extensions here and there have to agree, or a drop would be accepted and then do nothing.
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
    UiFrameClock::getInstance().wake();   // the next frames take the new box's state in
    // A member of a group that is not open gets its box all the same, but hidden;
    // applyGroupVisibility shows it when the group is entered.
    if (node->groupId.isNotEmpty() && node->groupId != openGroupId)
        if (auto* c = findNodeComponentForNode (node))
            c->setVisible (false);
    AccessibilityAnnouncer::announce ((node->displayName.isNotEmpty() ? node->displayName : node->name) + " added");
}

// Picks the box class by the node's type, then places, registers and stores it. Types without a
// box return before anything is stored, so lookups for such a node give null.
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

    // Placed before the canvas listens to the box, so this first positioning cannot come back as
    // nodeComponentMoved and overwrite the node's position with a rounded one.
    placeComponent (*c);
    c->addListener (this);
    addAndMakeVisible (*c);
    // emplace leaves an existing entry alone, so of two boxes for one node the first is the one
    // found.
    boxesByNode.emplace (node, c.get());
    nodeComponents.push_back (std::move (c));
}

// Deletes the node's box once everything that points to it has let go: the selection, a drag
// starting there, its cables and the index. The node itself is only used as a key and its
// connections are not edited.
void NodeCanvas::removeNode (CompositionNode* node)
{
    auto* c = findNodeComponentForNode (node);
    if (c == nullptr)
        return;

    // Done without a listener call; the last of the remaining selected boxes, if any, becomes
    // primary.
    selection.erase (std::remove (selection.begin(), selection.end(), c), selection.end());
    if (primarySelection == c)
        primarySelection = selection.empty() ? nullptr : selection.back();
    // A drag cable must not outlive the box it starts from.
    if (dragSource == c)
        cancelConnection();

    // Both lists are searched, since a proxy cable can end at this box as well. A box without
    // cables skips the search entirely.
    if (cablesByBox.count (c) > 0)
        for (auto* list : { &cables, &proxyCables })
            eraseCables (*list, [c] (const ConnectionComponent& cable) { return cable.getSourceComponent() == c || cable.getTargetComponent() == c; });
    cablesByBox.erase (c);

    c->removeListener (this);
    removeChildComponent (c);
    nodeComponents.erase (std::find_if (nodeComponents.begin(), nodeComponents.end(), [c] (auto& p) { return p.get() == c; }));
    // A second box of the same node, if any, is the one found from now on.
    boxesByNode.erase (node);
    for (auto& other : nodeComponents)
        if (other->getNode() == node)
        {
            boxesByNode.emplace (node, other.get());
            break;
        }
    repaint();
}

void NodeCanvas::clearNodes()
{
    primarySelection = nullptr;
    selection.clear();
    // Needs the boxes still alive, because it switches off their highlights.
    cancelConnection();
    // Taken off from the top down, each child is found by its index without a search.
    std::unordered_set<const juce::Component*> going;
    // Only cables and boxes are collected, so the minimap, the zoom pill and the drop notice stay
    // children of the canvas.
    for (auto* list : { &cables, &proxyCables })
        for (auto& cable : *list)
            going.insert (cable.get());
    for (auto& c : nodeComponents)
    {
        c->removeListener (this);
        going.insert (c.get());
    }
    for (int i = getNumChildComponents(); --i >= 0;)
        if (going.count (getChildComponent (i)) > 0)
            removeChildComponent (i);
    proxyCables.clear();
    cables.clear();
    cablesByBox.clear();
    boxesByNode.clear();
    nodeComponents.clear();
    repaint();
}

NodeComponent* NodeCanvas::findNodeComponentForNode (const CompositionNode* node) const noexcept
{
    if (node == nullptr)
        return nullptr;
    const auto found = boxesByNode.find (node);
    return found != boxesByNode.end() ? found->second : nullptr;
}

// Only visible boxes are tested, each with a margin of 8 pixels: a box whose left edge is at 100
// is still found at x = 93, but not at 91. The point is in canvas pixels, not world units.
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

// Draws a cable for a connection that the nodes already have; unlike finishConnection it neither
// records nor wires anything. A source without a node counts as MIDI.
void NodeCanvas::createVisualConnection (NodeComponent* source, NodeComponent* target, int targetPort, int sourcePort)
{
    if (source == nullptr || target == nullptr)
        return;
    const auto type = source->getNode() != nullptr ? source->getNode()->getOutputSignalType() : CompositionNode::SignalType::Midi;
    // The new cable places itself; the others have not moved.
    addCable (cables, source, sourcePort, target, targetPort, type, true);
}

void NodeCanvas::addCable (std::vector<std::unique_ptr<ConnectionComponent>>& list, NodeComponent* source, int sourcePort,
                           NodeComponent* target, int targetPort, CompositionNode::SignalType type, bool deletable)
{
    auto cable = std::make_unique<ConnectionComponent>();
    cable->setSignalType (type);
    cable->setZoom (zoom);
    // Proxy cables are added without the canvas as listener, so their delete requests do not reach
    // it.
    if (deletable)
        cable->addListener (this);
    addAndMakeVisible (*cable, 0);   // behind every box
    cable->setSourceNode (source, sourcePort);
    cable->setTargetNode (target, targetPort);
    // The index keeps raw pointers. They stay valid when the owner is moved into the list below,
    // because the cable itself does not move in memory.
    for (const auto* box : { (const NodeComponent*) source, (const NodeComponent*) target })
        cablesByBox[box].push_back (cable.get());
    list.push_back (std::move (cable));
}

NodeComponent* NodeCanvas::findComponentByIdText (const juce::String& idText, const NodeComponent* except) const noexcept
{
    for (auto& c : nodeComponents)
        if (c.get() != except && c->getNode() != nullptr && c->getNode()->id.toString() == idText)
            return c.get();
    return nullptr;
}

void NodeCanvas::removeVisualConnectionsFrom (NodeComponent* source, NodeComponent* target)
{
    if (source == nullptr || target == nullptr)
        return;
    // Removes every cable from source to target whatever its ports, but none in the opposite
    // direction. The connections stored in the nodes are not touched.
    eraseCables (cables, [=] (const ConnectionComponent& c) { return c.getSourceComponent() == source && c.getTargetComponent() == target; });
    repaint();
}

void NodeCanvas::updateConnections()
{
    refreshCables();
}

// The order matters: the view is saved before zoomToFit changes it, openGroupId is set before the
// visibility is worked out from it, and the fit comes last because it measures visible boxes only.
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
    // After the visibility, so that the proxy cables just rebuilt follow the boxes to their places
    // in the restored view.
    updateNodeTransforms();
    updateZoomPill();
    repaint();
}

// Decides what is shown from openGroupId. At the top level these are the groups and the nodes
// outside any group; in a group view, its members. Take a cable from A, outside, to B in a group:
// it is hidden in both views, and at the top level a proxy cable from A to the group's box stands
// in.
void NodeCanvas::applyGroupVisibility()
{
    const bool topLevel = openGroupId.isEmpty();
    if (! topLevel)
        clearProxyConnections();
    for (auto& c : nodeComponents)
        if (auto* n = c->getNode())
            c->setVisible (topLevel ? (n->getType() == CompositionNode::Type::Group || n->groupId.isEmpty())
                                    : n->groupId == openGroupId);
    // Comes after the boxes, since a cable is visible only when both its ends are.
    for (auto& cable : cables)
    {
        auto* from = cable->getSourceComponent();
        auto* to = cable->getTargetComponent();
        cable->setVisible (from != nullptr && to != nullptr && from->isVisible() && to->isVisible());
    }
    if (topLevel)
        rebuildProxyConnections();
    repaint();
}

// Draws one cable for each outside connection of every group, between the group's box and the
// outside box. The position j in the external list doubles as the group's port number, so
// rebuildExternalPorts has to run first.
void NodeCanvas::rebuildProxyConnections()
{
    clearProxyConnections();
    if (project == nullptr)
        return;
    for (auto& c : nodeComponents)
    {
        auto* group = dynamic_cast<GroupNodeComponent*> (c.get());
        if (group == nullptr || dynamic_cast<GroupNode*> (group->getNode()) == nullptr)
            continue;
        group->rebuildExternalPorts (project);
        const auto shownBoxOf = [this] (CompositionNode* n) -> NodeComponent* {
            auto* box = findNodeComponentForNode (n);
            // An outside node that is itself hidden, such as a member of another group, gets no
            // proxy cable here.
            return box != nullptr && box->isVisible() ? box : nullptr;
        };
        const auto& ins = group->getExternalInputs();
        for (size_t j = 0; j < ins.size(); ++j)
            if (auto* outside = shownBoxOf (ins[j].externalNode))
                addCable (proxyCables, outside, ins[j].externalPort, group, (int) j, ins[j].signalType, false);
        const auto& outs = group->getExternalOutputs();
        for (size_t j = 0; j < outs.size(); ++j)
            if (auto* outside = shownBoxOf (outs[j].externalNode))
                addCable (proxyCables, group, (int) j, outside, outs[j].externalPort, outs[j].signalType, false);
    }
}

void NodeCanvas::clearProxyConnections()
{
    // Unindexed one by one before clear() destroys them, or cablesByBox would keep pointers to
    // deleted cables.
    for (auto& cable : proxyCables)
        unindexCable (cable.get());
    proxyCables.clear();
}
} // namespace zarpo
