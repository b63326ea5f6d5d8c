#pragma once

#include "composition/CompositionNode.h"
#include "composition/MidiOutputDevice.h"
#include "composition/Note.h"

#include <array>
#include <atomic>
#include <bitset>

namespace zarpo
{
/** Turns the notes that reach it into MIDI for one output device or the plug-in host, plain on one
    channel or MPE (member channels 2 to 16).

    Device, mode and note bookkeeping change under connectionLock, the lock the clock thread holds
    while it routes notes here; the node keeps no lock of its own. The note path allocates nothing.
*/
class MidiOutputNode : public CompositionNode
{
public:
    static constexpr const char* hostIdentifier = "#host";

    MidiOutputNode();
    /** Silences what it started, then closes the device. */
    ~MidiOutputNode() override;

    int getActivityCounter() const override { return activityCounter.load(); }
    void process (double) override {}
    /** Note-offs for everything this node started, then all-notes-off (and the bend centre in MPE). */
    void reset() override;

    //==============================================================================
    /** Opens the device named by the identifier ("#host": releases any device; empty: nothing).
        A device that cannot be opened leaves the node silent and is logged once as a warning. [msg] */
    void openDevice();
    /** Resets, then releases the device; the host sink stays. [msg] */
    void closeDevice();
    /** Nothing when unchanged; otherwise resets, releases the device, stores and opens. [msg] */
    void setDeviceIdentifier (const juce::String& identifier);
    const juce::String& getDeviceIdentifier() const noexcept { return deviceIdentifier; }
    /** Resets in the old mode, switches and, when now on, sends the MPE configuration. [msg] */
    void setMpeEnabled (bool shouldBeEnabled);
    bool isMpeEnabled() const noexcept { return mpeEnabled; }

    /** An open device, or "#host" with a host sink. The editor shows a device that is chosen but
        not available as unavailable. */
    bool isOutputAvailable() const noexcept;

    /** Plays one routed event. Events for pitches outside 0 to 127 are ignored. [clock, midi, msg]
        under the lock; allocates nothing */
    void receiveNoteEvent (const NoteEvent& event) noexcept;
    /** Through the open device, else the host sink for "#host", else dropped. */
    void send (const juce::MidiMessage& message) noexcept;

    void initMpeChannelPool() noexcept;
    /** The lowest free member channel, or 0 when all 15 are taken. */
    int allocateMpeChannel() noexcept;
    void releaseMpeChannel (int channel) noexcept;
    void sendMpeConfigMessage() noexcept;

    /** The pitch-wheel value of a bend of -1 to 1 in member-channel range units, 0 to 16383. */
    static int pitchWheelForBend (float pitchBend, int rangeSemitones) noexcept;
    /** value x 127 truncated and kept within 0 to 127 (NaN gives 0). */
    static int toMidiValue (float value) noexcept;

    juce::ValueTree getState() const override;
    /** Reads the settings as stored (unclamped), then opens the device. */
    void setState (const juce::ValueTree& tree) override;

    //==============================================================================
    std::function<void (const juce::MidiMessage&)> hostSink;    // set by the project in plug-in builds
    MidiOutputOpener deviceOpener { openSystemMidiOutput };      // tests install a capture
    std::atomic<int> midiChannel { 1 };                          // plain-mode channel 1 to 16
    std::atomic<int> mpePitchBendRange { 48 };                   // semitones

private:
    void noteOnPlain (const Note& note) noexcept;
    void noteOffPlain (int pitch) noexcept;
    void noteOnMpe (const Note& note) noexcept;
    void noteOffMpe (int pitch) noexcept;
    void sendExpression (int channel, const Note& note) noexcept;
    void replaceOutput (std::unique_ptr<MidiOutputDevice> newOutput);

    std::unique_ptr<MidiOutputDevice> output;
    juce::String deviceIdentifier;
    juce::String warnedIdentifier;      // the identifier whose failed opening was logged last
    bool mpeEnabled = false;
    std::atomic<int> activityCounter { 0 };

    // Note bookkeeping, under the lock
    std::bitset<128> soundingPitches;               // plain mode
    std::array<std::uint8_t, 128> plainChannelOf {}; // the channel each plain note-on went out on
    std::array<std::uint8_t, 128> mpeChannelOf {};   // 0: not mapped
    std::bitset<17> freeMpeChannels;                 // bits 2 to 16
};
} // namespace zarpo
