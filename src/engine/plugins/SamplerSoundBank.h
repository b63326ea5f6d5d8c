#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <vector>

#include <juce_audio_formats/juce_audio_formats.h>

#include "engine/plugins/SamplerSoundSet.h"

namespace zarpo::engine
{
/** The sampler's sounds, each change published to the audio thread as a new immutable set. */
class SamplerSoundBank
{
public:
    SamplerSoundBank();
    ~SamplerSoundBank();

    // [msg] -----------------------------------------------------------------------------------
    /** Decodes the file (WAV, AIFF, FLAC, Ogg); an undecodable file gives a silent sound that
        keeps its name. Returns the new index. */
    int addSound (const juce::String& mediaPath, const juce::String& name, double startSeconds,
                  double lengthSeconds, float gainDb);
    void removeAllSounds();
    /** Replaces the whole list, decoding what is not decoded yet. */
    void setSounds (std::vector<SamplerSound>);

    /** Setters ignore an index out of range. */
    void setSoundParams (int index, int keyNote, int minNote, int maxNote);
    void setSoundGains (int index, float gainDb, float pan);
    void setSoundOpenEnded (int index, bool);
    void setSoundMedia (int index, const juce::String& mediaPath);
    void setSoundName (int index, const juce::String& name);

    int getNumSounds() const noexcept { return (int) sounds.size(); }
    /** Null for an index out of range. */
    const SamplerSound* getSound (int index) const noexcept;
    const std::vector<SamplerSound>& getSounds() const noexcept { return sounds; }

    /** Whether the audio thread may read the sets; while not, old sets are freed at once. */
    void setAudioActive (bool);

    // [audio] ---------------------------------------------------------------------------------
    /** The newest published set (never null), marked as in use; sets older than the one in use
        are freed on the message thread at the next change. */
    const SamplerSoundSet* acquire() noexcept;

private:
    void publish();
    void freeRetiredSets();
    std::shared_ptr<const DecodedSample> decode (const juce::String& mediaPath);

    juce::AudioFormatManager formats;
    std::vector<SamplerSound> sounds;
    std::map<juce::String, std::weak_ptr<const DecodedSample>> decodedByPath;
    std::vector<std::unique_ptr<SamplerSoundSet>> publishedSets;   // oldest first
    bool audioActive = false;
    // shared: written by msg, read by audio
    std::atomic<const SamplerSoundSet*> latest { nullptr };
    // shared: written by audio, read by msg
    std::atomic<const SamplerSoundSet*> inUse { nullptr };
};
} // namespace zarpo::engine
