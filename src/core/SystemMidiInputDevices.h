#pragma once

#include "core/MidiInputDevices.h"

namespace zarpo
{
/** The machine's own MIDI inputs, as the framework sees them. [msg] */
class SystemMidiInputDevices : public MidiInputDevices
{
public:
    juce::Array<juce::MidiDeviceInfo> getAvailableDevices() override;
    std::unique_ptr<Port> openDevice (const juce::String& identifier, juce::MidiInputCallback& callback) override;
};
} // namespace zarpo
