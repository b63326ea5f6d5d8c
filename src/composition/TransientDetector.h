#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

namespace zarpo
{
/** Finds slice starts at the onsets of a loop's first channel, from the rise of its level. [msg] */
class TransientDetector
{
public:
    static constexpr int frameSize = 1024;
    static constexpr int hopSize = 512;
    static constexpr int snapRadius = 1024;

    /** Ascending sample positions starting at 0; empty for fewer than 2,048 samples (fewer than
        three level frames), no samples or a rate not above 0. Sensitivity 1 sets the onset
        threshold half a deviation above the mean rise, 0 three deviations; other values are used
        as they are. */
    static std::vector<long long> detect (const juce::AudioBuffer<float>& buffer, double sampleRate, float sensitivity);

    /** The zero crossing of channel 0 nearest to position within radius (the lower on a tie); the
        position itself when there is none. */
    static long long snapToZeroCrossing (const juce::AudioBuffer<float>& buffer, long long position, int radius);
};
} // namespace zarpo
