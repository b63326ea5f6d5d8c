/*
 * Edits the two note addresses of an OSC input node. Text goes to the node when it is committed by
 * Return or by leaving the editor, followed by onNodeEdited; updateFromNode carries the stored
 * addresses the other way. inputNode is null when the node is of another kind, and both directions
 * then do nothing.
 */
#include "ui/editors/OscInputEditorPanel.h"

#include "composition/OscInputNode.h"
#include "ui/editors/OscEditorLook.h"

namespace zarpo
{
OscInputEditorPanel::OscInputEditorPanel (CompositionNode* nodeToEdit)
    : NodeEditorPanel (nodeToEdit), inputNode (dynamic_cast<OscInputNode*> (nodeToEdit))
{
    oscEditorLook::styleCaption (noteAddressLabel);
    oscEditorLook::styleCaption (noteOffAddressLabel);
    oscEditorLook::styleEditor (noteAddressEditor);
    oscEditorLook::styleEditor (noteOffAddressEditor);
    oscEditorLook::styleInfo (infoLabel);

    // The input node reads its addresses on the message thread only: no lock is needed.
    oscEditorLook::onCommit (noteAddressEditor, [this]
    {
        if (inputNode == nullptr)
            return;
        // The text is stored as typed, and an empty one is stored as empty.
        inputNode->noteAddress = noteAddressEditor.getText();
        if (onNodeEdited)
            onNodeEdited (true);
    });
    oscEditorLook::onCommit (noteOffAddressEditor, [this]
    {
        if (inputNode == nullptr)
            return;
        inputNode->noteOffAddress = noteOffAddressEditor.getText();
        if (onNodeEdited)
            onNodeEdited (true);
    });

    for (auto* c : std::initializer_list<juce::Component*> { &noteAddressLabel, &noteAddressEditor, &noteOffAddressLabel,
                                                             &noteOffAddressEditor, &infoLabel })
        addAndMakeVisible (*c);
    updateFromNode();
}

OscInputEditorPanel::~OscInputEditorPanel() = default;

void OscInputEditorPanel::setNode (CompositionNode* newNode)
{
    NodeEditorPanel::setNode (newNode);
    // The pointer is replaced before the editors are filled, so a later focus loss writes the new
    // node's own text back to it and not text left from the previous node.
    inputNode = dynamic_cast<OscInputNode*> (newNode);
    updateFromNode();
}

void OscInputEditorPanel::updateFromNode()
{
    if (inputNode == nullptr)
        return;
    noteAddressEditor.setText (inputNode->noteAddress, false);
    noteOffAddressEditor.setText (inputNode->noteOffAddress, false);
    // The label has no text until an OSC input node is shown for the first time.
    infoLabel.setText ("Receives OSC notes from enabled OSC service", juce::dontSendNotification);
}

// At the preferred height of 140 the inner area is 88 px high. The rows, gaps and info line need
// 24 + 4 + 24 + 8 + 20 = 80, so all of them fit; in a lower panel the last ones shrink first.
void OscInputEditorPanel::resized()
{
    NodeEditorPanel::resized();
    auto area = oscEditorLook::innerArea (getContentBounds());
    oscEditorLook::layOutRow (area, noteAddressLabel, noteAddressEditor, 100);
    area.removeFromTop (juce::jmin (4, area.getHeight()));
    oscEditorLook::layOutRow (area, noteOffAddressLabel, noteOffAddressEditor, 100);
    area.removeFromTop (juce::jmin (8, area.getHeight()));
    infoLabel.setBounds (area.removeFromTop (juce::jmin (20, area.getHeight())));
}
} // namespace zarpo
