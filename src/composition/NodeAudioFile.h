#pragma once

#include "composition/NodeAudio.h"

#include <juce_audio_utils/juce_audio_utils.h>

#include <memory>
#include <optional>

namespace zarpo
{
/** The readers and the drawing overview that an audio source node keeps for its working copy,
    and the steps that take a new copy in. [msg] */
class NodeAudioFile
{
public:
    /** What a reader tells of a file. */
    struct Facts
    {
        double lengthInSeconds = 0.0;
        int numChannels = 0;
        double sampleRate = 0.0;
    };

    NodeAudioFile();
    ~NodeAudioFile();

    /** The facts of the file; nothing when no reader can be made for it. */
    std::optional<Facts> readFacts (const juce::File& file);

    /** The facts of a copy just written; a copy no reader can be made for is removed when this
        write made it, and nothing is answered. */
    std::optional<Facts> adoptCopy (const nodeaudio::WrittenCopy& written);

    /** The whole file decoded; nothing when no reader can be made for it or it is too long. */
    std::optional<juce::AudioBuffer<float>> decode (const juce::File& file);

    /** The overview draws the file, or stays empty when no reader can be made for it. */
    void createThumbnail (const juce::File& file);

    juce::AudioThumbnail& getThumbnail() noexcept { return *thumbnail; }
    juce::AudioFormatManager& getFormats() noexcept { return formatManager; }

    /** Reads a user's file, logging "<prefix>: source does not exist: <path>" or
        "<prefix>: failed to read file data: <path>" when it cannot; the line names the caller's
        source file. */
    static bool readSourceBytes (const juce::File& source, const char* logPrefix, juce::MemoryBlock& bytes,
                                 const char* callerFile = __builtin_FILE(), int callerLine = __builtin_LINE());
    /** The working name of a user's file: '#', '%' and '&' become '_', the extension stays. */
    static juce::String workingNameFor (const juce::File& source);
    /** Writes clip bytes as "<plain clip name>.wav" into the working folder. */
    static nodeaudio::WrittenCopy writeClipCopy (const void* data, int numBytes, const juce::String& clipName);

private:
    juce::AudioFormatManager formatManager;
    juce::AudioThumbnailCache thumbnailCache { 1 };
    std::unique_ptr<juce::AudioThumbnail> thumbnail;
};
} // namespace zarpo
