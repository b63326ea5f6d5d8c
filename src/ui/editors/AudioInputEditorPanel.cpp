/*
 * Shows one AudioInputNode and writes the user's picks back to it: device name, mono and gain.
 * Device names come from an installed lister or else from the engine, and the box is filled from
 * that list before updateFromNode() selects the node's entry in it. Edits travel the other way
 * through the control callbacks, which write the node first and then tell the panel's listeners.
 * The plug-in form hides the device and mono controls, so filling the box is skipped while it is
 * on and made up for when it is turned off.
 */
#include "ui/editors/AudioInputEditorPanel.h"

#include "composition/AudioInputNode.h"
#include "engine/AudioTrack.h"
#include "engine/DeviceManager.h"
#include "engine/Edit.h"
#include "engine/Engine.h"
#include "engine/InputDevice.h"
#include "ui/lookandfeel/ZarpoLookAndFeel.h"

namespace zarpo
{
namespace
{
// One lister shared by every panel, built on first use. Returning a reference lets
// setInputLister() assign to the same object that inputsOf() reads.
AudioInputEditorPanel::InputLister& installedLister()
{
    static AudioInputEditorPanel::InputLister lister;
    return lister;
}

// A node without a track, or a track without an edit, gives an empty list. Null devices are
// skipped, so a position in the result can differ from the device's position in the engine's list.
juce::StringArray engineInputsOf (const AudioInputNode& node)
{
    juce::StringArray names;
    auto* edit = node.track != nullptr ? node.track->getEdit() : nullptr;
    if (edit == nullptr)
        return names;
    for (auto* device : edit->engine.getDeviceManager().getWaveInputDevices())
        if (device != nullptr)
            names.add (device->getName());
    return names;
}

// An empty std::function tests false, which is how clearing the lister brings the engine's list
// back.
juce::StringArray inputsOf (const AudioInputNode& node)
{
    if (const auto& lister = installedLister())
        return lister (node);
    return engineInputsOf (node);
}

const juce::String standaloneHint { "Select an audio input from your audio device" };
const juce::String pluginHint { "Routes host audio input to connected nodes" };
} // namespace

// Panels that are already open keep their items until populateInputDevices() next runs.
void AudioInputEditorPanel::setInputLister (InputLister lister)
{
    installedLister() = std::move (lister);
}

// The cast gives null for a null node or one of another type, and each handler below checks for
// that before it touches the node.
AudioInputEditorPanel::AudioInputEditorPanel (CompositionNode* nodeToEdit)
    : NodeEditorPanel (nodeToEdit), inputNode (dynamic_cast<AudioInputNode*> (nodeToEdit))
{
    deviceBox.setTitle ("Input");
    deviceBox.onChange = [this]
    {
        if (inputNode == nullptr || inputNode->track == nullptr)
            return;
        // Ids are list positions plus 1, and 0 means nothing is selected. With id 2 the name
        // written is names[1], taken from a list read again at this moment.
        const int id = deviceBox.getSelectedId();
        const auto names = inputsOf (*inputNode);
        // The list may have changed since the box was filled.
        if (id < 1 || id > names.size())
            return;
        inputNode->inputDevice = names[id - 1];
        if (onInputDeviceChanged)
            onInputDeviceChanged (inputNode);
    };
    monoToggle.onClick = [this]
    {
        if (inputNode == nullptr)
            return;
        // The node is written before the callback runs, so a listener that reads it finds the new
        // value.
        inputNode->monoInput = monoToggle.getToggleState();
        if (onInputDeviceChanged)
            onInputDeviceChanged (inputNode);
    };

    gainSlider.setRange (-60.0, 6.0, 0.1);
    gainSlider.setTextValueSuffix (" dB");
    gainSlider.setTextBoxStyle (juce::Slider::TextBoxRight, false, 60, 20);
    gainSlider.setTitle ("Gain");
    gainSlider.onValueChange = [this]
    {
        if (inputNode == nullptr)
            return;
        inputNode->setGainDb ((float) gainSlider.getValue());
        // The gain is saved with the project: a coalesced snapshot marks it unsaved.
        if (onNodeEdited)
            onNodeEdited (false);
    };
    setupSliderReadout (gainSlider, "Gain", " dB", 1);

    hintLabel.setFont (ZarpoLookAndFeel::getInterStatic (11.0f, ZarpoLookAndFeel::FontWeight::Regular));
    hintLabel.setColour (juce::Label::textColourId, ZarpoLookAndFeel::getDimTextColour());
    hintLabel.setText (standaloneHint, juce::dontSendNotification);

    for (auto* c : std::initializer_list<juce::Component*> { &inputLabel, &deviceBox, &monoToggle, &gainLabel, &gainSlider, &hintLabel })
        addAndMakeVisible (*c);

    // The box must hold its items first, since updateFromNode() finds the node's device by
    // comparing item texts.
    populateInputDevices();
    updateFromNode();
}

// Turning the form off refills the box because setNode() and inputDeviceChanged() leave it alone
// in plug-in form. resized() is called directly since the rows move even though the panel's size
// may not.
void AudioInputEditorPanel::setPluginForm (bool shouldShowPluginForm)
{
    pluginForm = shouldShowPluginForm;
    for (auto* c : std::initializer_list<juce::Component*> { &inputLabel, &deviceBox, &monoToggle })
        c->setVisible (! pluginForm);
    hintLabel.setText (pluginForm ? pluginHint : standaloneHint, juce::dontSendNotification);
    if (! pluginForm)
        populateInputDevices();
    updateFromNode();
    resized();
    repaint();
}

void AudioInputEditorPanel::setNode (CompositionNode* newNode)
{
    NodeEditorPanel::setNode (newNode);
    inputNode = dynamic_cast<AudioInputNode*> (newNode);
    if (! pluginForm)
        populateInputDevices();
    updateFromNode();
}

void AudioInputEditorPanel::populateInputDevices()
{
    // Cleared silently, because a change notification would run onChange and could write to the
    // node in the middle of the refill.
    deviceBox.clear (juce::dontSendNotification);
    if (inputNode == nullptr || inputNode->track == nullptr)
        return;
    const auto names = inputsOf (*inputNode);
    // Items start at id 1 because ComboBox keeps 0 for "nothing selected". The onChange handler
    // relies on this offset.
    for (int i = 0; i < names.size(); ++i)
        deviceBox.addItem (names[i], i + 1);
    deviceBox.setTextWhenNothingSelected (names.isEmpty() ? "No audio inputs  -  enable one in Audio Settings"
                                                          : "Select input device...");
    deviceBox.setTextWhenNoChoicesAvailable ("No audio inputs  -  enable one in Audio Settings");
}

// Values are set without notifications. Otherwise the handlers would write them straight back to
// the node and report an edit the user never made.
void AudioInputEditorPanel::updateFromNode()
{
    if (inputNode == nullptr)
        return;
    gainSlider.setValue (inputNode->gainDb, juce::dontSendNotification);
    if (pluginForm)
        return;
    monoToggle.setToggleState (inputNode->monoInput, juce::dontSendNotification);
    // Matched by name, since ids change with the device list. When the name is not listed the
    // first item is shown, while the node keeps its stored name.
    for (int i = 0; i < deviceBox.getNumItems(); ++i)
        if (deviceBox.getItemText (i) == inputNode->inputDevice)
        {
            deviceBox.setSelectedItemIndex (i, juce::dontSendNotification);
            return;
        }
    if (deviceBox.getNumItems() > 0)
        deviceBox.setSelectedItemIndex (0, juce::dontSendNotification);
}

void AudioInputEditorPanel::inputDeviceChanged()
{
    if (! pluginForm)
        populateInputDevices();
    updateFromNode();
}

// Widths shrink with the content and never go below 0: the device box gets 200 px at w 300, 68 at
// w 120 and 0 at w 40. The clip keeps each control inside the panel when the height runs short
// too.
void AudioInputEditorPanel::resized()
{
    NodeEditorPanel::resized();
    const auto content = getContentBounds();
    const int x = content.getX(), y = content.getY(), w = content.getWidth();
    const auto clip = [this] (juce::Rectangle<int> r) { return r.getIntersection (getLocalBounds()); };
    // Rebuilt on every layout and left empty in plug-in form, so paint() then draws no line.
    separatorYs.clear();
    if (pluginForm)
    {
        gainLabel.setBounds (clip ({ x, y, 48, 24 }));
        gainSlider.setBounds (clip ({ x + 52, y, juce::jmin (150, juce::jmax (0, w - 52)), 24 }));
        hintLabel.setBounds (clip ({ x, y + 32, w, 16 }));
        return;
    }
    inputLabel.setBounds (clip ({ x, y, 48, 24 }));
    deviceBox.setBounds (clip ({ x + 52, y, juce::jmin (200, juce::jmax (0, w - 52)), 24 }));
    monoToggle.setBounds (clip ({ x + 52, y + 28, juce::jmin (80, juce::jmax (0, w - 52)), 24 }));
    separatorYs.push_back (y + 58);
    gainLabel.setBounds (clip ({ x, y + 64, 48, 24 }));
    gainSlider.setBounds (clip ({ x + 52, y + 64, juce::jmin (150, juce::jmax (0, w - 52)), 24 }));
    hintLabel.setBounds (clip ({ x, y + 96, w, 16 }));
}

void AudioInputEditorPanel::paint (juce::Graphics& g)
{
    NodeEditorPanel::paint (g);
    const auto content = getContentBounds();
    g.setColour (ZarpoLookAndFeel::getTextColour().withAlpha (0.12f));
    for (const int y : separatorYs)
        g.drawHorizontalLine (y, (float) content.getX(), (float) content.getRight());
}
} // namespace zarpo
