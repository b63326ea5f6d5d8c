#pragma once

#include "core/MidiInputDevices.h"

#include <map>
#include <memory>
#include <mutex>

namespace zarpo::testing
{
/** MIDI inputs that a test plugs in, unplugs and plays into, on a machine without any. */
class FakeMidiInputDevices : public MidiInputDevices
{
public:
    ~FakeMidiInputDevices() override;

    /** Appears in the device list; the name is "<identifier> name" unless given. [msg] */
    void plugIn (const juce::String& identifier, const juce::String& name = {});
    /** Leaves the device list; an open port stays open but receives nothing more. [msg] */
    void unplug (const juce::String& identifier);
    /** Opening this identifier fails from now on (also for a device that is plugged in). [msg] */
    void refuseToOpen (const juce::String& identifier);

    /** Plays the message into the started port of this device on the calling thread, as the
        device's own thread would. False when no started port received it. [any] */
    bool send (const juce::String& identifier, const juce::MidiMessage& message);

    /** How many times this device was opened. [msg] */
    int getOpenCount (const juce::String& identifier) const;

    juce::Array<juce::MidiDeviceInfo> getAvailableDevices() override;
    std::unique_ptr<Port> openDevice (const juce::String& identifier, juce::MidiInputCallback& callback) override;

private:
    class FakePort;
    class Handle;

    mutable std::mutex mutex;   // guards the lists below, never held while a callback runs
    juce::Array<juce::MidiDeviceInfo> present;
    juce::StringArray refused;
    std::map<juce::String, int> openCounts;
    std::map<juce::String, std::shared_ptr<FakePort>> ports;   // the newest port per identifier
};
} // namespace zarpo::testing
