#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace zarpo
{
class CompositionNode;
class ZarpoProject;

/** The base of the node editors docked below the canvas: the node, the project and the two
    callbacks the main window wires. [msg] */
class NodeEditorPanel : public juce::Component
{
public:
    /** The node may be null. */
    explicit NodeEditorPanel (CompositionNode* nodeToEdit);
    ~NodeEditorPanel() override = default;

    /** The editor for the node's kind; a header-only panel for kinds without their own editor;
        null for a null node, the Mixer, group inputs and outputs and the reserved kind. */
    static std::unique_ptr<NodeEditorPanel> createForNode (CompositionNode* node);

    /** Shows the node (or reads it again). */
    virtual void setNode (CompositionNode* newNode);
    /** The docking height while userHeight is below 1. */
    virtual int getPreferredHeight() const { return 360; }

    void paint (juce::Graphics&) override;

    /** A transient status text; an empty text ends it. */
    std::function<void (const juce::String&)> onStatusMessage;
    CompositionNode* node = nullptr;
    /** Set by the main window right after creating the panel; the base never reads it. */
    ZarpoProject* project = nullptr;
    /** True after a discrete edit (a snapshot now), false during a continuous one. */
    std::function<void (bool)> onNodeEdited;
    /** The height the user dragged the top edge to; -1 until dragged. */
    int userHeight = -1;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NodeEditorPanel)
};
} // namespace zarpo
