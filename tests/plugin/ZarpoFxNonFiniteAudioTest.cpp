#include "plugin/PluginProcessor.h"

#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

// The effect as a host runs it: one NaN sample from the host costs the effect at most the blocks
// it travels through, never the rest of the session.
namespace zarpo
{
namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

bool allFinite (const juce::AudioBuffer<float>& audio)
{
    for (int c = 0; c < audio.getNumChannels(); ++c)
        for (int i = 0; i < audio.getNumSamples(); ++i)
            if (! std::isfinite (audio.getSample (c, i)))
                return false;
    return true;
}

TEST (ZarpoFxNonFiniteAudio, OneNaNSampleFromTheHostLeavesTheEffectSoundingAfterIt)
{
    testing::TempHome home;
    auto processor = std::make_unique<ZarpoAudioProcessor>();
    processor->setEffectVariant (true);
    processor->ensureEngineCreatedOnMessageThread();
    processor->prepareToPlay (sampleRate, blockSize);

    std::int64_t sample = 0;
    auto block = [&] (bool withNaN)
    {
        juce::AudioBuffer<float> audio (2, blockSize);
        for (int i = 0; i < blockSize; ++i, ++sample)
            for (int c = 0; c < 2; ++c)
                audio.setSample (c, i, 0.5f * (float) std::sin (juce::MathConstants<double>::twoPi * 440.0 * (double) sample / sampleRate));
        if (withNaN)
            audio.setSample (0, 100, std::numeric_limits<float>::quiet_NaN());
        juce::MidiBuffer midi;
        processor->processBlock (audio, midi);
        return audio;
    };

    for (int i = 0; i < 8; ++i)
        block (false);
    block (true);

    // The NaN reaches the mastering chain a block after it came in (the input's latency); from
    // two blocks after that, every block is clean and carries the sine.
    int nonFinite = 0, silent = 0;
    for (int i = 1; i <= 200; ++i)
    {
        const auto audio = block (false);
        if (i < 4)
            continue;
        nonFinite += allFinite (audio) ? 0 : 1;
        silent += audio.getMagnitude (0, 0, blockSize) < 0.05f ? 1 : 0;
    }
    EXPECT_EQ (nonFinite, 0);
    EXPECT_EQ (silent, 0);
    processor->releaseResources();
}
} // namespace
} // namespace zarpo
