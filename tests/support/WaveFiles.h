#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstdlib>
#include <functional>

namespace zarpo::testing
{
/** Points the system temporary directory (TMPDIR) at a fresh folder while alive, so the working
    copies of node audio start from an empty folder; deletes it afterwards. */
class ScopedTempDirectory
{
public:
    ScopedTempDirectory()
    {
        if (const char* old = std::getenv ("TMPDIR"))
            previous = old, hadPrevious = true;
        folder = juce::File::createTempFile ("zarpo-tmp");
        folder.createDirectory();
        ::setenv ("TMPDIR", folder.getFullPathName().toRawUTF8(), 1);
    }

    ~ScopedTempDirectory()
    {
        if (hadPrevious)
            ::setenv ("TMPDIR", previous.toRawUTF8(), 1);
        else
            ::unsetenv ("TMPDIR");
        folder.deleteRecursively();
    }

    juce::File getFolder() const { return folder; }

    ScopedTempDirectory (const ScopedTempDirectory&) = delete;
    ScopedTempDirectory& operator= (const ScopedTempDirectory&) = delete;

private:
    juce::File folder;
    juce::String previous;
    bool hadPrevious = false;
};

/** Writes a 16-bit WAV file whose sample i of channel c is sampleAt (c, i). */
inline bool writeWaveFile (const juce::File& file, int numChannels, double sampleRate, int numSamples,
                           const std::function<float (int, int)>& sampleAt)
{
    file.deleteFile();
    juce::AudioBuffer<float> buffer (numChannels, numSamples);
    for (int c = 0; c < numChannels; ++c)
        for (int i = 0; i < numSamples; ++i)
            buffer.setSample (c, i, sampleAt (c, i));
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (new juce::FileOutputStream (file), sampleRate, (unsigned int) numChannels, 16, {}, 0));
    return writer != nullptr && writer->writeFromAudioSampleBuffer (buffer, 0, numSamples);
}
} // namespace zarpo::testing
