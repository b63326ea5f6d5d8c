#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <memory>

namespace zarpo
{
/** The MIDI inputs the program can open: the system's devices, or a stand-in where there are none. [msg]

    MidiInputManager reaches devices only through this, so it runs the same on a machine without
    a MIDI device as on a musician's desk.
*/
class MidiInputDevices
{
public:
    /** One opened input. Destroying it closes the device. */
    class Port
    {
    public:
        virtual ~Port() = default;
        /** From start() until stop(), every message arrives at the callback given to openDevice,
            on the device's own thread. */
        virtual void start() = 0;
        /** Returns once no callback is running any more and none will start. */
        virtual void stop() = 0;
        virtual juce::String getName() const = 0;
    };

    virtual ~MidiInputDevices() = default;

    /** The inputs present now, each with name and identifier, in the system's order. */
    virtual juce::Array<juce::MidiDeviceInfo> getAvailableDevices() = 0;

    /** Opens the input with this identifier, not yet started; nullptr when it cannot be opened.
        The callback must outlive the port. */
    virtual std::unique_ptr<Port> openDevice (const juce::String& identifier, juce::MidiInputCallback& callback) = 0;
};
} // namespace zarpo
