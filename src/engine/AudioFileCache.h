#pragma once

#include <vector>

#include <juce_audio_formats/juce_audio_formats.h>

namespace zarpo::engine
{
/** An audio file decoded into memory, shared by the clips that play it. Immutable once made. */
struct DecodedAudio : public juce::ReferenceCountedObject
{
    using Ptr = juce::ReferenceCountedObjectPtr<DecodedAudio>;
    juce::AudioBuffer<float> samples;   // two channels (a mono file is copied to both)
    double sampleRate = 0.0;

    double getLengthInSeconds() const noexcept { return sampleRate > 0.0 ? samples.getNumSamples() / sampleRate : 0.0; }
};

/** The engine's decoded files, keyed by path, size and modification time, so every clip of one
    file shares one buffer. A buffer no clip holds any more is dropped at the next lookup. [msg] */
class AudioFileCache
{
public:
    explicit AudioFileCache (juce::AudioFormatManager& formats) noexcept : formatManager (formats) {}

    /** The decoded file (at most ten minutes of it), or null when it cannot be read. */
    DecodedAudio::Ptr get (const juce::File& file);

    /** How many decoded files are held. */
    int getNumCachedFiles() const noexcept { return (int) entries.size(); }

private:
    struct Entry
    {
        juce::String path;
        juce::int64 size = 0;
        juce::Time modified;
        DecodedAudio::Ptr audio;
    };

    DecodedAudio::Ptr decode (const juce::File& file);
    void dropUnused();

    juce::AudioFormatManager& formatManager;
    std::vector<Entry> entries;
};
} // namespace zarpo::engine
