#pragma once

#include <cstdint>

#include "core/MidiInputDevices.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_events/juce_events.h>

#include <array>
#include <atomic>
#include <bitset>
#include <memory>
#include <vector>

namespace zarpo
{
/** The standalone program's live MIDI: the enabled input devices and the computer keyboard's note state.

    Runs on the message thread, except handleIncomingMidiMessage (the device threads) and the
    keyboard-state callbacks (whichever thread changed the keyboard state).
*/
class MidiInputManager : public juce::MidiInputCallback,
                         public juce::MidiKeyboardState::Listener,
                         public juce::Timer
{
public:
    /** Told about incoming MIDI. The three-argument midiNoteReceived runs on the thread that
        changed the keyboard state (a device thread for device notes) and must stay quick there;
        every other operation runs on the message thread. */
    class Listener
    {
    public:
        virtual ~Listener() = default;
        /** velocity 0..1; a note-off always carries 0. */
        virtual void midiNoteReceived (int note, float velocity, bool isNoteOn) = 0;
        /** controller 0..127, value 0..127, channel 1..16. */
        virtual void midiCCReceived (int controller, int value, int channel) = 0;
        /** value 0..16383, channel 1..16. */
        virtual void midiPitchWheelReceived (int value, int channel) = 0;
        /** channel pressure 0..127, channel 1..16. */
        virtual void midiAftertouchReceived (int pressure, int channel) = 0;
        /** Every device note-on and note-off, later, on the message thread. */
        virtual void midiNoteReceived (int note, float velocity, bool isNoteOn, int channel)
        {
            midiNoteReceived (note, velocity, isNoteOn);
        }
    };

    static constexpr int pollIntervalMs = 2000;
    static constexpr int defaultBaseOctave = 3;
    static constexpr float defaultQwertyVelocity = 0.8f;

    /** Uses the machine's MIDI inputs. Reads the settings file and opens the devices saved in it. */
    MidiInputManager();
    /** Uses the given devices, which must outlive the manager. */
    explicit MidiInputManager (MidiInputDevices& devicesToUse);
    ~MidiInputManager() override;

    /** Null is ignored; the same listener may be added twice. [msg] */
    void addListener (Listener* listener);
    /** Removes every occurrence. Once it returns, no device thread is inside a call to it. [msg] */
    void removeListener (Listener* listener);

    juce::Array<juce::MidiDeviceInfo> getAvailableDevices() const;
    /** Exact, case-sensitive identifier. */
    bool isDeviceEnabled (const juce::String& identifier) const;
    /** In the order they were opened. */
    juce::StringArray getEnabledDeviceIds() const;
    /** Opens and starts the input and saves the settings; nothing when it is open already. */
    void enableDevice (const juce::String& identifier);
    /** Closes the input and saves the settings; nothing when it is not open. */
    void disableDevice (const juce::String& identifier);

    /** Kept in 0..8; saves the settings. */
    void setBaseOctave (int octave);
    /** Kept in 0..1; saves the settings. */
    void setQwertyVelocity (float velocity);
    int getBaseOctave() const noexcept { return baseOctave; }
    float getQwertyVelocity() const noexcept { return qwertyVelocity; }

    /** The computer keyboard's and the devices' note state. Play computer-keyboard notes into it
        with noteOn and noteOff on channel 1; its own lock serialises them with device input. */
    juce::MidiKeyboardState& getKeyboardState() noexcept { return keyboardState; }

    /** "midi_settings.xml" in the application-data folder "Zarpo", which is created on asking. */
    static juce::File getSettingsFile();

    /** The device poll: closes open inputs that are no longer present. Runs every 2 s. */
    void refreshDeviceList();

    //==============================================================================
    // [midi] a device thread
    void handleIncomingMidiMessage (juce::MidiInput* source, const juce::MidiMessage& message) override;
    // [any] whichever thread changed the keyboard state
    void handleNoteOn (juce::MidiKeyboardState* state, int channel, int note, float velocity) override;
    void handleNoteOff (juce::MidiKeyboardState* state, int channel, int note, float velocity) override;

private:
    /** Notes one device has turned on and not yet off, per channel. */
    using HeldNotes = std::array<std::bitset<128>, 16>;

    /** What one device thread hands to the message thread. */
    struct Delivery
    {
        enum class Kind { Note, Controller, PitchWheel, Pressure };
        Kind kind = Kind::Note;
        int number = 0;       // note, controller, wheel value or pressure
        int value = 0;        // controller value
        float velocity = 0.0f;
        bool isNoteOn = false;
        int channel = 1;
        std::int64_t arrival = 0;   // on the engine's live clock, when the device thread got it
    };

    struct OpenDevice;
    class DeviceTap;

    MidiInputManager (std::unique_ptr<MidiInputDevices> owned, MidiInputDevices* borrowed);

    void timerCallback() override;
    void loadSettings();
    void saveSettings();
    void handleDeviceMessage (HeldNotes* heldByDevice, const juce::MidiMessage& message);
    void deliver (const Delivery& delivery);
    void releaseNotesHeldOnlyBy (OpenDevice& device);
    std::vector<Listener*> copyListeners() const;
    bool isListening (Listener* listener) const;

    std::unique_ptr<MidiInputDevices> ownedDevices;
    MidiInputDevices& devices;

    juce::MidiKeyboardState keyboardState;
    int baseOctave = defaultBaseOctave;
    float qwertyVelocity = defaultQwertyVelocity;
    std::vector<std::unique_ptr<OpenDevice>> openDevices;

    // shared: changed by msg, walked by the thread that changes the keyboard state
    mutable juce::CriticalSection listenerLock;
    std::vector<Listener*> listeners;

    // shared: written by msg (destructor), read by every posted delivery
    std::shared_ptr<std::atomic<bool>> alive;

    // shared: the device threads feed the keyboard state through this buffer and record their
    // held notes; msg reads a closed device's notes
    juce::CriticalSection feedLock;
    juce::MidiBuffer feedBuffer;

    juce::StringArray lastSeenDeviceIds;

    JUCE_DECLARE_NON_COPYABLE (MidiInputManager)
};
} // namespace zarpo
