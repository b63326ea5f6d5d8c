#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <iterator>

namespace zarpo::testing
{
/** Renders a voice into a new stereo buffer in blocks of ragged sizes (1 to 512 samples, some
    odd, some across a 32-sample boundary), the way a host may call it. */
template <typename Voice>
juce::AudioBuffer<float> renderInUnevenBlocks (Voice& voice, int numSamples)
{
    juce::AudioBuffer<float> out (2, numSamples);
    out.clear();
    const int sizes[] = { 1, 31, 33, 7, 100, 512, 32, 5 };
    for (int start = 0, n = 0; start < numSamples; start += sizes[n++ % std::size (sizes)])
        voice.renderNextBlock (out, start, std::min (sizes[n % std::size (sizes)], numSamples - start));
    return out;
}
} // namespace zarpo::testing
