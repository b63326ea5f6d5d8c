#pragma once

#include <juce_core/juce_core.h>

#include <optional>

namespace zarpo
{
/** The Base64 text of a node's working copy, kept while the file stays as it was, so that every
    saved tree of the node (saves, snapshots, copies) shares one text and the audio is not read
    and encoded again. [msg, any under its lock] */
class EmbeddedAudioText
{
public:
    /** The standard Base64 of the file's bytes; nothing when the file does not exist or cannot be
        read. Encodes only when the file is not the one last encoded or remembered. */
    std::optional<juce::String> textFor (const juce::File& file);

    /** Takes text as the encoded form of the file just written from its bytes. Text other than
        the standard form of the bytes (line breaks, stray padding bits) is not kept, so a save
        always writes what encoding the file writes. */
    void remember (const juce::File& file, const juce::String& text, const juce::MemoryBlock& bytes);

    /** True when text is exactly the standard Base64 of bytes, checked without encoding them all. */
    static bool isStandardFormOf (const juce::String& text, const juce::MemoryBlock& bytes);

private:
    /** What tells a working copy apart from any other content under the same name: the copies
        are written through a new file and a rename, so a new copy is a new file. */
    struct FileStamp
    {
        juce::String path;
        juce::uint64 fileId = 0;
        juce::int64 sizeBytes = -1;
        juce::int64 modifiedMs = 0;

        bool operator== (const FileStamp& other) const noexcept
        {
            return fileId == other.fileId && sizeBytes == other.sizeBytes && modifiedMs == other.modifiedMs && path == other.path;
        }
    };

    static FileStamp stampOf (const juce::File& file);

    juce::CriticalSection lock;
    FileStamp stamp;
    juce::String text;
};
} // namespace zarpo
