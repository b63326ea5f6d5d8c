#pragma once

#include "composition/EmbeddedAudioText.h"
#include "composition/NodeAudio.h"

#include <juce_audio_utils/juce_audio_utils.h>

#include <memory>
#include <optional>

namespace zarpo
{
/** The readers and drawing overview of an audio source node's working copy, and the steps that take a new copy in. [msg] */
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

    /** A working copy a reader accepts, and what the reader tells of it. */
    struct Copy
    {
        juce::File file;
        Facts facts;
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

    /** Reads a user's file (as readSourceBytes) and writes it as a working copy; nothing when it
        cannot be read, or no reader accepts the copy ("<prefix>: no reader for <path>" logged, the
        copy removed when this write made it). */
    std::optional<Copy> copyUserFile (const juce::File& source, const char* logPrefix,
                                      const char* callerFile = __builtin_FILE(), int callerLine = __builtin_LINE());
    /** Clip bytes written as "<plain clip name>.wav"; nothing for null or empty bytes or a copy no
        reader accepts. */
    std::optional<Copy> copyClip (const void* data, int numBytes, const juce::String& clipName);

    /** Decodes the whole file into the node's audio; when it cannot be decoded the audio becomes
        empty (left alone when it already is). */
    void decodeInto (const juce::File& file, juce::AudioBuffer<float>& audio, juce::SpinLock& lock);
    /** Exchanges the storage of the node's audio under its lock; the old storage is released after it. */
    static void swapInAudio (juce::AudioBuffer<float>& audio, juce::SpinLock& lock, juce::AudioBuffer<float>& newAudio);

    /** The working copy's bytes kept in the node's state as "embeddedAudio" with "embeddedAudioName",
        unless a preset wave plays or the copy cannot be read. While the copy is unchanged every
        state shares one text: it is read and encoded once. */
    void embedAudio (juce::ValueTree& tree, const juce::File& audioFile, const juce::String& presetWaveId,
                     const juce::String& nodeName) const;
    /** The audio a state embeds written afresh as a working copy; no file when a preset wave plays,
        nothing is embedded, the copy cannot be written, or the bytes are damaged (logged as
        "<kind> '<name>': the saved audio is damaged; no audio restored", naming the caller's file).
        The state's text is kept as the copy's encoded form, so the next state shares it. */
    juce::File restoreEmbedded (const juce::ValueTree& tree, const juce::String& presetWaveId, const char* kind,
                                const juce::String& nodeName, const char* callerFile = __builtin_FILE(),
                                int callerLine = __builtin_LINE());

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
    mutable EmbeddedAudioText embeddedText;
};
} // namespace zarpo
