#pragma once

#include <atomic>
#include <memory>
#include <vector>

#include <juce_audio_devices/juce_audio_devices.h>

#include "engine/HostedAudioDeviceInterface.h"
#include "engine/InputDevice.h"

namespace zarpo::engine
{
class Engine;
class EditPlaybackContext;

/** The framework's device manager, holding the system device types only when asked to. */
class JuceDeviceManager : public juce::AudioDeviceManager
{
public:
    explicit JuceDeviceManager (bool addSystemTypes) : addSystemDeviceTypes (addSystemTypes) {}

    void createAudioDeviceTypes (juce::OwnedArray<juce::AudioIODeviceType>& types) override;

private:
    const bool addSystemDeviceTypes;
};

/** The engine's audio devices: the framework's device manager in the standalone program, or the
    host's process call in plug-in builds; and the list of edits that play on them. [msg unless noted] */
class DeviceManager : private juce::ChangeListener
{
public:
    explicit DeviceManager (Engine&);
    ~DeviceManager() override;

    Engine& engine;

    /** The framework's manager, used directly by the standalone bundle. Holds the system device
        types only when the engine behaviour asks for them. */
    JuceDeviceManager deviceManager;

    HostedAudioDeviceInterface& getHostedAudioDeviceInterface() noexcept { return hosted; }
    bool isHostedMode() const noexcept { return hostedMode; }

    /** 0 while there is no device. [any] */
    double getSampleRate() const;
    int getBlockSize() const;
    /** 0 to 1. */
    double getCpuUsage() const;

    /** The available devices in device order. Standalone: the active channels of the open device
        as stereo pairs (a lone channel of a pair is mono), ids "in:<pair>" and "out:<pair>";
        device objects live as long as the engine and are only marked unavailable. */
    juce::Array<WaveInputDevice*> getWaveInputDevices() const;
    juce::Array<WaveOutputDevice*> getWaveOutputDevices() const;
    WaveOutputDevice* getDefaultWaveOutDevice() const;
    juce::String getDefaultWaveOutDeviceID() const;
    juce::Array<MidiInputDevice*> getMidiInputDevices() const;
    int getNumWaveInDevices() const { return getWaveInputDevices().size(); }
    WaveInputDevice* getWaveInDevice (int index) const { return getWaveInputDevices()[index]; }

    // engine-internal -----------------------------------------------------------------------
    /** Makes the context play on the device. */
    void attachContext (EditPlaybackContext&);
    /** Takes the context off the device and waits until no block uses it, however long that block
        takes. False when it was not attached. */
    bool detachContext (EditPlaybackContext&);
    /** Takes every context off the device and waits; returns what was attached. */
    std::vector<EditPlaybackContext*> detachAllContexts();
    void attachContexts (const std::vector<EditPlaybackContext*>&);

    /** One device block for every attached context: clears the outputs, then each adds its edit. [audio] */
    void processContexts (const float* const* inputs, int numInputs, float* const* outputs, int numOutputs,
                          int numSamples, double sampleRate) noexcept;

    /** Waits, however long it takes, until a block that is running (running is set) has ended
        (finishedBlocks moved on), with a Warn each second: nothing a block uses may be freed or
        resized under it, and a plug-in can stall its block for seconds. [msg] */
    void waitForBlockToEnd (const std::atomic<bool>& running, const std::atomic<juce::uint64>& finishedBlocks);

    /** Hosted mode: replaces the device lists by the host's. */
    void setHostedDevices (int numInputChannels, int numOutputChannels);

private:
    class StandaloneCallback;
    struct ContextArray
    {
        std::vector<EditPlaybackContext*> contexts;
    };

    /** Rebuilds the wave device lists from the framework's current device. */
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void updateStandaloneDevices();
    void publishContexts (std::vector<EditPlaybackContext*>);

    HostedAudioDeviceInterface hosted;
    bool hostedMode = false;
    std::unique_ptr<StandaloneCallback> standaloneCallback;

    std::vector<std::unique_ptr<WaveInputDevice>> waveInputs;
    std::vector<std::unique_ptr<WaveOutputDevice>> waveOutputs;
    std::vector<std::unique_ptr<MidiInputDevice>> midiInputs;

    std::vector<EditPlaybackContext*> attached;   // msg copy of what the audio side sees
    // shared: msg publishes, audio reads
    std::atomic<ContextArray*> liveContexts { nullptr };
    std::atomic<bool> inCallback { false };
    std::atomic<juce::uint64> callbackCount { 0 };
};
} // namespace zarpo::engine
