#include "audio/MasteringChainPlugin.h"
#include "core/ZarpoProject.h"
#include "plugin/PluginProcessor.h"

#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <cmath>

// The effect as a host runs it: the latency it reports is where an impulse comes out, so the
// host's delay compensation lines the effect up with the dry tracks to the sample.
namespace zarpo
{
namespace
{
constexpr int blockSize = 512;
constexpr int impulseOffset = 100;

enum class Bypass { None, Maximizer, Chain };

struct LatencyCase
{
    double sampleRate;
    int freshLatency;
    Bypass bypass;
    int expectedLatency;
};

class ZarpoFxLatency : public ::testing::TestWithParam<LatencyCase>
{
protected:
    void SetUp() override
    {
        processor = std::make_unique<ZarpoAudioProcessor>();
        processor->setEffectVariant (true);
        processor->ensureEngineCreatedOnMessageThread();
        processor->prepareToPlay (GetParam().sampleRate, blockSize);
    }

    void TearDown() override
    {
        processor->releaseResources();
        processor.reset();
    }

    MasteringChainPlugin& chain()
    {
        auto* plugin = dynamic_cast<MasteringChainPlugin*> (processor->getProject()->getMasteringPlugin());
        EXPECT_NE (plugin, nullptr);
        return *plugin;
    }

    juce::AudioBuffer<float> block (bool withImpulse)
    {
        juce::AudioBuffer<float> audio (2, blockSize);
        audio.clear();
        if (withImpulse)
            for (int c = 0; c < 2; ++c)
                audio.setSample (c, impulseOffset, 0.5f);
        juce::MidiBuffer midi;
        processor->processBlock (audio, midi);
        return audio;
    }

    /** Samples from the impulse going in to its first sample coming out, -1 when none did. The
        chain's crossovers turn the phase and smear the impulse over some samples, but none of
        its filters answers before its input, so where the output leaves silence is the delay. */
    int impulseDelay()
    {
        for (int i = 0; i < 16; ++i)
            block (false);

        int onset = -1;
        for (int b = 0; b < 6; ++b)
        {
            const auto audio = block (b == 0);
            for (int i = 0; i < blockSize && onset < 0; ++i)
                if (std::abs (audio.getSample (0, i)) > 1.0e-4f)
                    onset = b * blockSize + i - impulseOffset;
        }
        return onset;
    }

    testing::TempHome home;
    std::unique_ptr<ZarpoAudioProcessor> processor;
};

TEST_P (ZarpoFxLatency, AnImpulseComesOutAtTheReportedLatency)
{
    const auto& c = GetParam();

    // A fresh effect first: the maximizer runs and its look-ahead is part of the latency.
    const int fresh = c.freshLatency;
    EXPECT_EQ (processor->getLatencySamples(), fresh);
    EXPECT_EQ (impulseDelay(), fresh);

    if (c.bypass == Bypass::Maximizer)
        chain().setStageBypassed (MasteringChainPlugin::Stage::Maximizer, true);
    if (c.bypass == Bypass::Chain)
        chain().globalBypassed = true;
    processor->timerCallback();

    EXPECT_EQ (processor->getLatencySamples(), c.expectedLatency);
    EXPECT_EQ (impulseDelay(), c.expectedLatency);

    // Back on: the look-ahead is reported again.
    chain().setStageBypassed (MasteringChainPlugin::Stage::Maximizer, false);
    chain().globalBypassed = false;
    processor->timerCallback();
    EXPECT_EQ (processor->getLatencySamples(), fresh);
    EXPECT_EQ (impulseDelay(), fresh);
}

// 3 ms of look-ahead is 132 samples at 44.1 kHz and 144 at 48 kHz; the output is read one slot
// after the write position, so it lags by one sample less.
INSTANTIATE_TEST_SUITE_P (RatesAndBypasses, ZarpoFxLatency,
                          ::testing::Values (LatencyCase { 44100.0, blockSize + 131, Bypass::None, blockSize + 131 },
                                             LatencyCase { 48000.0, blockSize + 143, Bypass::None, blockSize + 143 },
                                             LatencyCase { 44100.0, blockSize + 131, Bypass::Maximizer, blockSize },
                                             LatencyCase { 48000.0, blockSize + 143, Bypass::Maximizer, blockSize },
                                             LatencyCase { 48000.0, blockSize + 143, Bypass::Chain, blockSize }));

TEST (ZarpoFxLatencyRate, ANewSampleRateReportsItsOwnLookahead)
{
    testing::TempHome home;
    auto processor = std::make_unique<ZarpoAudioProcessor>();
    processor->setEffectVariant (true);
    processor->ensureEngineCreatedOnMessageThread();
    processor->prepareToPlay (44100.0, blockSize);
    EXPECT_EQ (processor->getLatencySamples(), blockSize + 131);
    processor->releaseResources();
    processor->prepareToPlay (96000.0, 256);
    EXPECT_EQ (processor->getLatencySamples(), 256 + 287);
    processor->releaseResources();
}
} // namespace
} // namespace zarpo
