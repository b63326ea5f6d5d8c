#pragma once

#include "composition/CompositionNode.h"
#include "composition/Note.h"

#include "engine/MessageThreadNotifier.h"
#include "engine/AudioTrack.h"
#include "engine/Plugin.h"

#include <juce_events/juce_events.h>

#include <array>
#include <atomic>
#include <bitset>
#include <cstdint>
#include <optional>
#include <vector>

namespace zarpo
{
class MeliskPlugin;
class ZelzelPlugin;

/** The canvas node of one engine plug-in: a hosted or built-in instrument, an audio effect or a
    MIDI effect, playing routed notes into the plug-in's track as MIDI (MPE under microtuning).

    Binding, mix, state and saved-tree calls run on msg; process, note input and reset on the clock
    thread (or whichever thread routes the note) under the clock lock. A caller that rebinds the
    plug-in, the track or the flags while the clock may run holds that lock. */
class PluginNode : public CompositionNode
{
public:
    /** One user sample of the drum sampler: its slot, file name without extension and the file's
        bytes as base64 text. */
    struct CustomSampleSlot
    {
        int slot = 0;
        juce::String name;
        juce::String data;
    };

    PluginNode();
    ~PluginNode() override;

    //==============================================================================
    SignalType getOutputSignalType() const override;
    SignalType getInputSignalType() const override;
    bool acceptsControlInput() const override;
    /** An effect takes audio connections (from audio inputs and other tracks). */
    bool acceptsAudioInput() const override { return isEffect; }
    int getActivityCounter() const override;
    int getNumStates() const override;
    int getActiveStateIndex() const override;
    void setActiveState (int index) override;
    int addState() override;
    int duplicateState (int index) override;
    void deleteState (int index) override;

    /** Pushes modulated gain and pan to the track and modulated instrument parameters to the
        instrument's live settings, then counts the loop. [clock] */
    void process (double deltaBeats) override;
    /** Silences all 16 channels on the track and clears the note bookkeeping. [clock, msg] */
    void reset() override;

    juce::ValueTree getState() const override;
    /** Reads the tree (see the saved keys); touches neither the plug-in nor the track. */
    void setState (const juce::ValueTree& tree) override;

    //==============================================================================
    /** Binds the node to a plug-in (empty releases it). Adds the instrument parameters of
        internalType that are still missing, and gives them the instrument's settings. [msg] */
    void setPlugin (engine::Plugin::Ptr newPlugin);

    /** Reads the built-in instrument's live settings back into this node's parameters, so a
        preset, an editor or a patch that set the instrument is what a route modulates around and
        what comes back when the route goes. A parameter whose modulated value the instrument still
        holds keeps its plain value. Allocates nothing. [clock] */
    void adoptLiveSettings() noexcept;
    /** The plug-in's display name, or "No Plugin". */
    juce::String getPluginName() const;
    bool pluginProducesMidi() const;
    bool isEffectByDescription() const;
    bool isHostedPlugin() const noexcept;
    /** True when the node names a plug-in that could not be made: a hosted one that failed to
        load (not installed), or none bound at all. The node's saved state stays as it was. [msg] */
    bool isPluginMissing() const;
    /** The name of the plug-in the node wants, for telling the user it is missing. [msg] */
    juce::String getMissingPluginName() const;

    /** Clamped to -60..+6 dB; also sets "gain" and the track's volume stage. [msg] */
    void setGainDb (float newGainDb);
    /** Clamped to -1..1; also sets "pan" and the track's pan. [msg] */
    void setPan (float newPan);

    /** Reads the file into the slot's entry; a missing or unreadable file changes nothing. [msg] */
    void setCustomSample (int slotNumber, const juce::File& file);

    //==============================================================================
    /** Plays or releases one note on the track. Allocates nothing. [clock, msg, midi] */
    void receiveNoteEvent (const NoteEvent& event) noexcept;
    /** Passes a message unchanged to the track; nothing without a track. [any] */
    void receiveMidiMessage (const juce::MidiMessage& message) noexcept;

    /** The MPE zone configuration on channel 1 and the bend range on channels 2 to 16. */
    void sendMpeConfigMessage() noexcept;
    /** The lowest free member channel, taken out of the pool; 0 when none is free. */
    int allocateMpeChannel() noexcept;
    void releaseMpeChannel (int channel) noexcept;
    void initMpeChannelPool() noexcept;
    bool isMpeChannelFree (int channel) const noexcept;
    /** The member channel the pitch sounds on in MPE mode, or 0. */
    int getMpeChannelForPitch (int pitch) const noexcept;
    bool isNoteActive (int pitch) const noexcept;

    /** The pitch-wheel value 0..16383 for a bend in semitones over the given range. */
    static int pitchWheelValueFor (double semitones, int bendRangeSemitones) noexcept;

    //==============================================================================
    engine::Plugin::Ptr plugin;
    /** The track carrying the plug-in (a MIDI effect: the track it sits on). Held by counted
        reference so a note on the clock thread never reaches a freed track. */
    engine::AudioTrack::Ptr track;
    juce::String pluginIdentifier;
    juce::String internalType;
    bool isEffect = false;
    bool isMidiEffect = false;
    engine::AudioTrack::Ptr holdingTrack;
    juce::Uuid hostInstrumentNodeId { juce::Uuid::null() };
    float gainDb = 0.0f;
    float pan = 0.0f;
    int midiChannel = 1;
    std::atomic<std::uint32_t> activityCounter { 0 };
    int injectedNoteOnCount = 0;
    int mpePitchBendRange = 48;
    bool mpeConfigSent = false;
    double loopLengthBeats = 4.0;
    double loopPositionBeats = 0.0;
    juce::ValueTree stashedPravinoPatch;
    juce::ValueTree stashedZelzelPatch;
    juce::ValueTree stashedMeliskPatch;
    juce::ValueTree stashedTulloxPatch;
    juce::ValueTree stashedInternalEffectPatch;
    std::vector<CustomSampleSlot> customSamples;

private:
    // Bits of modulatedLastStep: gain, pan, then an instrument's parameters in table order.
    static constexpr size_t gainPushSlot = 0, panPushSlot = 1, firstInstrumentPushSlot = 2;

    /** What process writes for one parameter this step: its effective value while its modulation
        exceeds 1e-7, and its plain value once on the step the modulation falls back to 0 (route
        removed, bypassed, depth 0), so no modulated value is left behind; nothing otherwise.
        slot is the parameter's bit in modulatedLastStep. [clock] */
    std::optional<float> valueToPush (const ModulatableParameter* parameter, size_t slot) noexcept;

    void addInstrumentParameters();
    void inject (int byte1, int byte2, int byte3) noexcept;
    void inject (int byte1, int byte2) noexcept;
    void sendExpression (int channel, int pitch, const Note& note) noexcept;
    void logFirstNoteOns (int pitch, int velocityByte) noexcept;
    void scheduleDelayedLevelCheck() noexcept;
    void playSingleChannel (const NoteEvent& event) noexcept;
    void playMpe (const NoteEvent& event) noexcept;
    void pushZelzelModulation (ZelzelPlugin&) noexcept;
    /** Calls visit (paramId, push slot, live value) for each live setting of the instrument. */
    template <typename Visit>
    void forEachLiveSetting (Visit&& visit) const noexcept;
    /** The instrument's live settings become its node parameters' values and the last look. */
    void takeLiveSettings() noexcept;
    void pushMeliskModulation (MeliskPlugin&) noexcept;
    /** The plug-in as the vocal instrument, when the node is a "melisk" node holding one. [any] */
    MeliskPlugin* lyricInstrument() const noexcept;

    /** The hosted plug-in's delayed level check: the clock thread only flags it (one atomic
        store, no message posted), and the shared message-thread timer runs it, so the note that
        triggers it allocates nothing however full the message queue is. */
    struct DelayedLevelCheck : engine::MessageThreadNotifier::Client
    {
        explicit DelayedLevelCheck (PluginNode& n) : node (n) { engine::MessageThreadNotifier::add (*this); }
        ~DelayedLevelCheck() override { engine::MessageThreadNotifier::remove (*this); }
        void deliverPendingChange() override;
        PluginNode& node;
    };
    DelayedLevelCheck delayedLevelCheck { *this };

    // clock: note bookkeeping, fixed size so a note never allocates
    std::bitset<128> activeNotes;                      // pitches sounding in single-channel mode
    std::array<std::int8_t, 128> mpeNoteChannels {};   // pitch -> member channel, 0 when none
    std::uint32_t mpeChannelPool = 0;                  // bit c set: channel c (2..16) is free
    std::array<float, 32> lastSeenLive {};             // by push slot: the instrument's value at the last look
    std::bitset<32> modulatedLastStep;                 // by push slot: modulated on the last step
};
} // namespace zarpo
