#pragma once

#include "CanvasProject.h"

#include "core/KeyboardShortcutManager.h"
#include "ui/canvas/NodeCanvas.h"
#include "ui/support/SyntheticInput.h"

#include <gtest/gtest.h>

#include <functional>

namespace zarpo::testing
{
/** Writes every report of the canvas as one line, in order. */
struct CanvasLog : NodeCanvas::Listener
{
    static juce::String nameOf (CompositionNode* n) { return n != nullptr ? n->name : juce::String ("null"); }

    void nodeSelected (CompositionNode* n) override { lines.add ("selected " + nameOf (n)); }
    void nodeDoubleClicked (CompositionNode* n) override { lines.add ("double " + nameOf (n)); }
    void nodeDeleteRequested (CompositionNode* n) override
    {
        lines.add ("delete " + nameOf (n));
        if (onDelete)
            onDelete (n);
    }
    void connectionDeleted (CompositionNode* a, CompositionNode* b) override
    {
        lines.add ("cable deleted " + nameOf (a) + ">" + nameOf (b));
        if (onCableDeleted)
            onCableDeleted (a, b);
    }
    void connectionCreated (CompositionNode* a, CompositionNode* b) override { lines.add ("connected " + nameOf (a) + ">" + nameOf (b)); }
    void nodeMoveEnded (CompositionNode* n) override { lines.add ("move ended " + nameOf (n)); }
    void canvasRightClicked (juce::Point<float> p) override { lines.add ("canvas menu " + p.toString()); }
    void selectionCleared() override { lines.add ("cleared"); }
    void connectNodeRequested (CompositionNode* n) override { lines.add ("connect " + nameOf (n)); }
    void disconnectNodeRequested (CompositionNode* n) override { lines.add ("disconnect " + nameOf (n)); }
    void nodeContextMenuRequested (CompositionNode* n) override { lines.add ("menu " + nameOf (n)); }

    juce::StringArray lines;
    std::function<void (CompositionNode*)> onDelete;
    std::function<void (CompositionNode*, CompositionNode*)> onCableDeleted;
};

/** A canvas on a real project with the default shortcut table, reporting to a log. */
struct WorkingCanvas : ::testing::Test
{
    WorkingCanvas() { canvas.addListener (&log); }
    ~WorkingCanvas() override { canvas.removeListener (&log); }

    /** Adds the node to the project and the canvas at the world point, named. */
    template <class Node>
    Node* add (std::unique_ptr<Node> node, const char* name, float x, float y)
    {
        node->name = name;
        node->posX = x;
        node->posY = y;
        auto* n = setup.add (std::move (node));
        canvas.addNode (n);
        return n;
    }

    NodeComponent* box (const CompositionNode* n) const { return canvas.findNodeComponentForNode (n); }

    /** The centre of a box's port in canvas coordinates. */
    juce::Point<float> outputPortOf (const CompositionNode* n, int port = 0) const
    {
        auto* b = box (n);
        return canvas.getLocalPoint (b, b->getOutputPortPosition (port));
    }
    juce::Point<float> inputPortOf (const CompositionNode* n, int port = 0) const
    {
        auto* b = box (n);
        return canvas.getLocalPoint (b, b->getInputPortPosition (port));
    }

    /** A cable dragged out of the source's output port and let go by the source box over the point. */
    void dragCable (const CompositionNode* source, juce::Point<float> canvasPoint, int sourcePort = 0)
    {
        auto* from = box (source);
        SyntheticMouse mouse (*from);
        mouse.press (from->getOutputPortPosition (sourcePort));
        mouse.drag (from->getLocalPoint (&canvas, canvasPoint));
        mouse.release (from->getLocalPoint (&canvas, canvasPoint));
    }

    CanvasProject setup;
    KeyboardShortcutManager shortcuts;
    NodeCanvas canvas { setup.project.get(), &shortcuts };
    CanvasLog log;
};

/** Records a connection on both nodes, as the project stores it, without engine wiring. */
inline void link (CompositionNode& from, int fromPort, CompositionNode& to, int toPort)
{
    const NodeConnection c { from.id, to.id, fromPort, toPort };
    from.addOutput (c);
    to.addInput (c);
}
} // namespace zarpo::testing
