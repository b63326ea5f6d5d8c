#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <optional>
#include <vector>

namespace zarpo
{
/** What a REX loop decodes to. */
struct RexLoadResult
{
    juce::AudioBuffer<float> audio;
    double sampleRate = 44100.0;
    std::vector<long long> slicePositions;   // samples
    double tempo = 120.0;                    // beats per minute
};

/** Reads REX loops for Slicer nodes; this platform has no REX decoder, so it never gives a loop. [msg] */
class RexFileLoader
{
public:
    static bool initialize();
    static void shutdown();
    static bool isAvailable();
    /** Logs that REX files cannot be read here and gives nothing. */
    static std::optional<RexLoadResult> load (const juce::File& file, double targetSampleRate);
};
} // namespace zarpo
