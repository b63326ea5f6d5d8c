#pragma once

#include <atomic>

#include <juce_audio_basics/juce_audio_basics.h>

#include "engine/EngineTypes.h"

namespace zarpo::engine
{
class AudioTrack;

/** Something placed on a track's timeline. Reference-counted like plug-ins; the track holds it. [msg, export] */
class Clip : public juce::ReferenceCountedObject
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<Clip>;

    Clip (AudioTrack& owner, EditItemID, const juce::String& name, TimeRange position);
    ~Clip() override;

    const EditItemID itemID;

    juce::String getName() const { return name; }
    void setName (const juce::String& newName) { name = newName; }
    /** Seconds of edit time. */
    TimeRange getPosition() const noexcept { return position; }

    /** Null once removed. */
    AudioTrack* getTrack() const noexcept { return track.load(); }
    /** Takes the clip off its track; it stays alive while referenced. */
    void removeFromParent();

    // engine-internal
    void setTrack (AudioTrack* t) noexcept { track.store (t); }

private:
    std::atomic<AudioTrack*> track;
    juce::String name;
    TimeRange position;
};

/** MIDI events on a track, in seconds relative to the clip start. Not saved with the edit: MIDI
    clips exist only while an export renders. Playback of clips is not built yet. */
class MidiClip : public Clip
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<MidiClip>;
    using Clip::Clip;

    /** Adds the events, whose time stamps are seconds of edit time; note pairs are kept matched. */
    void mergeInMidiSequence (const juce::MidiMessageSequence&);
    const juce::MidiMessageSequence& getSequence() const noexcept { return sequence; }

private:
    juce::MidiMessageSequence sequence;
};
} // namespace zarpo::engine
