#include "composition/EmbeddedAudioText.h"

#include "composition/NodeAudio.h"

#include <cstring>

namespace zarpo
{
EmbeddedAudioText::FileStamp EmbeddedAudioText::stampOf (const juce::File& file)
{
    FileStamp s;
    s.path = file.getFullPathName();
    s.fileId = file.getFileIdentifier();
    s.sizeBytes = file.getSize();
    s.modifiedMs = file.getLastModificationTime().toMilliseconds();
    return s;
}

std::optional<juce::String> EmbeddedAudioText::textFor (const juce::File& file)
{
    if (! file.existsAsFile())
        return std::nullopt;

    const auto now = stampOf (file);
    {
        const juce::ScopedLock sl (lock);
        if (text.isNotEmpty() && now == stamp && file.hasReadAccess())
            return text;
    }

    juce::MemoryBlock bytes;
    if (! file.loadFileAsData (bytes))
        return std::nullopt;
    auto encoded = nodeaudio::toBase64 (bytes);

    // A file that changed while it was read is encoded again next time.
    if (stampOf (file) == now)
    {
        const juce::ScopedLock sl (lock);
        stamp = now;
        text = encoded;
    }
    return encoded;
}

void EmbeddedAudioText::remember (const juce::File& file, const juce::String& encoded, const juce::MemoryBlock& bytes)
{
    const bool usable = file.existsAsFile() && file.getSize() == (juce::int64) bytes.getSize() && isStandardFormOf (encoded, bytes);
    const juce::ScopedLock sl (lock);
    if (usable)
    {
        stamp = stampOf (file);
        text = encoded;
    }
    else
    {
        stamp = {};
        text = {};
    }
}

bool EmbeddedAudioText::isStandardFormOf (const juce::String& encoded, const juce::MemoryBlock& bytes)
{
    const auto size = bytes.getSize();
    const auto length = (size + 2) / 3 * 4;
    if (size == 0 || std::strlen (encoded.toRawUTF8()) != length)
        return false;

    // At the standard length the text holds no line breaks or blanks, and it decoded to these
    // bytes; only the unused bits of a padded last group can still differ.
    const auto remainder = size % 3;
    if (remainder == 0)
        return true;
    const juce::MemoryBlock tail (static_cast<const char*> (bytes.getData()) + (size - remainder), remainder);
    return std::memcmp (encoded.toRawUTF8() + (length - 4), nodeaudio::toBase64 (tail).toRawUTF8(), 4) == 0;
}
} // namespace zarpo
