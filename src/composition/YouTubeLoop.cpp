/*
 * Loads a sound into memory, builds a loop from eight cuts of it and saves that loop as a WAV
 * file. The buffer and rate from decode feed sliceAndConcatenate, whose result goes to writeWav.
 * No state is kept between calls. Failures come back as empty values, so a caller tests the sample
 * count or the file before going on.
 */
#include "composition/YouTubeLoop.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

namespace zarpo::youtubeloop
{
namespace
{
// Read in blocks so that an exit request is seen during a long decode too.
constexpr int decodeBlockSamples = 1 << 20;

// The flags keep no old content, zero the memory and allow a reallocation, so samples that nothing
// fills are silence.
void allocateDefault (juce::AudioBuffer<float>& buffer, int channels, int samples)
{
    buffer.setSize (channels, samples, false, true, false);
}
} // namespace

DecodedAudio decode (juce::AudioFormatReader& reader, const StopTest& shouldStop, const BufferAllocator& allocate)
{
    // Clamped as 64 bits before the cast: a negative length becomes 0, and 100,000,000 becomes
    // 86,400,000, which fits an int.
    const auto length = (int) std::clamp<juce::int64> (reader.lengthInSamples, 0, maxDecodedSamples);
    const auto channels = std::min ((int) reader.numChannels, maxDecodedChannels);
    if (length < 1 || channels < 1)
        return {};

    DecodedAudio decoded;
    try
    {
        (allocate ? allocate : allocateDefault) (decoded.buffer, channels, length);
    }
    catch (const std::bad_alloc&)
    {
        // A huge reported length must end this request, not the program.
        return {};
    }
    // A caller's allocator may return without having made the asked size; the reads below rely on
    // exactly this size.
    if (decoded.buffer.getNumChannels() != channels || decoded.buffer.getNumSamples() != length)
        return {};

    for (int position = 0; position < length; position += decodeBlockSamples)
    {
        if (shouldStop && shouldStop())
            return {};
        // The last block is shorter: 2,500,000 samples are read as 1,048,576, 1,048,576 and
        // 402,848.
        const int count = std::min (decodeBlockSamples, length - position);
        reader.read (&decoded.buffer, position, count, position, true, true);
    }
    decoded.sampleRate = reader.sampleRate;
    return decoded;
}

DecodedAudio decodeFile (const juce::File& file, const StopTest& shouldStop)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    if (reader == nullptr)
        return {};
    return decode (*reader, shouldStop);
}

juce::AudioBuffer<float> sliceAndConcatenate (const juce::AudioBuffer<float>& source, double sampleRate,
                                              double seconds, const StartDraw& drawStart, const StopTest& shouldStop)
{
    // At 44,100 Hz, 2 seconds give 88,200 samples. Infinity and NaN become 0 and large values stop
    // at the int maximum, because casting them directly would be undefined.
    const double wanted = std::trunc (sampleRate * seconds);
    const int length = std::isfinite (wanted) ? (int) std::clamp (wanted, 0.0, (double) std::numeric_limits<int>::max()) : 0;
    const int channels = source.getNumChannels();
    const int sourceLength = source.getNumSamples();

    juce::AudioBuffer<float> loop;
    try
    {
        loop.setSize (channels, length);
    }
    catch (const std::bad_alloc&)
    {
        return {};
    }
    // setSize leaves new memory unset here, and a short source, a division remainder or an early
    // stop leaves parts unwritten; they must be silent.
    loop.clear();

    // 88,200 samples give pieces of 11,025. Below eight samples a piece is still 1 long, and
    // pieces past the end copy nothing because remaining is then 0 or less.
    const int piece = length < piecesPerLoop ? 1 : length / piecesPerLoop;
    const int fade = std::min (piece, maxJoinSamples);

    for (int k = 0; k < piecesPerLoop; ++k)
    {
        if (shouldStop && shouldStop())
            return loop;

        const int writeAt = k * piece;
        const int remaining = length - writeAt;
        if (piece < sourceLength)
        {
            // The largest start keeps the whole piece inside the source: 100,000 samples and a
            // piece of 11,025 allow starts up to 88,975.
            const int start = drawStart (sourceLength - piece);
            const int count = std::min (piece, remaining);
            for (int c = 0; c < channels && count > 0; ++c)
                loop.copyFrom (c, writeAt, source, c, start, count);
        }
        else
        {
            // A source no longer than a piece is copied once from its beginning, without a draw,
            // and the rest of the slot stays silent.
            const int count = std::min ({ piece, remaining, sourceLength });
            for (int c = 0; c < channels && count > 0; ++c)
                loop.copyFrom (c, writeAt, source, c, 0, count);
        }

        if (k == 0)
            continue;
        // The new piece fades in from a repeat of the previous piece's last samples.
        for (int j = 0; j < fade; ++j)
        {
            // With writeAt 11,025 and a fade of 64, samples 10,961 to 11,024 are blended into
            // 11,025 to 11,088; the two ranges never overlap.
            const int from = writeAt - fade + j;
            const int to = writeAt + j;
            if (from < 0 || from >= length || to >= length)
                continue;
            // Runs from 0 to just under 1: with a fade of 64, j = 32 mixes both halves equally.
            const float t = (float) j / (float) fade;
            for (int c = 0; c < channels; ++c)
            {
                auto* samples = loop.getWritePointer (c);
                samples[to] = samples[from] * (1.0f - t) + samples[to] * t;
            }
        }
    }
    return loop;
}

// Only names the folder; writeWav creates it when needed.
juce::File getWavesFolder()
{
    return juce::File::getSpecialLocation (juce::File::userDocumentsDirectory).getChildFile ("Zarpo").getChildFile ("Waves");
}

juce::String legalName (const juce::String& untrusted)
{
    return juce::File::createLegalFileName (untrusted);
}

juce::File writeWav (const juce::AudioBuffer<float>& loop, double sampleRate, const juce::String& videoId,
                     const juce::File& folder)
{
    // Another slicer may make the folder, or one of its parents, between the framework's check
    // and its mkdir, which then fails although the folder is there or is being made: each try
    // gets at least one level further, so a few tries settle it.
    for (int attempt = 0; attempt < 8 && ! folder.isDirectory(); ++attempt)
        folder.createDirectory();
    if (! folder.isDirectory())
        return {};
    const auto file = folder.getChildFile ("yt_" + legalName (videoId) + ".wav");
    // The file must lie directly in folder, whatever the id was.
    if (file.getParentDirectory() != folder)
        return {};

    // Removed by its destructor, so each early return below leaves an older file untouched.
    juce::TemporaryFile temporary (file, juce::TemporaryFile::useHiddenFile);
    {
        auto stream = std::make_unique<juce::FileOutputStream> (temporary.getFile(), 16384);
        if (! stream->openedOk())
            return {};
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (stream.get(), sampleRate, (unsigned int) loop.getNumChannels(), 16, {}, 0));
        if (writer == nullptr)
            return {};
        stream.release(); // the writer owns the stream now
        if (! writer->writeFromAudioSampleBuffer (loop, 0, loop.getNumSamples()))
            return {};
    }
    // The block above has ended, so the writer has finished the file and closed it before it is
    // moved into place.
    if (! temporary.overwriteTargetFileWithTemporary())
        return {};
    return file;
}
} // namespace zarpo::youtubeloop
