/*
 * Edits the target host, port and note addresses of an OSC output node. Text is written on commit,
 * the two addresses together through commitAddresses, while the port follows its slider at once.
 * portDragging links the three slider callbacks: it makes changes during a drag count as
 * continuous and the end of the drag as one discrete edit. updateFromNode fills the controls
 * without reporting an edit.
 */
#include "ui/editors/OscOutputEditorPanel.h"

#include "composition/OscOutputNode.h"
#include "ui/editors/OscEditorLook.h"
#include "ui/lookandfeel/ZarpoLookAndFeel.h"

#include <utility>

namespace zarpo
{
OscOutputEditorPanel::OscOutputEditorPanel (CompositionNode* nodeToEdit)
    : NodeEditorPanel (nodeToEdit), outputNode (dynamic_cast<OscOutputNode*> (nodeToEdit))
{
    for (auto* label : { &hostLabel, &portLabel, &noteAddressLabel, &noteOffAddressLabel })
        oscEditorLook::styleCaption (*label);
    for (auto* editor : { &hostEditor, &noteAddressEditor, &noteOffAddressEditor })
        oscEditorLook::styleEditor (*editor);
    oscEditorLook::styleInfo (infoLabel);
    // The placeholder is only drawn while the editor is empty; getText() still returns an empty
    // string, and that is what the node gets.
    hostEditor.setTextToShowWhenEmpty ("(use global sender)", ZarpoLookAndFeel::getDimTextColour());

    oscEditorLook::onCommit (hostEditor, [this]
    {
        if (outputNode == nullptr)
            return;
        outputNode->targetHost = hostEditor.getText();
        if (onNodeEdited)
            onNodeEdited (true);
    });
    // The clock sends with the addresses, so both are replaced under its lock.
    oscEditorLook::onCommit (noteAddressEditor, [this] { commitAddresses(); });
    oscEditorLook::onCommit (noteOffAddressEditor, [this] { commitAddresses(); });

    portSlider.setRange (minPort, maxPort, 1.0);
    portSlider.setTextBoxStyle (juce::Slider::TextBoxRight, false, 50, 20);
    portSlider.setTitle ("OSC Port");
    // A drag reports coalesced edits and one immediate edit when it ends, so one drag is one
    // undo step; typed values and keys report at once.
    portSlider.onDragStart = [this] { portDragging = true; };
    portSlider.onValueChange = [this]
    {
        if (outputNode == nullptr)
            return;
        outputNode->oscTargetPort = juce::jlimit (minPort, maxPort, (int) portSlider.getValue());
        // Dragging from 9000 to 9003 can report false several times and then true once from
        // onDragEnd. A change outside a drag reports true straight away.
        if (onNodeEdited)
            onNodeEdited (! portDragging);
    };
    portSlider.onDragEnd = [this]
    {
        // The flag is cleared before the callback runs, so a value change caused by the callback
        // already counts as a discrete edit.
        const bool wasDragging = std::exchange (portDragging, false);
        if (wasDragging && outputNode != nullptr && onNodeEdited)
            onNodeEdited (true);
    };

    for (auto* c : std::initializer_list<juce::Component*> { &hostLabel, &hostEditor, &portLabel, &portSlider, &noteAddressLabel,
                                                             &noteAddressEditor, &noteOffAddressLabel, &noteOffAddressEditor, &infoLabel })
        addAndMakeVisible (*c);
    updateFromNode();
}

OscOutputEditorPanel::~OscOutputEditorPanel() = default;

void OscOutputEditorPanel::setNode (CompositionNode* newNode)
{
    NodeEditorPanel::setNode (newNode);
    outputNode = dynamic_cast<OscOutputNode*> (newNode);
    updateFromNode();
}

// A commit in either editor passes both current texts, so the pair on the node always matches what
// the panel shows at that moment.
void OscOutputEditorPanel::commitAddresses()
{
    if (outputNode == nullptr)
        return;
    outputNode->setNoteAddresses (noteAddressEditor.getText(), noteOffAddressEditor.getText());
    if (onNodeEdited)
        onNodeEdited (true);
}

void OscOutputEditorPanel::updateFromNode()
{
    if (outputNode == nullptr)
        return;
    hostEditor.setText (outputNode->targetHost, false);
    // The slider limits the value to its range, so a stored port outside it is shown as the
    // nearest end. The node keeps its own value because no notification is sent.
    portSlider.setValue (outputNode->oscTargetPort, juce::dontSendNotification);
    noteAddressEditor.setText (outputNode->getNoteAddress(), false);
    noteOffAddressEditor.setText (outputNode->getNoteOffAddress(), false);
    infoLabel.setText ("Sends via OSC service", juce::dontSendNotification);
}

// The four rows with 4 px between them take 108 px, and the 6 px gap and the info line bring that
// to 134. With the margins and the header, the panel needs a height of 186 to show everything in
// full.
void OscOutputEditorPanel::resized()
{
    NodeEditorPanel::resized();
    auto area = oscEditorLook::innerArea (getContentBounds());
    const std::pair<juce::Component*, juce::Component*> rows[] = {
        { &hostLabel, &hostEditor }, { &portLabel, &portSlider }, { &noteAddressLabel, &noteAddressEditor },
        { &noteOffAddressLabel, &noteOffAddressEditor }
    };
    // The gap goes before each row but the first, so none is left over above the info line, which
    // has its own 6 px.
    bool first = true;
    for (const auto& [caption, control] : rows)
    {
        if (! first)
            area.removeFromTop (juce::jmin (4, area.getHeight()));
        first = false;
        oscEditorLook::layOutRow (area, *caption, *control, 90);
    }
    area.removeFromTop (juce::jmin (6, area.getHeight()));
    infoLabel.setBounds (area.removeFromTop (juce::jmin (20, area.getHeight())));
}
} // namespace zarpo
