#include "composition/NodeAudioFile.h"

#include "core/Logger.h"

#include <limits>

namespace zarpo
{
namespace
{
constexpr int thumbnailSourceSamples = 512;
} // namespace

NodeAudioFile::NodeAudioFile()
{
    formatManager.registerBasicFormats();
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
    if (! facts.has_value() && written.createdNow)
        written.file.deleteFile();
    return facts;
}

std::optional<juce::AudioBuffer<float>> NodeAudioFile::decode (const juce::File& file)
{
    std::unique_ptr<juce::AudioFormatReader> reader (formatManager.createReaderFor (file));
    if (reader == nullptr || reader->lengthInSamples > std::numeric_limits<int>::max())
        return std::nullopt;
    juce::AudioBuffer<float> decoded ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&decoded, 0, decoded.getNumSamples(), 0, true, true);
    return decoded;
}

void NodeAudioFile::createThumbnail (const juce::File& file)
{
    thumbnail->clear();
    std::unique_ptr<juce::AudioFormatReader> reader (formatManager.createReaderFor (file));
    if (reader != nullptr)
        thumbnail->setSource (new juce::FileInputSource (file, false));
}

bool NodeAudioFile::readSourceBytes (const juce::File& source, const char* logPrefix, juce::MemoryBlock& bytes,
                                     const char* callerFile, int callerLine)
{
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
    return source.getFileNameWithoutExtension().replaceCharacters ("#%&", "___") + source.getFileExtension();
}

nodeaudio::WrittenCopy NodeAudioFile::writeClipCopy (const void* data, int numBytes, const juce::String& clipName)
{
    const juce::MemoryBlock bytes (data, (size_t) numBytes);
    return nodeaudio::writeWorkingCopy (nodeaudio::toPlainFileName (clipName, "clip") + ".wav", bytes);
}
} // namespace zarpo
