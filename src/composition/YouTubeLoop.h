#pragma once

#include <functional>

#include <juce_audio_formats/juce_audio_formats.h>

namespace zarpo::youtubeloop
{
/** A whole downloaded sound in memory. Empty: no channels, no samples, a rate of 0. */
struct DecodedAudio
{
    juce::AudioBuffer<float> buffer;
    double sampleRate = 0.0;
};

/** 30 minutes at 48 kHz: the most of a download that is read. */
constexpr juce::int64 maxDecodedSamples = 86'400'000;
constexpr int maxDecodedChannels = 8;
constexpr int piecesPerLoop = 8;
constexpr int maxJoinSamples = 64;

/** Whether the work should stop at once (the worker's exit request). */
using StopTest = std::function<bool()>;

/** Sizes a buffer to channels x samples; may throw std::bad_alloc. */
using BufferAllocator = std::function<void (juce::AudioBuffer<float>&, int channels, int samples)>;

/** A random piece start in 0..maxStart inclusive. */
using StartDraw = std::function<int (int maxStart)>;

/** Reads the first maxDecodedSamples samples of at most maxDecodedChannels channels. Empty when the
    reader holds no samples or channels, when the buffer cannot be allocated or when stopped. */
DecodedAudio decode (juce::AudioFormatReader& reader, const StopTest& shouldStop, const BufferAllocator& allocate = {});

/** decode() through the WAV, AIFF, FLAC and Ogg Vorbis readers; empty when none reads the file. */
DecodedAudio decodeFile (const juce::File& file, const StopTest& shouldStop);

/** Eight pieces of source joined with short blends into trunc (sampleRate x seconds) samples, the
    source's channel count. Stopped early, the loop is returned as far as it was built. */
juce::AudioBuffer<float> sliceAndConcatenate (const juce::AudioBuffer<float>& source, double sampleRate,
                                              double seconds, const StartDraw& drawStart, const StopTest& shouldStop);

/** "<documents>/Zarpo/Waves". */
juce::File getWavesFolder();

/** Writes loop as the 16-bit WAV "yt_" + videoId + ".wav" in folder (created when missing),
    replacing an older one through a temporary file. The id is reduced to a plain file name.
    Returns the file, or an empty juce::File when it could not be written. */
juce::File writeWav (const juce::AudioBuffer<float>& loop, double sampleRate, const juce::String& videoId,
                     const juce::File& folder);

/** A file name of outside text: path separators and other unsafe characters dropped. */
juce::String legalName (const juce::String& untrusted);
} // namespace zarpo::youtubeloop
