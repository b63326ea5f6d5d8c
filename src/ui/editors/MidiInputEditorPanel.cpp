/*
 * Shows the MIDI channel of an input node in a combo box and writes the user's choice back to the
 * node. The node stores 0 for all channels and 1 to 16 for a single one, while the box uses ids
 * one higher because 0 means no selection there. With a null node or one of another kind, neither
 * direction does anything.
 */
#include "ui/editors/MidiInputEditorPanel.h"

#include "composition/MidiInputNode.h"
#include "ui/lookandfeel/ZarpoLookAndFeel.h"

namespace zarpo
{
MidiInputEditorPanel::MidiInputEditorPanel (CompositionNode* nodeToEdit)
    : NodeEditorPanel (nodeToEdit), inputNode (dynamic_cast<MidiInputNode*> (nodeToEdit))
{
    channelLabel.setFont (ZarpoLookAndFeel::getInterStatic (11.0f, ZarpoLookAndFeel::FontWeight::Regular));
    channelLabel.setColour (juce::Label::textColourId, ZarpoLookAndFeel::getDimTextColour());
    infoLabel.setFont (ZarpoLookAndFeel::getInterStatic (10.0f, ZarpoLookAndFeel::FontWeight::Regular));
    infoLabel.setColour (juce::Label::textColourId, ZarpoLookAndFeel::getDimTextColour());
    infoLabel.setJustificationType (juce::Justification::centredLeft);

    channelBox.addItem ("All", 1);
    for (int channel = 1; channel <= 16; ++channel)
        channelBox.addItem (juce::String (channel), channel + 1);
    channelBox.setTitle ("MIDI Channel");
    channelBox.onChange = [this]
    {
        if (inputNode == nullptr || channelBox.getSelectedId() <= 0)
            return;
        // Id 1 (All) stores 0 and id 6 stores channel 5.
        inputNode->midiChannel = juce::jlimit (0, 16, channelBox.getSelectedId() - 1);
        if (onNodeEdited)
            onNodeEdited (true);
    };

    addAndMakeVisible (channelLabel);
    addAndMakeVisible (channelBox);
    addAndMakeVisible (infoLabel);
    // The items have to be in the box by now, or there would be no entry to select.
    updateFromNode();
}

void MidiInputEditorPanel::setNode (CompositionNode* newNode)
{
    NodeEditorPanel::setNode (newNode);
    inputNode = dynamic_cast<MidiInputNode*> (newNode);
    updateFromNode();
}

void MidiInputEditorPanel::updateFromNode()
{
    if (inputNode == nullptr)
        return;
    // Limited so that a stored value outside 0 to 16 still selects an entry, and silent so that
    // loading a node does not count as an edit.
    channelBox.setSelectedId (juce::jlimit (0, 16, inputNode->midiChannel.load()) + 1, juce::dontSendNotification);
}

void MidiInputEditorPanel::resized()
{
    NodeEditorPanel::resized();
    const auto content = getContentBounds();
    auto row = juce::Rectangle<int> (content.getX() + 8, content.getY() + 4, juce::jmax (0, content.getWidth() - 8), 24)
                   .getIntersection (content);
    channelLabel.setBounds (row.removeFromLeft (juce::jmin (80, row.getWidth())));
    channelBox.setBounds (row.removeFromLeft (juce::jmin (80, row.getWidth())));
    // Cutting pieces off the left leaves the row's bottom edge unchanged, so it still marks where
    // the line below starts.
    infoLabel.setBounds (juce::Rectangle<int> (content.getX() + 8, row.getBottom() + 8, juce::jmax (0, content.getWidth() - 16), 20)
                             .getIntersection (content));
}
} // namespace zarpo
