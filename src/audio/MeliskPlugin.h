#pragma once

#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include <juce_audio_basics/juce_audio_basics.h>

#include "audio/MeliskSettings.h"
#include "audio/Syllable.h"
#include "audio/SyllablePublisher.h"
#include "audio/VoiceSynthPlugin.h"

namespace zarpo
{
/** The built-in singing instrument "melisk": sixteen formant voices, each note singing the next
    syllable of the active lyric state, then an optional chorus and reverb.

    Sound settings are public atomics written whole by the message thread (editor, presets,
    patches, state switches) or the clock thread (modulation, a Sequencer's state switch) and
    read by the audio thread once per block or at note start. Lyric edits run on the message
    thread under the lyric mutex; each state's parsed syllables are published as an immutable
    list that the voices read in place, and a replaced list is freed on the message thread once
    no voice reads it. */
class MeliskPlugin : public VoiceSynthPlugin
{
public:
    static const char* xmlTypeName;   // "zarpo_melisk"
    using Ptr = juce::ReferenceCountedObjectPtr<MeliskPlugin>;

    static constexpr int maxLyricStates = 16;
    /** Reader slots of the live voices (0..15) and of an offline render's voices (16..31). */
    static constexpr int numReaderSlots = SyllablePublisher::numReaders;
    static_assert (numReaderSlots >= 2 * numVoicesRunning && SyllablePublisher::numLists >= maxLyricStates);

    /** One lyric state, "la la la", logged as created. [msg] */
    explicit MeliskPlugin (engine::PluginCreationInfo);
    ~MeliskPlugin() override;

    juce::String getSelectableDescription() override { return "Melisk Formant Voice Synth"; }
    juce::String getName() const override { return "Melisk"; }
    juce::String getPluginType() override { return xmlTypeName; }
    /** Makes 16 fresh voices (sounding notes stop) and prepares chorus and reverb. [msg, export] */
    void initialise (const engine::PluginInitialisationInfo&) override;

    //==============================================================================
    /** A new empty state after the last, with the current per-state settings; its index, or -1
        when 16 exist. [msg] */
    int addLyricState();
    /** Stores the per-state settings into the active state and copies it after the last; the new
        index, or -1 when 16 exist. [msg] */
    int duplicateCurrentState();
    /** Removes a state (never the only one); the following states move down. The parameter block
        keeps its values. [msg] */
    void deleteLyricState (int index);
    /** Stores the per-state settings into the old state (unless it is this one), makes the index
        active, restarts the syllable sequence and loads the state's settings. Takes no lock and
        allocates nothing, so a Sequencer may switch from the clock thread. [msg, clock] */
    void setActiveState (int index) noexcept;
    /** Replaces a state's text and parses it; the sequence goes on from where it is. [msg] */
    void setLyricText (int index, const juce::String& text);
    /** Empty, or 0, for an index that is not a state. [msg] */
    juce::String getLyricText (int index) const;
    int getSyllableCount (int index) const;
    /** Copy the six per-state settings between the parameter block and a state. [msg, clock] */
    void snapshotParamsToState (int index) noexcept;
    void applyParamsFromState (int index) noexcept;
    /** Increments the syllable counter; its previous value. [any] */
    int advanceSyllableCounter() noexcept;

    int getNumLyricStates() const noexcept { return numLyricStates.load(); }
    int getActiveStateIndex() const noexcept { return activeStateIndex.load(); }
    /** Held by every lyric-state and patch operation for its whole run; a caller may hold it to
        keep edits off while it reads several states. Never taken by the audio or clock thread. */
    std::mutex& getLyricMutex() const noexcept { return lyricMutex; }
    /** The active state's syllables, never null. [msg] */
    std::shared_ptr<const SyllableList> getActiveSyllablesSnapshot() const;

    /** "MeliskPatch": the settings, the states and their texts and per-state settings. [msg] */
    juce::ValueTree getPatchState() const;
    /** Reads a patch tree of any tag; missing keys take their defaults, a state count outside
        1..16 and an active index outside the states are limited, numbers that are not finite
        read as defaults. An invalid tree changes nothing. [msg] */
    void setPatchState (const juce::ValueTree&);

    /** The MIDI (sample positions) sung by a fresh set of 16 voices into 2 channels of
        trunc (seconds x rate) samples, without chorus or reverb; restarts the syllable sequence.
        The live voices may keep playing meanwhile. [msg] */
    juce::AudioBuffer<float> renderOffline (double sampleRate, double seconds, const juce::MidiBuffer&);

    /** One load of every setting. [any] */
    MeliskSettings loadSettings() const noexcept;
    /** Stores every setting, one field at a time in block order. [msg] */
    void storeSettings (const MeliskSettings&) noexcept;

    /** A live setting that a node parameter of the same id drives while it is modulated. */
    struct ModulatedSetting
    {
        const char* id;
        std::atomic<float> MeliskPlugin::*field;
    };
    static const std::array<ModulatedSetting, 6> modulatedSettings;

    //==============================================================================
    /** The active state's list, marked in the voice's reader slot so it stays alive until
        releaseSyllables. Allocates nothing and never waits. [audio, offline render] */
    const SyllableList& acquireActiveSyllables (int readerSlot) noexcept;
    void releaseSyllables (int readerSlot) noexcept;

#define ZARPO_MELISK_ATOMIC_FIELD(type, name, value) std::atomic<type> name { value };
    ZARPO_MELISK_SETTINGS (ZARPO_MELISK_ATOMIC_FIELD)
#undef ZARPO_MELISK_ATOMIC_FIELD

    /** Which syllable the next note sings (taken modulo the list's length, as unsigned). */
    std::atomic<int> syllableCounter { 0 };

private:
    /** A state's own copy of the six per-state settings. */
    struct StateSettings
    {
        std::atomic<int> voiceType { 0 };
        std::atomic<float> breathiness { 0.1f }, vibrato { 0.3f }, vibratoRate { 5.0f }, formantShift { 0.0f }, phonemeSpeed { 1.0f };
        void copyFrom (const StateSettings&) noexcept;
    };

    /** One lyric as typed and its settings; its parsed syllables are in the publisher. */
    struct LyricState
    {
        juce::String text;                 // msg, lyric mutex
        mutable StateSettings settings;    // any: atomics
    };

    VoiceOutputStage::Effects loadEffects() const noexcept override;

    // Each state's syllables, at the state's index: published by msg under the lyric mutex,
    // read by the voices. It outlives the voices (they are cleared first on destruction).
    SyllablePublisher syllables;

    mutable std::mutex lyricMutex;
    std::array<LyricState, maxLyricStates> lyricStates;
    // Written by msg (lyric mutex) and the clock's state switch, read by every thread.
    std::atomic<int> numLyricStates { 1 };
    std::atomic<int> activeStateIndex { 0 };
    /** Brings the active index back inside the list when a deletion raced a switch. [msg, clock] */
    void clampActiveStateIndex() noexcept;
};
} // namespace zarpo
