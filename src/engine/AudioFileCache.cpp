/*
 * Decodes audio files into stereo float buffers and hands the same buffer to every caller asking
 * for an unchanged file. Each lookup first drops unused buffers, then searches the entries, and
 * decodes only on a miss.
 */
#include "engine/AudioFileCache.h"

#include <algorithm>

namespace zarpo::engine
{
namespace
{
// A decoded file keeps at most this much, so a stray huge file cannot exhaust memory.
constexpr double maxDecodedSeconds = 600.0;
} // namespace

DecodedAudio::Ptr AudioFileCache::get (const juce::File& file)
{
    dropUnused();
    if (! file.existsAsFile())
        return nullptr;

    const auto path = file.getFullPathName();
    const auto size = file.getSize();
    const auto modified = file.getLastModificationTime();
    // A file rewritten on disk matches no entry and is decoded anew, while clips holding the old
    // buffer keep it.
    for (const auto& entry : entries)
        if (entry.path == path && entry.size == size && entry.modified == modified)
            return entry.audio;

    // A failed decode is not stored, so the next lookup tries the file again.
    auto audio = decode (file);
    if (audio != nullptr)
        entries.push_back ({ path, size, modified, audio });
    return audio;
}

DecodedAudio::Ptr AudioFileCache::decode (const juce::File& file)
{
    std::unique_ptr<juce::AudioFormatReader> reader (formatManager.createReaderFor (file));
    if (reader == nullptr || reader->sampleRate <= 0.0 || reader->numChannels < 1)
        return nullptr;
    // At 44100 Hz the cap is 26460000 frames; a longer file is cut there.
    const auto frames = (int) std::min ((juce::int64) (maxDecodedSeconds * reader->sampleRate), reader->lengthInSamples);
    if (frames <= 0)
        return nullptr;
    DecodedAudio::Ptr decoded = new DecodedAudio();
    decoded->sampleRate = reader->sampleRate;
    decoded->samples.setSize (2, frames);
    reader->read (&decoded->samples, 0, frames, 0, true, reader->numChannels > 1);
    if (reader->numChannels == 1)
        decoded->samples.copyFrom (1, 0, decoded->samples, 0, 0, frames);
    return decoded;
}

void AudioFileCache::dropUnused()
{
    // A count of 1 is the entry's own pointer, so nobody else holds the buffer.
    entries.erase (std::remove_if (entries.begin(), entries.end(),
                                   [] (const Entry& e) { return e.audio->getReferenceCount() <= 1; }),
                   entries.end());
}
} // namespace zarpo::engine
