/*
 * Lets the user pick the device and channel of a MIDI output node and shows whether its output is
 * open. The device list comes from the system or from one lister shared by the panels;
 * populateDeviceList turns it into numbered items, and deviceChosen turns a chosen number back
 * into an identifier stored on the node. Updates from the node set the controls without
 * notification, while a user's choice writes to the node first and then calls onNodeEdited.
 * outputNode is null when the shown node is of another kind, and the edit handlers then do
 * nothing.
 */
#include "ui/editors/MidiOutputEditorPanel.h"

#include "composition/MidiOutputNode.h"
#include "core/ZarpoProject.h"
#include "ui/lookandfeel/ZarpoLookAndFeel.h"

namespace zarpo
{
namespace
{
// The function-local static is created on first use and returned by reference, so setDeviceLister
// and listOutputs work on the same object.
MidiOutputEditorPanel::DeviceLister& installedLister()
{
    static MidiOutputEditorPanel::DeviceLister lister;
    return lister;
}

juce::Array<juce::MidiDeviceInfo> listOutputs()
{
    if (const auto& lister = installedLister())
        return lister();
    return juce::MidiOutput::getAvailableDevices();
}
} // namespace

// Panels that are already open keep their items until populateDeviceList runs again.
void MidiOutputEditorPanel::setDeviceLister (DeviceLister lister)
{
    installedLister() = std::move (lister);
}

MidiOutputEditorPanel::MidiOutputEditorPanel (CompositionNode* nodeToEdit)
    : NodeEditorPanel (nodeToEdit), outputNode (dynamic_cast<MidiOutputNode*> (nodeToEdit))
{
    for (auto* label : { &deviceLabel, &channelLabel })
    {
        label->setFont (ZarpoLookAndFeel::getInterStatic (11.0f, ZarpoLookAndFeel::FontWeight::Regular));
        label->setColour (juce::Label::textColourId, ZarpoLookAndFeel::getDimTextColour());
    }
    statusLabel.setFont (ZarpoLookAndFeel::getInterStatic (10.0f, ZarpoLookAndFeel::FontWeight::Regular));
    statusLabel.setColour (juce::Label::textColourId, ZarpoLookAndFeel::getDimTextColour());
    statusLabel.setJustificationType (juce::Justification::centredLeft);

    deviceBox.setTitle ("MIDI Output Device");
    deviceBox.onChange = [this] { deviceChosen(); };
    refreshButton.setTitle ("Refresh Devices");
    refreshButton.onClick = [this] { populateDeviceList(); };

    for (int channel = 1; channel <= 16; ++channel)
        channelBox.addItem (juce::String (channel), channel);
    channelBox.setTitle ("MIDI Channel");
    channelBox.onChange = [this]
    {
        // A ComboBox uses id 0 for no selection; without this check the clamp below would turn it
        // into channel 1.
        if (outputNode == nullptr || channelBox.getSelectedId() <= 0)
            return;
        outputNode->midiChannel = juce::jlimit (1, 16, channelBox.getSelectedId());
        if (onNodeEdited)
            onNodeEdited (true);
    };

    // The element type is spelled out because pointers to different control classes give the list
    // no common type to deduce.
    for (auto* c : std::initializer_list<juce::Component*> { &deviceLabel, &deviceBox, &refreshButton, &channelLabel, &channelBox, &statusLabel })
        addAndMakeVisible (*c);

    // project is still null during construction, so this first list has no host entry; one can
    // appear only when the list is filled again later.
    populateDeviceList();
    updateFromNode();
}

void MidiOutputEditorPanel::setNode (CompositionNode* newNode)
{
    // The base call can run the virtual resized() before outputNode is replaced, so resized() must
    // not depend on outputNode.
    NodeEditorPanel::setNode (newNode);
    outputNode = dynamic_cast<MidiOutputNode*> (newNode);
    populateDeviceList();
    updateFromNode();
}

bool MidiOutputEditorPanel::hasHostEntry() const
{
    return project != nullptr && project->getHostMidiSink() != nullptr;
}

void MidiOutputEditorPanel::populateDeviceList()
{
    // Neither clearing nor selecting notifies in this method; otherwise onChange would run
    // deviceChosen and write to the node.
    deviceBox.clear (juce::dontSendNotification);
    const bool host = hasHostEntry();
    if (host)
        deviceBox.addItem ("Host (DAW)", hostItemId);
    const auto devices = listOutputs();
    // Ids start at 1 because 0 means no selection: the third device, index 2, gets id 3. Device
    // ids have to stay below hostItemId to remain distinct.
    for (int i = 0; i < devices.size(); ++i)
        deviceBox.addItem (devices[i].name, i + 1);

    const auto stored = outputNode != nullptr ? outputNode->getDeviceIdentifier() : juce::String();
    int selected = 0;
    // A stored host identifier without a host sink goes on to the device search and, when no
    // device matches, is shown as missing.
    if (stored == MidiOutputNode::hostIdentifier && host)
        selected = hostItemId;
    else
        for (int i = 0; i < devices.size() && selected == 0; ++i)
            if (devices[i].identifier == stored)
                selected = i + 1;

    // A stored device that is not present is shown as such, not as whichever device comes first.
    if (selected == 0 && stored.isNotEmpty())
    {
        if (devices.isEmpty() && ! host)
            deviceBox.addItem ("(No devices found)", 1);
        deviceBox.addItem ("(missing) " + stored, missingItemId);
        deviceBox.setSelectedId (missingItemId, juce::dontSendNotification);
        return;
    }
    if (devices.isEmpty() && ! host)
    {
        deviceBox.addItem ("(No devices found)", 1);
        deviceBox.setSelectedId (1, juce::dontSendNotification);
        return;
    }
    // With nothing stored, the box shows the host entry or the first device, but the node stays
    // unset until the user chooses.
    if (selected == 0)
        selected = host ? hostItemId : 1;
    deviceBox.setSelectedId (selected, juce::dontSendNotification);
}

void MidiOutputEditorPanel::deviceChosen()
{
    if (outputNode == nullptr)
        return;
    const int id = deviceBox.getSelectedId();
    if (id == hostItemId)
        outputNode->setDeviceIdentifier (MidiOutputNode::hostIdentifier);
    else if (id > 0)
    {
        const auto devices = listOutputs();
        // The list was read afresh and may be shorter than the one shown. The check also catches
        // the missing item: with three devices, 2000 - 1 is past the end, so the node keeps its
        // stored identifier.
        if (id - 1 >= devices.size())
            return;
        outputNode->setDeviceIdentifier (devices[id - 1].identifier);
    }
    else
        return;
    // The status depends on the device just set, so it is read after the node has changed.
    updateFromNode();
    if (onNodeEdited)
        onNodeEdited (true);
}

void MidiOutputEditorPanel::updateFromNode()
{
    if (outputNode == nullptr)
        return;
    // The box only has items 1 to 16, so a channel outside that range is clamped for display; the
    // node's value is left alone.
    channelBox.setSelectedId (juce::jlimit (1, 16, outputNode->midiChannel.load()), juce::dontSendNotification);
    const bool connected = outputNode->isOutputAvailable();
    statusLabel.setText (connected ? "Connected" : "Disconnected", juce::dontSendNotification);
    statusLabel.setColour (juce::Label::textColourId, connected ? ZarpoLookAndFeel::getStatusSuccess() : ZarpoLookAndFeel::getDimTextColour());
}

void MidiOutputEditorPanel::resized()
{
    NodeEditorPanel::resized();
    const auto content = getContentBounds();
    auto row = juce::Rectangle<int> (content.getX() + 8, content.getY() + 4, juce::jmax (0, content.getWidth() - 8), 24)
                   .getIntersection (content);
    deviceLabel.setBounds (row.removeFromLeft (juce::jmin (80, row.getWidth())));
    // The 64 px kept free are the 4 px gap and the 60 px button. In a panel 400 px wide the row
    // has 376 px, 296 after the label, so the box gets 232.
    const int boxWidth = juce::jmax (0, juce::jmin (280, row.getWidth() - 64));
    const int boxX = row.getX();
    deviceBox.setBounds (row.removeFromLeft (boxWidth));
    row.removeFromLeft (juce::jmin (4, row.getWidth()));
    refreshButton.setBounds (row.removeFromLeft (juce::jmin (60, row.getWidth())));

    auto row2 = juce::Rectangle<int> (content.getX() + 8, row.getBottom() + 6, juce::jmax (0, content.getWidth() - 8), 24)
                    .getIntersection (content);
    channelLabel.setBounds (row2.removeFromLeft (juce::jmin (80, row2.getWidth())));
    // boxX was saved before the device box was cut from its row, which lines up the left edges of
    // both boxes.
    channelBox.setBounds (boxX, row2.getY(), juce::jmin (60, juce::jmax (0, content.getRight() - boxX)), row2.getHeight());

    const int statusY = row2.getBottom() + 8;
    statusLabel.setBounds (juce::Rectangle<int> (content.getX() + 8, statusY, juce::jmax (0, content.getWidth() - 16), 20).getIntersection (content));
}
} // namespace zarpo
