#include "composition/AudioExport.h"

#include "engine/PrivateFolder.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <limits>
#include <memory>

namespace zarpo::audioexport
{
namespace
{
constexpr int outputBufferBytes = 16384;
constexpr int bitsPerSample = 16;
/** Samples (of all channels together) converted per block, so the buffer stays small whatever
    a file's header claims. */
constexpr int samplesPerBlock = 1 << 22;
} // namespace

bool writeSourceToWav (const juce::File& source, const juce::File& destination)
{
    if (! source.existsAsFile())
        return false;

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (source));
    if (reader == nullptr || reader->lengthInSamples <= 0 || reader->numChannels == 0)
        return false;
    // The sample count is a 32-bit count; a longer file is refused rather than cut short.
    if (reader->lengthInSamples > std::numeric_limits<int>::max())
        return false;

    // A damaged PCM header can claim far more samples than its file holds, which would be read
    // back as silence into a file of gigabytes; such a source is refused.
    const auto format = reader->getFormatName();
    if ((format == "WAV file" || format == "AIFF file")
        && (double) reader->lengthInSamples * reader->numChannels * (reader->bitsPerSample / 8.0) > (double) source.getSize())
        return false;

    const auto length = (int) reader->lengthInSamples;
    const auto channels = (int) reader->numChannels;
    const auto sampleRate = reader->sampleRate > 0.0 ? reader->sampleRate : 44100.0;

    juce::TemporaryFile temporary (destination);
    {
        auto stream = std::make_unique<juce::FileOutputStream> (temporary.getFile(), outputBufferBytes);
        if (! stream->openedOk())
            return false;
        auto* out = stream.get();
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (out, sampleRate, (unsigned int) channels, bitsPerSample, {}, 0));
        if (writer == nullptr)
            return false;
        stream.release();   // the writer owns it now

        const auto framesPerBlock = std::clamp (samplesPerBlock / channels, 1, 65536);
        juce::AudioBuffer<float> block (channels, framesPerBlock);
        for (int done = 0; done < length;)
        {
            const auto n = std::min (framesPerBlock, length - done);
            reader->read (&block, 0, n, done, true, true);
            if (! writer->writeFromAudioSampleBuffer (block, 0, n))
                return false;
            done += n;
        }
        if (! writer->flush())
            return false;
        out->flush();
        if (out->getStatus().failed())
            return false;
    }
    // The header is written again in place as the writer closes; the file must hold every sample.
    const auto dataBytes = (juce::int64) length * channels * (bitsPerSample / 8);
    if (temporary.getFile().getSize() < dataBytes + 44)
        return false;
    reader.reset();
    return temporary.overwriteTargetFileWithTemporary();
}

juce::File writeSourceToTempWav (const juce::File& source, const juce::String& name)
{
    const auto folder = engine::privatefolder::userRoot();
    if (folder == juce::File())
        return {};
    auto fileName = juce::File::createLegalFileName (name);
    if (fileName.isEmpty())
        fileName = "audio";
    const auto target = folder.getChildFile (fileName + ".wav");
    if (target.getParentDirectory() != folder || ! writeSourceToWav (source, target))
        return {};
    return target;
}
} // namespace zarpo::audioexport
