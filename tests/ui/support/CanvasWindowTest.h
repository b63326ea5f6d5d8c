#pragma once

#include "composition/CompositionNode.h"
#include "core/ZarpoProject.h"
#include "support/TempHome.h"
#include "ui/MainComponent.h"
#include "ui/canvas/NodeCanvas.h"
#include "ui/canvas/NodeComponent.h"
#include "ui/support/ScopedLookAndFeel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <memory>
#include <vector>

namespace zarpo::testing
{
/** A main window in a home of its own, with the moves the canvas tests make on it: put a node on
    the canvas, wire two nodes, select some, find one by name. */
class CanvasWindowTest : public ::testing::Test
{
protected:
    TempHome home;
    ScopedLookAndFeel lookAndFeel;
    MainComponent main;
    ZarpoProject& project = *main.getProject();
    NodeCanvas& canvas = *main.getCanvas();

    /** A new node of the kind, named and placed, on the canvas and in the project. */
    template <typename Node>
    Node* add (const juce::String& name, float x = 300.0f, float y = 200.0f)
    {
        auto node = std::make_unique<Node>();
        node->name = name;
        node->posX = x;
        node->posY = y;
        auto* raw = node.get();
        canvas.addNode (raw);
        project.addNode (std::move (node));
        return raw;
    }

    /** The connection recorded at both ends, as a loaded project has it. */
    static void connect (CompositionNode* a, CompositionNode* b, int sourcePort = 0, int targetPort = 0)
    {
        const NodeConnection c { a->id, b->id, sourcePort, targetPort };
        a->addOutput (c);
        b->addInput (c);
    }

    /** True when both ends record the connection. */
    static bool connected (const CompositionNode* a, const CompositionNode* b, int sourcePort = 0, int targetPort = 0)
    {
        const NodeConnection c { a->id, b->id, sourcePort, targetPort };
        const auto& outs = a->getOutputs();
        const auto& ins = b->getInputs();
        return std::find (outs.begin(), outs.end(), c) != outs.end() && std::find (ins.begin(), ins.end(), c) != ins.end();
    }

    /** Exactly these nodes selected, in this order. */
    void select (std::initializer_list<CompositionNode*> nodes)
    {
        canvas.deselectAll();
        for (auto* node : nodes)
            canvas.addToSelection (canvas.findNodeComponentForNode (node));
    }

    /** The nodes the canvas has selected, in selection order. */
    std::vector<CompositionNode*> selected() const
    {
        std::vector<CompositionNode*> nodes;
        for (auto* box : canvas.getSelection())
            nodes.push_back (box->getNode());
        return nodes;
    }

    /** The project's first node of the name, or null. */
    CompositionNode* named (const juce::String& name)
    {
        for (const auto& node : project.getNodes())
            if (node->name == name)
                return node.get();
        return nullptr;
    }
};
} // namespace zarpo::testing
