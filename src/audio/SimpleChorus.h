#pragma once

#include <array>

#include <juce_audio_basics/juce_audio_basics.h>

namespace zarpo
{
/** A stereo chorus: one delay line per channel swept around 400 samples, the right channel a
    quarter cycle ahead of the left. Allocates nothing; lives inside its instrument plug-in. */
class SimpleChorus
{
public:
    static constexpr int lineLength = 4096;

    /** Stores the rate and clears the lines; the block size is not needed. [msg] */
    void prepare (double sampleRate, int maxBlockSize) noexcept;
    /** Clears the lines and the sweep; the rate stays. [msg, audio] */
    void reset() noexcept;

    /** Mixes the chorus into channels 0 and 1 over the range; nothing on fewer than 2 channels.
        rateHz is the sweep rate, depth scales the sweep (1: 300 samples each way), mix 0..1 is the
        wet share. [audio] */
    void process (juce::AudioBuffer<float>&, int startSample, int numSamples, float rateHz, float depth, float mix) noexcept;

private:
    std::array<float, lineLength> left {};
    std::array<float, lineLength> right {};
    int writeIndex = 0;
    double lfoPhase = 0.0;
    double sampleRate = 44100.0;
};
} // namespace zarpo
