/*
 * Wraps a JUCE MIDI output in the program's own output interface; openSystemMidiOutput builds the
 * wrapper only around a device that did open.
 */
#include "composition/MidiOutputDevice.h"

#include <juce_audio_devices/juce_audio_devices.h>

namespace zarpo
{
namespace
{
class SystemMidiOutput final : public MidiOutputDevice
{
public:
    explicit SystemMidiOutput (std::unique_ptr<juce::MidiOutput> deviceToUse) : device (std::move (deviceToUse)) {}

    void sendMessageNow (const juce::MidiMessage& message) override { device->sendMessageNow (message); }

private:
    std::unique_ptr<juce::MidiOutput> device;
};
} // namespace

std::unique_ptr<MidiOutputDevice> openSystemMidiOutput (const juce::String& identifier)
{
    auto device = juce::MidiOutput::openDevice (identifier);
    // Returning here keeps the wrapper's pointer non-null, which sendMessageNow relies on when it
    // dereferences without a check.
    if (device == nullptr)
        return {};

    return std::make_unique<SystemMidiOutput> (std::move (device));
}
} // namespace zarpo
