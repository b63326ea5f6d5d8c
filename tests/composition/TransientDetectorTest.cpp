#include "composition/TransientDetector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using zarpo::TransientDetector;

namespace
{
constexpr int block = 512;

/** Silence in blocks of 512 samples, with the listed blocks filled by a square wave of +-0.5 (a
    frame level of exactly 0.3536 where a 1,024-sample frame covers one such block). Each loud block
    with silence around it makes exactly one positive rise of the level curve. */
juce::AudioBuffer<float> loudBlocks (int numBlocks, std::vector<int> loud)
{
    juce::AudioBuffer<float> buffer (1, numBlocks * block);
    buffer.clear();
    for (int b : loud)
        for (int i = 0; i < block; ++i)
            buffer.setSample (0, b * block + i, (i % 2) == 0 ? 0.5f : -0.5f);
    return buffer;
}

/** numFlux rise values: numFlux + 1 frames, numFlux + 2 blocks. */
int blocksForFlux (int numFlux) { return numFlux + 2; }

using Markers = std::vector<long long>;
} // namespace

TEST (TransientDetector, ShortOrSilentBuffersGiveNoMarkersOrOnlyTheStart)
{
    struct Case
    {
        const char* name;
        int samples;
        double rate;
        Markers expected;
    };
    const Case cases[] = {
        { "no samples", 0, 44100.0, {} },
        { "under one frame", 1023, 44100.0, {} },
        { "one frame", 1024, 44100.0, {} },
        { "two frames at most", 2047, 44100.0, {} },
        { "three frames, silent: flat rises never pass their own mean", 2048, 44100.0, { 0 } },
        { "long silence", 44100, 44100.0, { 0 } },
        { "rate zero", 4096, 0.0, {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        juce::AudioBuffer<float> buffer (2, c.samples);
        buffer.clear();
        EXPECT_EQ (TransientDetector::detect (buffer, c.rate, 0.5f), c.expected);
    }
}

TEST (TransientDetector, TheThresholdIsTheMeanPlusAScaledPopulationDeviation)
{
    // One rise v among n values: mean v/n, deviation v sqrt(n-1)/n, so the rise passes exactly when
    // the factor 3 - 2.5 x sensitivity is below sqrt(n-1).
    struct Case
    {
        const char* name;
        int numFlux;
        float sensitivity;
        bool found;
    };
    const Case cases[] = {
        { "five rises, sensitivity 1: half a deviation", 5, 1.0f, true },
        { "five rises, sensitivity 0: three deviations", 5, 0.0f, false },
        { "five rises, factor 1.95", 5, 0.42f, true },
        { "five rises, factor 2.05", 5, 0.38f, false },
        { "seventeen rises, sensitivity 0", 17, 0.0f, true },
        { "seventeen rises, -0.5 used as it is (factor 4.25)", 17, -0.5f, false },
        { "seventeen rises, -0.3 used as it is (factor 3.75)", 17, -0.3f, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto buffer = loudBlocks (blocksForFlux (c.numFlux), { 3 });
        // The rise into block 3 is candidate k = 2, at sample 1,024, which is already silent (a crossing).
        const Markers expected = c.found ? Markers { 0, 1024 } : Markers { 0 };
        EXPECT_EQ (TransientDetector::detect (buffer, 44100.0, c.sensitivity), expected);
    }
}

TEST (TransientDetector, OnsetsCloserThanFiftyMillisecondsAreDropped)
{
    // At 44.1 kHz the gap is 2,205 samples: blocks 4 apart (2,048) are too close, 5 apart (2,560) not.
    struct Case
    {
        const char* name;
        int secondBlock;
        Markers expected;
    };
    const Case cases[] = {
        { "2,048 samples apart", 7, { 0, 1024 } },
        { "2,560 samples apart", 8, { 0, 1024, 3584 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto buffer = loudBlocks (20, { 3, c.secondBlock });
        EXPECT_EQ (TransientDetector::detect (buffer, 44100.0, 1.0f), c.expected);
    }
}

TEST (TransientDetector, ClickTrainMarkersSitOnZeroCrossingsNearTheHops)
{
    const double rate = 44100.0;
    const int total = (int) rate * 2;
    juce::AudioBuffer<float> buffer (2, total);
    for (int i = 0; i < total; ++i)
    {
        // A quiet 220 Hz tone with a sharp burst every 0.25 s.
        float v = 0.05f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 220.0 * i / rate);
        const int sinceClick = i % 11025;
        if (sinceClick < 300)
            v += 0.9f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 1000.0 * sinceClick / rate);
        buffer.setSample (0, i, v);
        buffer.setSample (1, i, 0.0f);
    }

    const auto markers = TransientDetector::detect (buffer, rate, 0.5f);
    ASSERT_GE (markers.size(), 2u);
    EXPECT_EQ (markers.front(), 0);
    const float* x = buffer.getReadPointer (0);
    for (size_t m = 1; m < markers.size(); ++m)
    {
        const auto pos = markers[m];
        SCOPED_TRACE (pos);
        const auto hop = (pos + 256) / 512 * 512;
        EXPECT_LE (std::llabs (pos - hop), 1024 + 256);
        const bool crossing = (x[pos] >= 0.0f && x[pos + 1] < 0.0f) || (x[pos] < 0.0f && x[pos + 1] >= 0.0f)
                              || std::abs (x[pos]) < 0.000001f;
        EXPECT_TRUE (crossing);
        EXPECT_GT (pos, markers[m - 1]);
        // Each click lies within reach of its marker.
        const auto nearestClick = (pos + 5512) / 11025 * 11025;
        EXPECT_LE (std::llabs (pos - nearestClick), 1024 + 512);
    }
    EXPECT_EQ (markers.size(), 8u);   // the start and the clicks at 0.25 s .. 1.75 s
}

TEST (TransientDetector, SnappingFindsTheNearestCrossingInReach)
{
    juce::AudioBuffer<float> buffer (1, 100);
    for (int i = 0; i < 100; ++i)
        buffer.setSample (0, i, 1.0f);
    buffer.setSample (0, 40, -1.0f);   // crossings at 39 (+ to -) and 40 (- to +)
    buffer.setSample (0, 70, 0.0f);    // a silent sample counts too

    struct Case
    {
        const char* name;
        long long position;
        int radius;
        long long expected;
    };
    const Case cases[] = {
        { "nearest below", 36, 10, 39 },
        { "nearest above", 43, 10, 40 },
        { "silent sample", 66, 10, 70 },
        { "tie goes to the lower", 55, 15, 40 },
        { "none in reach", 10, 5, 10 },
        { "window too small at the end", 150, 10, 150 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (TransientDetector::snapToZeroCrossing (buffer, c.position, c.radius), c.expected);
    }
}
