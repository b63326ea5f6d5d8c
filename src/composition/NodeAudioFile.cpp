/*
 * Takes audio from a user's file, a clip or a saved node into the working folder, and reads,
 * decodes and draws the resulting copy. User files and clips follow one path: get the bytes, write
 * the copy, then let adoptCopy check that a reader accepts it. Saved audio goes through
 * restoreEmbedded, which checks the Base64 but leaves it to the caller to find out whether a
 * reader accepts the file. The readers come from one format manager, and embeddedText links a copy
 * to its encoded text between restoring and saving.
 */
#include "composition/NodeAudioFile.h"

#include "core/Logger.h"

#include <limits>

namespace zarpo
{
namespace
{
// The number of source samples summed up in one thumbnail point.
constexpr int thumbnailSourceSamples = 512;
} // namespace

NodeAudioFile::NodeAudioFile()
{
    formatManager.registerBasicFormats();
    // The thumbnail keeps references to the format manager and the cache. Both are declared before
    // it in the class and so outlive it; keep that order.
    thumbnail = std::make_unique<juce::AudioThumbnail> (thumbnailSourceSamples, formatManager, thumbnailCache);
}

NodeAudioFile::~NodeAudioFile()
{
    thumbnail->clear();
}

std::optional<NodeAudioFile::Facts> NodeAudioFile::readFacts (const juce::File& file)
{
    std::unique_ptr<juce::AudioFormatReader> reader (formatManager.createReaderFor (file));
    if (reader == nullptr)
        return std::nullopt;
    Facts facts;
    // 88200 samples at 44100 Hz give 2.0 seconds. A reader that reports no sample rate gives
    // length 0 instead of a division by zero.
    facts.lengthInSeconds = reader->sampleRate > 0.0 ? (double) reader->lengthInSamples / reader->sampleRate : 0.0;
    facts.numChannels = (int) reader->numChannels;
    facts.sampleRate = reader->sampleRate;
    return facts;
}

std::optional<NodeAudioFile::Facts> NodeAudioFile::adoptCopy (const nodeaudio::WrittenCopy& written)
{
    if (written.file == juce::File())
        return std::nullopt;
    auto facts = readFacts (written.file);
    // A file that was already there may be another node's copy, so only one made by this write is
    // deleted. The reader inside readFacts is closed by now and no longer holds the file open.
    if (! facts.has_value() && written.createdNow)
        written.file.deleteFile();
    return facts;
}

std::optional<juce::AudioBuffer<float>> NodeAudioFile::decode (const juce::File& file)
{
    std::unique_ptr<juce::AudioFormatReader> reader (formatManager.createReaderFor (file));
    // AudioBuffer counts samples in int, so a longer file is refused before the cast below could
    // cut its length short.
    if (reader == nullptr || reader->lengthInSamples > std::numeric_limits<int>::max())
        return std::nullopt;
    juce::AudioBuffer<float> decoded ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&decoded, 0, decoded.getNumSamples(), 0, true, true);
    return decoded;
}

void NodeAudioFile::createThumbnail (const juce::File& file)
{
    // Cleared before the reader is tried, so a file that cannot be read leaves an empty drawing
    // and not the previous file's waveform.
    thumbnail->clear();
    std::unique_ptr<juce::AudioFormatReader> reader (formatManager.createReaderFor (file));
    if (reader != nullptr)
        thumbnail->setSource (new juce::FileInputSource (file, false));
}

std::optional<NodeAudioFile::Copy> NodeAudioFile::copyUserFile (const juce::File& source, const char* logPrefix,
                                                                const char* callerFile, int callerLine)
{
    juce::MemoryBlock bytes;
    if (! readSourceBytes (source, logPrefix, bytes, callerFile, callerLine))
        return std::nullopt;

    const auto written = nodeaudio::writeWorkingCopy (workingNameFor (source), bytes);
    // Empty both when the copy could not be written and when no reader accepts it.
    const auto facts = adoptCopy (written);
    if (! facts.has_value())
    {
        auto& logger = Logger::getInstance();
        if (logger.isEnabled (LogLevel::Warn))
            logger.logFormatted (LogLevel::Warn, callerFile, callerLine, "%s: no reader for %s", logPrefix,
                                 source.getFullPathName().toRawUTF8());
        return std::nullopt;
    }
    return Copy { written.file, *facts };
}

std::optional<NodeAudioFile::Copy> NodeAudioFile::copyClip (const void* data, int numBytes, const juce::String& clipName)
{
    if (data == nullptr || numBytes <= 0)
        return std::nullopt;
    const auto written = writeClipCopy (data, numBytes, clipName);
    const auto facts = adoptCopy (written);
    if (! facts.has_value())
        return std::nullopt;
    return Copy { written.file, *facts };
}

void NodeAudioFile::decodeInto (const juce::File& file, juce::AudioBuffer<float>& audio, juce::SpinLock& lock)
{
    // Decoding, the slow part, runs before the lock is taken; the lock covers just the exchange of
    // buffers.
    auto decoded = decode (file);
    if (! decoded.has_value())
    {
        juce::AudioBuffer<float> empty;
        // Audio that is already empty is left as it is, without taking the lock.
        if (audio.getNumChannels() > 0 || audio.getNumSamples() > 0)
            swapInAudio (audio, lock, empty);
        return;
    }
    swapInAudio (audio, lock, *decoded);
}

void NodeAudioFile::swapInAudio (juce::AudioBuffer<float>& audio, juce::SpinLock& lock, juce::AudioBuffer<float>& newAudio)
{
    {
        const juce::SpinLock::ScopedLockType sl (lock);
        // The caller's buffer now holds the old audio, and the next step empties it. Freeing that
        // memory inside this block would keep whoever waits on the spin lock spinning for as long
        // as the release takes.
        std::swap (audio, newAudio);
    }
    newAudio.setSize (0, 0);   // the old storage, released outside the lock
}

void NodeAudioFile::embedAudio (juce::ValueTree& tree, const juce::File& audioFile, const juce::String& presetWaveId,
                                const juce::String& nodeName) const
{
    // Both early returns leave the tree as it was, so a state without embedded audio has neither
    // property, and restoreEmbedded takes that as nothing to restore.
    if (presetWaveId.isNotEmpty())
        return;
    const auto text = embeddedText.textFor (audioFile);
    if (! text.has_value())
        return;
    tree.setProperty ("embeddedAudio", *text, nullptr);
    tree.setProperty ("embeddedAudioName", nodeName, nullptr);
}

juce::File NodeAudioFile::restoreEmbedded (const juce::ValueTree& tree, const juce::String& presetWaveId, const char* kind,
                                           const juce::String& nodeName, const char* callerFile, int callerLine)
{
    // The tree's own text (shared, not copied), so a restored node hands the same text on.
    const auto embedded = tree.getProperty ("embeddedAudio", juce::String()).toString();
    if (presetWaveId.isNotEmpty() || embedded.isEmpty())
        return {};

    juce::MemoryBlock bytes;
    // The second test is needed because text of nothing but white space decodes successfully to no
    // bytes.
    if (! nodeaudio::fromBase64 (embedded, bytes) || bytes.isEmpty())
    {
        auto& logger = Logger::getInstance();
        if (logger.isEnabled (LogLevel::Warn))
            logger.logFormatted (LogLevel::Warn, callerFile, callerLine, "%s '%s': the saved audio is damaged; no audio restored",
                                 kind, nodeName.toRawUTF8());
        return {};
    }
    const auto savedName = tree.getProperty ("embeddedAudioName", juce::String()).toString();
    const auto copy = nodeaudio::writeWorkingCopy (nodeaudio::toPlainFileName (savedName, "restored") + ".wav", bytes).file;
    // Remembered only once the copy exists, since the text is tied to that file and its bytes.
    if (copy != juce::File())
        embeddedText.remember (copy, embedded, bytes);
    return copy;
}

bool NodeAudioFile::readSourceBytes (const juce::File& source, const char* logPrefix, juce::MemoryBlock& bytes,
                                     const char* callerFile, int callerLine)
{
    // Serves as both the result and the log text: null means the bytes were read.
    const char* problem = nullptr;
    if (! source.existsAsFile())
        problem = "source does not exist";
    else if (! source.loadFileAsData (bytes))
        problem = "failed to read file data";
    if (problem == nullptr)
        return true;

    auto& logger = Logger::getInstance();
    if (logger.isEnabled (LogLevel::Warn))
        logger.logFormatted (LogLevel::Warn, callerFile, callerLine, "%s: %s: %s", logPrefix, problem,
                             source.getFullPathName().toRawUTF8());
    return false;
}

juce::String NodeAudioFile::workingNameFor (const juce::File& source)
{
    // The two strings pair up by position, so they must stay equally long: "a#1%.wav" becomes
    // "a_1_.wav".
    return source.getFileNameWithoutExtension().replaceCharacters ("#%&", "___") + source.getFileExtension();
}

nodeaudio::WrittenCopy NodeAudioFile::writeClipCopy (const void* data, int numBytes, const juce::String& clipName)
{
    // The block makes its own copy of the data. A negative numBytes would turn into a huge size
    // here; copyClip rules that out before calling.
    const juce::MemoryBlock bytes (data, (size_t) numBytes);
    return nodeaudio::writeWorkingCopy (nodeaudio::toPlainFileName (clipName, "clip") + ".wav", bytes);
}
} // namespace zarpo
