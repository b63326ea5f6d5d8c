/*
 * Sends single impulses through a SimpleChorus and finds the delay of each channel from where the
 * impulse comes out again. Each test prepares the chorus before processing, and a shared helper
 * builds the stereo impulse buffer. The remaining tests cover reset, buffers with too few channels
 * and depths far outside the normal range.
 */
#include "audio/SimpleChorus.h"

#include <gtest/gtest.h>

namespace zarpo
{
namespace
{
/** An impulse at sample 0 on both channels, through the chorus. */
juce::AudioBuffer<float> impulseThrough (SimpleChorus& chorus, float rateHz, float depth, float mix, int length = 1024)
{
    juce::AudioBuffer<float> buffer (2, length);
    buffer.clear();
    buffer.setSample (0, 0, 1.0f);
    buffer.setSample (1, 0, 1.0f);
    chorus.process (buffer, 0, length, rateHz, depth, mix);
    return buffer;
}

// Gives -1 when nothing follows. Callers start at 1 to skip the dry impulse at sample 0.
int firstNonZeroAfter (const juce::AudioBuffer<float>& b, int channel, int from)
{
    for (int i = from; i < b.getNumSamples(); ++i)
        if (b.getSample (channel, i) != 0.0f)
            return i;
    return -1;
}
} // namespace

TEST (SimpleChorus, DelaySweepsAround400SamplesWithTheRightChannelAQuarterCycleAhead)
{
    struct Case { const char* name; float depth; int leftDelay, rightDelay; };
    // With the sweep standing at phase 0, the left line reads sin 0 and the right cos 0.
    const Case cases[] = { { "no depth", 0.0f, 400, 400 }, { "full depth", 1.0f, 400, 700 }, { "half depth", 0.5f, 400, 550 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        SimpleChorus chorus;
        chorus.prepare (48000.0, 512);
        const auto out = impulseThrough (chorus, 0.0f, c.depth, 0.5f);
        EXPECT_EQ (out.getSample (0, 0), 0.5f) << "dry share";
        EXPECT_EQ (firstNonZeroAfter (out, 0, 1), c.leftDelay);
        EXPECT_EQ (out.getSample (0, c.leftDelay), 0.5f) << "wet share";
        EXPECT_EQ (firstNonZeroAfter (out, 1, 1), c.rightDelay);
    }
}

TEST (SimpleChorus, ResetForgetsTheLinesAndFewerThanTwoChannelsAreLeftAlone)
{
    SimpleChorus chorus;
    chorus.prepare (44100.0, 512);
    // 200 samples are too few for the impulse to leave the line, so it would show up in the
    // silence below if reset kept it.
    impulseThrough (chorus, 0.5f, 0.3f, 0.5f, 200);
    chorus.reset();
    juce::AudioBuffer<float> silence (2, 1024);
    silence.clear();
    chorus.process (silence, 0, 1024, 0.5f, 0.3f, 0.5f);
    EXPECT_EQ (silence.getMagnitude (0, 1024), 0.0f);

    juce::AudioBuffer<float> mono (1, 64);
    mono.clear();
    mono.setSample (0, 3, 1.0f);
    // At full mix, processing would replace the dry impulse, so its survival shows the buffer was
    // not touched.
    chorus.process (mono, 0, 64, 0.5f, 0.3f, 1.0f);
    EXPECT_EQ (mono.getSample (0, 3), 1.0f);
}

TEST (SimpleChorus, DepthOutsideItsRangeStaysInsideTheLines)
{
    for (float depth : { 50.0f, -50.0f, std::nanf ("") })
    {
        SCOPED_TRACE (depth);
        SimpleChorus chorus;
        chorus.prepare (44100.0, 512);
        const auto out = impulseThrough (chorus, 3.0f, depth, 0.5f, 8192);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < out.getNumSamples(); ++i)
                ASSERT_TRUE (std::isfinite (out.getSample (ch, i)));
    }
}
} // namespace zarpo
