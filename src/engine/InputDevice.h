#pragma once

#include <atomic>

#include <juce_core/juce_core.h>

namespace zarpo::engine
{
/** A device the engine can take input from. Flags are atomics read by the audio thread. Device
    objects live as long as the engine, so pointers to them never dangle. */
class InputDevice
{
public:
    enum class MonitorMode
    {
        off,
        on,
        automatic
    };

    InputDevice (const juce::String& name, const juce::String& deviceID);
    virtual ~InputDevice() = default;

    juce::String getName() const { return name; }
    juce::String getDeviceID() const { return deviceID; }

    /** [any] */
    bool isEnabled() const noexcept { return enabled.load(); }
    /** [msg] */
    void setEnabled (bool b) noexcept { enabled.store (b); }

    void setMonitorMode (MonitorMode m) noexcept { monitorMode.store (m); }
    MonitorMode getMonitorMode() const noexcept { return monitorMode.load(); }

    /** False once the device went away; it may come back. [any] */
    bool isAvailable() const noexcept { return available.load(); }
    void setAvailable (bool b) noexcept { available.store (b); }

private:
    const juce::String name, deviceID;
    std::atomic<bool> enabled { false };
    std::atomic<MonitorMode> monitorMode { MonitorMode::automatic };
    std::atomic<bool> available { true };
};

/** One or two channels of the audio device's input. */
class WaveInputDevice : public InputDevice
{
public:
    /** rightChannel < 0 for a mono device. */
    WaveInputDevice (const juce::String& name, const juce::String& deviceID, int leftChannel, int rightChannel);

    int getLeftChannel() const noexcept { return left; }
    int getRightChannel() const noexcept { return right; }
    bool isMono() const noexcept { return right < 0; }

    /** True when enabled, available and monitoring on or automatic. [any] */
    bool isMonitoring() const noexcept;

private:
    const int left, right;
};

/** A MIDI input of the engine. In hosted mode its flags have no effect: host MIDI reaches the
    program through the processor. */
class MidiInputDevice : public InputDevice
{
public:
    using InputDevice::InputDevice;

    void setRecordingEnabled (bool b) noexcept { recordingEnabled.store (b); }
    bool isRecordingEnabled() const noexcept { return recordingEnabled.load(); }

private:
    std::atomic<bool> recordingEnabled { false };
};

/** One or two channels of the audio device's output. */
class WaveOutputDevice
{
public:
    WaveOutputDevice (const juce::String& name, const juce::String& deviceID, int leftChannel, int rightChannel);

    juce::String getName() const { return name; }
    juce::String getDeviceID() const { return deviceID; }
    bool isEnabled() const noexcept { return true; }
    int getLeftChannel() const noexcept { return left; }
    int getRightChannel() const noexcept { return right; }

    /** False once the device went away; it may come back. [any] */
    bool isAvailable() const noexcept { return available.load(); }
    void setAvailable (bool b) noexcept { available.store (b); }

private:
    const juce::String name, deviceID;
    const int left, right;
    std::atomic<bool> available { true };
};
} // namespace zarpo::engine
