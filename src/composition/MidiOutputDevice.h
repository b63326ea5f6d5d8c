#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <functional>
#include <memory>

namespace zarpo
{
/** An open MIDI output that sends each message at once; the program's is a system device, tests
    put a capture in its place. */
class MidiOutputDevice
{
public:
    virtual ~MidiOutputDevice() = default;

    /** Sends at once on the calling thread. */
    virtual void sendMessageNow (const juce::MidiMessage& message) = 0;
};

/** Opens the output with this identifier; null when it cannot be opened. [msg] */
using MidiOutputOpener = std::function<std::unique_ptr<MidiOutputDevice> (const juce::String& identifier)>;

/** Opens a system MIDI output through the framework's device list; null when that fails. [msg] */
std::unique_ptr<MidiOutputDevice> openSystemMidiOutput (const juce::String& identifier);
} // namespace zarpo
