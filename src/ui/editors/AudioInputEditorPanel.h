#pragma once

#include "ui/editors/NodeEditorPanel.h"

#include <vector>

namespace zarpo
{
class AudioInputNode;

/** The docked editor of an audio input node: which device input feeds it, mono, and its gain.
    Tells the main window when another device or mono was picked. [msg] */
class AudioInputEditorPanel : public NodeEditorPanel
{
public:
    /** The names of the audio inputs the engine offers, in its order. */
    using InputLister = std::function<juce::StringArray (const AudioInputNode&)>;

    explicit AudioInputEditorPanel (CompositionNode* node);

    void setNode (CompositionNode* newNode) override;
    int getPreferredHeight() const override { return pluginForm ? 100 : 150; }
    void paint (juce::Graphics&) override;
    void resized() override;

    /** The plug-in builds' form: only the gain and a hint; the host feeds the input. */
    void setPluginForm (bool shouldShowPluginForm);
    bool isPluginForm() const noexcept { return pluginForm; }

    /** Fills the device box from the engine's inputs, when the node has its track. */
    void populateInputDevices();
    /** Gain, mono and the device box from the node, without notifications or edits. */
    void updateFromNode();
    /** After the set of devices changed. */
    void inputDeviceChanged();

    /** Replaces the engine's input list for every panel (tests list inputs without hardware);
        an empty lister restores the engine's. */
    static void setInputLister (InputLister lister);

    /** After the user picked another input device or switched mono. */
    std::function<void (CompositionNode*)> onInputDeviceChanged;

    juce::ComboBox deviceBox;
    juce::Label inputLabel { {}, "Input" };
    juce::ToggleButton monoToggle { "Mono" };
    juce::Label gainLabel { {}, "Gain" };
    juce::Slider gainSlider { juce::Slider::LinearHorizontal, juce::Slider::TextBoxRight };
    juce::Label hintLabel;

private:
    AudioInputNode* inputNode = nullptr;
    bool pluginForm = false;
    std::vector<int> separatorYs;
};
} // namespace zarpo
