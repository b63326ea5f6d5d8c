/*
 * Turns a WAV file into a VBR MP3 through LAME, block by block, so memory use does not grow with
 * the length. The encoded bytes go to a temporary file, the tag frame is then written over its
 * start, and only after that does the file replace the target. Each failure returns early and
 * leaves the clean-up to destructors: the encoder closes itself and the temporary file is deleted.
 */
#include "core/Mp3Conversion.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <lame/lame.h>

#include <vector>

namespace zarpo::mp3conversion
{
std::function<std::unique_ptr<juce::OutputStream> (const juce::File&)> openStream;

namespace
{
constexpr int framesPerBlock = 8192;
constexpr int encodedBufferBytes = 17440;   // LAME's worst case for one block: 1.25 x 8192 + 7200

/** Closes the encoder on every way out. */
struct Encoder
{
    Encoder() : flags (lame_init()) {}
    ~Encoder()
    {
        if (flags != nullptr)
            lame_close (flags);
    }
    lame_global_flags* flags;
};

std::unique_ptr<juce::OutputStream> openTemporaryStream (const juce::File& file)
{
    if (openStream)
        return openStream (file);
    auto stream = std::make_unique<juce::FileOutputStream> (file, 16384);
    if (! stream->openedOk())
        return {};
    // FileOutputStream opens an existing file at its end, so without the rewind and truncation old
    // bytes would stay in front of the new ones.
    stream->setPosition (0);
    stream->truncate();
    return stream;
}

/** The tag frame (durations and seek table of a VBR file) goes over the first frame LAME left
    blank for it, so players need not estimate the length. */
bool writeTagFrame (lame_global_flags* flags, const juce::File& file)
{
    std::vector<unsigned char> tag (8192);
    // LAME knows the final totals only after the flush, so this must follow it, with the encoder
    // still open. It returns 0 when there is no tag to write, and the needed size when the buffer
    // is too small.
    const auto size = lame_get_lametag_frame (flags, tag.data(), tag.size());
    if (size == 0)
        return true;
    if (size > tag.size())
        return false;
    // Opened without truncating: only the first bytes are replaced and the audio after them stays.
    juce::FileOutputStream stream (file);
    if (! stream.openedOk() || ! stream.setPosition (0))
        return false;
    const bool written = stream.write (tag.data(), size);
    stream.flush();
    return written && ! stream.getStatus().failed();
}
} // namespace

bool convertWavToMp3 (const juce::File& wav, const juce::File& mp3)
{
    auto input = wav.createInputStream();
    if (input == nullptr)
        return false;
    juce::WavAudioFormat format;
    // The reader takes over the stream, and the true makes it delete the stream even if no reader
    // can be made.
    std::unique_ptr<juce::AudioFormatReader> reader (format.createReaderFor (input.release(), true));
    if (reader == nullptr || reader->numChannels < 1)
        return false;

    Encoder encoder;
    if (encoder.flags == nullptr)
        return false;
    // Only the first two channels are encoded; a six-channel WAV loses the other four.
    const int channels = juce::jmin (2, (int) reader->numChannels);
    lame_set_num_channels (encoder.flags, channels);
    lame_set_in_samplerate (encoder.flags, (int) reader->sampleRate);
    lame_set_VBR (encoder.flags, vbr_default);
    lame_set_VBR_quality (encoder.flags, 2.0f);
    lame_set_quality (encoder.flags, 2);
    if (lame_init_params (encoder.flags) < 0)
        return false;

    juce::TemporaryFile temporary (mp3, juce::TemporaryFile::useHiddenFile);
    {
        auto stream = openTemporaryStream (temporary.getFile());
        if (stream == nullptr)
            return false;

        juce::AudioBuffer<float> block ((int) reader->numChannels, framesPerBlock);
        std::vector<unsigned char> encoded (encodedBufferBytes);
        for (juce::int64 position = 0; position < reader->lengthInSamples; position += framesPerBlock)
        {
            // The last block is usually shorter: 20000 frames are read as 8192, 8192 and 3616.
            const auto frames = (int) juce::jmin ((juce::int64) framesPerBlock, reader->lengthInSamples - position);
            if (! reader->read (&block, 0, frames, position, true, true))
                return false;
            const float* left = block.getReadPointer (0);
            const float* right = channels > 1 ? block.getReadPointer (1) : left;
            const int bytes = lame_encode_buffer_ieee_float (encoder.flags, left, right, frames, encoded.data(), encodedBufferBytes);
            // Zero bytes is no error: LAME holds input back until it has enough for a frame.
            if (bytes < 0 || (bytes > 0 && ! stream->write (encoded.data(), (size_t) bytes)))
                return false;
        }

        const int flushed = lame_encode_flush (encoder.flags, encoded.data(), encodedBufferBytes);
        if (flushed < 0 || (flushed > 0 && ! stream->write (encoded.data(), (size_t) flushed)))
            return false;
        // Buffered bytes may fail only now, so the status is checked after the flush. The closing
        // brace then closes the file before it is reopened for the tag and renamed.
        stream->flush();
        if (auto* file = dynamic_cast<juce::FileOutputStream*> (stream.get()); file != nullptr && file->getStatus().failed())
            return false;
    }

    return writeTagFrame (encoder.flags, temporary.getFile()) && temporary.overwriteTargetFileWithTemporary();
}
} // namespace zarpo::mp3conversion
