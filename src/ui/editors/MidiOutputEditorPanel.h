#pragma once

#include "ui/editors/NodeEditorPanel.h"

#include <juce_audio_devices/juce_audio_devices.h>

namespace zarpo
{
class MidiOutputNode;

/** The docked editor of a MIDI output node: device, channel and whether the output is open. [msg] */
class MidiOutputEditorPanel : public NodeEditorPanel
{
public:
    /** The MIDI outputs the system offers, in its order. */
    using DeviceLister = std::function<juce::Array<juce::MidiDeviceInfo>()>;

    explicit MidiOutputEditorPanel (CompositionNode* node);

    void setNode (CompositionNode* newNode) override;
    int getPreferredHeight() const override { return 160; }
    void resized() override;

    /** Lists the devices again and selects the node's. Never changes the node. */
    void populateDeviceList();
    /** The channel and the connection status from the node. */
    void updateFromNode();

    /** Replaces the system's device list for every panel (tests list devices without hardware);
        an empty lister restores the system's. */
    static void setDeviceLister (DeviceLister lister);

    static constexpr int hostItemId = 1000;
    /** The item that stands for a stored device that is not present. */
    static constexpr int missingItemId = 2000;

    juce::Label deviceLabel { {}, "MIDI Device" };
    juce::ComboBox deviceBox;
    juce::TextButton refreshButton { "Refresh" };
    juce::Label channelLabel { {}, "Channel" };
    juce::ComboBox channelBox;
    juce::Label statusLabel;

private:
    void deviceChosen();
    bool hasHostEntry() const;

    MidiOutputNode* outputNode = nullptr;
};
} // namespace zarpo
