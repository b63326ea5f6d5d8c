#pragma once

#include <array>

#include <juce_audio_basics/juce_audio_basics.h>

#include "audio/HeldNoteTracker.h"

namespace zarpo
{
/** The framework's MPE synthesiser with note and voice handling of its own that never allocates
    and never takes a lock: in legacy mode the held keys live in a HeldNoteTracker with room
    reserved ahead, and a voice is stolen without the framework's temporary lists. Which voice
    plays each note, the stealing order and every expression callback are the framework's own.

    Threads: voice handling of its own rather than a try-lock. The synthesiser belongs to the
    thread that renders it ([render]): its blocks, notes and voices are touched by that thread
    alone, so none of the framework's voice, steal or note-state locks is taken and the audio
    thread never waits or skips a block. Another thread sets it up (voices, rate, mode: [setup])
    only while nothing renders it; a note edit from elsewhere reaches it as MIDI in a block, or
    through its owner's own lock-free hand-off.

    Call renderNextBlock through this class: the framework's version, reached through a reference
    to the base, takes its note-state lock around the same work. An MPE zone layout (legacy mode
    off) goes through the framework's instrument unchanged, with its lock. The framework's
    tracking-mode setters do not reach the tracker: expression follows the channel's most
    recently struck held key, the framework's default. */
class RealtimeMPESynthesiser : public juce::MPESynthesiser
{
public:
    /** Voices beyond this are stolen through the framework's own search, which allocates. */
    static constexpr int maxVoices = 64;

    RealtimeMPESynthesiser();

    /** Renders the block, the MIDI between sub-blocks as the framework splits them. [render] */
    template <typename FloatType>
    void renderNextBlock (juce::AudioBuffer<FloatType>&, const juce::MidiBuffer&, int startSample, int numSamples);
    /** As the framework's; kept here as well, since the framework keeps its own copy private. [setup] */
    void setMinimumRenderingSubdivisionSize (int numSamples, bool shouldBeStrict = false) noexcept;

    /** Stops every voice, then releases every held key. [render, or setup] */
    void turnOffAllVoices (bool allowTailOff) override;
    /** Controllers and program changes as the framework does, then the keys. [render] */
    void handleMidiEvent (const juce::MidiMessage&) override;

    /** The voice at this index, or null; takes no lock. [render, or setup] */
    juce::MPESynthesiserVoice* voiceAt (int index) const noexcept { return voices[index]; }
    /** The held keys in striking order (legacy mode). [render, or setup] */
    const HeldNoteTracker& getHeldNotes() const noexcept { return heldNotes; }

protected:
    void noteAdded (juce::MPENote) override;
    void notePressureChanged (juce::MPENote) override;
    void notePitchbendChanged (juce::MPENote) override;
    void noteTimbreChanged (juce::MPENote) override;
    void noteKeyStateChanged (juce::MPENote) override;
    void noteReleased (juce::MPENote) override;
    void renderNextSubBlock (juce::AudioBuffer<float>&, int startSample, int numSamples) override;
    void renderNextSubBlock (juce::AudioBuffer<double>&, int startSample, int numSamples) override;
    juce::MPESynthesiserVoice* findFreeVoice (juce::MPENote, bool stealIfNoneAvailable) const override;
    juce::MPESynthesiserVoice* findVoiceToSteal (juce::MPENote noteToStealVoiceFor = {}) const override;

private:
    /** When a voice last started a note, counted as the framework counts its note starts. */
    struct VoiceStart
    {
        const juce::MPESynthesiserVoice* voice = nullptr;
        juce::uint32 order = 0;
    };

    template <typename Callback>
    void forEachVoicePlaying (juce::MPENote, Callback&&);
    template <typename FloatType>
    void renderVoices (juce::AudioBuffer<FloatType>&, int startSample, int numSamples);
    void noteStartOf (const juce::MPESynthesiserVoice*) noexcept;
    juce::uint32 startOrderOf (const juce::MPESynthesiserVoice*, int index) const noexcept;

    HeldNoteTracker heldNotes { *this };
    // Slot i belongs to voice i when it last started a note.
    std::array<VoiceStart, maxVoices> voiceStarts {};
    juce::uint32 nextStartOrder = 0;
    int minimumSubBlockSize = 32;
    bool subBlockSubdivisionIsStrict = false;
};
} // namespace zarpo
