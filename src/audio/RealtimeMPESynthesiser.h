#pragma once

#include <array>

#include <juce_audio_basics/juce_audio_basics.h>

#include "audio/HeldNoteTracker.h"

namespace zarpo
{
/** The framework's MPE synthesiser with note handling that never allocates: in legacy mode the
    held keys live in a HeldNoteTracker with room reserved ahead, and a voice is stolen without
    the framework's temporary lists. Which voice plays each note, the stealing order and every
    expression callback are the framework's own.

    An MPE zone layout (legacy mode off) goes through the framework's instrument unchanged. The
    framework's tracking-mode setters do not reach the tracker: expression follows the channel's
    most recently struck held key, the framework's default. */
class RealtimeMPESynthesiser : public juce::MPESynthesiser
{
public:
    /** Voices beyond this are stolen through the framework's own search, which allocates. */
    static constexpr int maxVoices = 64;

    RealtimeMPESynthesiser();

    /** Stops every voice, then releases every held key. [msg, audio] */
    void turnOffAllVoices (bool allowTailOff) override;
    /** Controllers and program changes as the framework does, then the keys. [audio] */
    void handleMidiEvent (const juce::MidiMessage&) override;

    /** The held keys in striking order (legacy mode). [any] */
    const HeldNoteTracker& getHeldNotes() const noexcept { return heldNotes; }

protected:
    void noteAdded (juce::MPENote) override;
    juce::MPESynthesiserVoice* findVoiceToSteal (juce::MPENote noteToStealVoiceFor = {}) const override;

private:
    /** When a voice last started a note, counted as the framework counts its note starts. */
    struct VoiceStart
    {
        const juce::MPESynthesiserVoice* voice = nullptr;
        juce::uint32 order = 0;
    };

    void noteStartOf (const juce::MPESynthesiserVoice*) noexcept;
    juce::uint32 startOrderOf (const juce::MPESynthesiserVoice*, int index) const noexcept;

    HeldNoteTracker heldNotes { *this };
    // Under voicesLock: slot i belongs to voice i when it last started a note.
    std::array<VoiceStart, maxVoices> voiceStarts {};
    juce::uint32 nextStartOrder = 0;
};
} // namespace zarpo
