/*
 * Drives an AudioRecorder by calling its device callback directly, with no audio device and no
 * second thread, so its public state can be read after each block. The fixture's makeInputs sets
 * the channel count, and feed then hands over a ramp that continues from block to block, so a
 * recorded value tells both its channel and its position. The usual order is makeInputs, prepare,
 * startRecording, feed. The tests cover idle blocks, a full recording, missing inputs, a stopped
 * device, refused calls and allocations.
 */
#include "audio/AudioRecorder.h"

#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <vector>

using zarpo::AudioRecorder;

namespace
{
/** A recorder and a fake device: one input ramp per channel and two output channels full of
    noise, driven block by block. */
struct AudioRecorderFixture : ::testing::Test
{
    AudioRecorder recorder;
    std::vector<std::vector<float>> inputs;
    std::vector<std::vector<float>> outputs { std::vector<float> (512, 0.7f), std::vector<float> (512, -0.3f) };
    juce::AudioIODeviceCallbackContext context {};
    // Samples fed so far in this test. It also advances while the recorder is idle or finished, so
    // the ramp value depends on the blocks fed and not on the write position.
    int fed = 0;

    void makeInputs (int channels)
    {
        inputs.assign ((size_t) channels, std::vector<float> (512));
    }

    /** Feeds one block whose input sample k of channel c is (fed + k + 1) / 10000 times (c + 1). */
    void feed (int numSamples)
    {
        // Room for four channels. inputs holds 512 samples per channel, so numSamples must not
        // exceed 512.
        const float* in[4] = {};
        for (size_t c = 0; c < inputs.size(); ++c)
        {
            for (int k = 0; k < numSamples; ++k)
                inputs[c][(size_t) k] = (float) (fed + k + 1) / 10000.0f * (float) (c + 1);
            in[c] = inputs[c].data();
        }
        float* out[2] = {};
        for (size_t c = 0; c < outputs.size(); ++c)
        {
            // Refilled with a non-zero value before each callback, so that silence left by an
            // earlier block cannot pass for a cleared output.
            std::fill (outputs[c].begin(), outputs[c].end(), 0.7f);
            out[c] = outputs[c].data();
        }
        recorder.audioDeviceIOCallbackWithContext (in, (int) inputs.size(), out, (int) outputs.size(), numSamples, context);
        fed += numSamples;
    }

    bool outputsSilent (int numSamples) const
    {
        for (const auto& o : outputs)
            for (int k = 0; k < numSamples; ++k)
                if (o[(size_t) k] != 0.0f)
                    return false;
        return true;
    }
};
} // namespace

TEST_F (AudioRecorderFixture, IdleItOnlyClearsTheOutputs)
{
    makeInputs (1);
    recorder.prepare (48000.0, 512, 1);
    feed (512);
    EXPECT_TRUE (outputsSilent (512));
    EXPECT_EQ (recorder.writePosition.load(), 0);
    // prepare alone leaves the buffer empty; startRecording gives it its length.
    EXPECT_EQ (recorder.recordBuffer.getNumSamples(), 0);
    EXPECT_FALSE (recorder.recordingFinished.load());
    EXPECT_DOUBLE_EQ (recorder.getSampleRate(), 48000.0);
}

TEST_F (AudioRecorderFixture, ARecordingTakesItsLengthAndThenFinishes)
{
    makeInputs (2);
    recorder.prepare (44100.0, 512, 2);
    recorder.startRecording (1000);
    ASSERT_TRUE (recorder.isRecording.load());

    feed (512);
    EXPECT_EQ (recorder.writePosition.load(), 512);
    EXPECT_TRUE (recorder.isRecording.load());
    EXPECT_FALSE (recorder.recordingFinished.load());

    feed (512);
    // 1000 is 512 + 488, so the second block is taken only in part. Its untaken samples rise to
    // 0.2048 on channel 2, which is why a peak of 0.2 below also shows that they were ignored.
    EXPECT_EQ (recorder.writePosition.load(), 1000);
    EXPECT_FALSE (recorder.isRecording.load());
    EXPECT_TRUE (recorder.recordingFinished.load());
    EXPECT_TRUE (outputsSilent (512));

    const auto& buffer = recorder.getRecordBuffer();
    ASSERT_EQ (buffer.getNumChannels(), 2);
    ASSERT_EQ (buffer.getNumSamples(), 1000);
    EXPECT_FLOAT_EQ (buffer.getSample (0, 0), 1.0f / 10000.0f);
    EXPECT_FLOAT_EQ (buffer.getSample (0, 999), 1000.0f / 10000.0f);
    // Sample 700 comes from the second block: fed is 512 and k is 188, so channel 2 holds 701 /
    // 10000 * 2 = 0.1402.
    EXPECT_FLOAT_EQ (buffer.getSample (1, 700), 2.0f * 701.0f / 10000.0f);
    // The peak follows the largest input value, here the last sample of channel 2 that was taken.
    EXPECT_FLOAT_EQ (recorder.peakLevel.load(), 2.0f * 1000.0f / 10000.0f);
    EXPECT_EQ (recorder.lastInputChannelCount.load(), 2);

    // Once finished, further blocks write nothing.
    feed (512);
    EXPECT_EQ (recorder.writePosition.load(), 1000);
    EXPECT_FLOAT_EQ (buffer.getSample (0, 999), 1000.0f / 10000.0f);
}

TEST_F (AudioRecorderFixture, MissingInputChannelsRecordSilence)
{
    makeInputs (1);
    recorder.prepare (44100.0, 512, 2);
    recorder.startRecording (256);
    feed (256);
    const auto& buffer = recorder.getRecordBuffer();
    ASSERT_EQ (buffer.getNumChannels(), 2);
    EXPECT_FLOAT_EQ (buffer.getSample (0, 10), 11.0f / 10000.0f);
    EXPECT_EQ (buffer.getMagnitude (1, 0, 256), 0.0f);
    // This counts what the device delivered, not the two channels that prepare asked for.
    EXPECT_EQ (recorder.lastInputChannelCount.load(), 1);

    // A null input pointer counts as missing too, and the peak takes absolute values.
    recorder.startRecording (4);
    const float negative[] = { -0.9f, 0.1f, 0.2f, 0.3f };
    // The missing channel is now the first one, so the recorder must keep channel positions and
    // not pack the present inputs together.
    const float* in[] = { nullptr, negative };
    float left[4], right[4];
    float* out[] = { left, right };
    recorder.audioDeviceIOCallbackWithContext (in, 2, out, 2, 4, context);
    EXPECT_EQ (buffer.getMagnitude (0, 0, 4), 0.0f);
    EXPECT_FLOAT_EQ (buffer.getSample (1, 0), -0.9f);
    EXPECT_FLOAT_EQ (recorder.peakLevel.load(), 0.9f);
    EXPECT_TRUE (recorder.recordingFinished.load());
}

TEST_F (AudioRecorderFixture, AStoppedDeviceEndsTheRecordingWithoutFinishing)
{
    makeInputs (1);
    // Started without prepare, so no channel count has been given yet.
    recorder.startRecording (1000);
    EXPECT_EQ (recorder.recordBuffer.getNumChannels(), 1);   // at least one channel
    feed (300);
    recorder.audioDeviceStopped();
    EXPECT_FALSE (recorder.isRecording.load());
    EXPECT_FALSE (recorder.recordingFinished.load());
    EXPECT_EQ (recorder.writePosition.load(), 300);

    // A second start clears what the first one took; one while recording is refused.
    recorder.startRecording (1000);
    EXPECT_EQ (recorder.recordBuffer.getMagnitude (0, 0, 1000), 0.0f);
    feed (100);
    // Neither call may disturb the running recording: the length stays 1000, not 10, and the
    // position stays where the 100 samples left it.
    recorder.startRecording (10);
    recorder.prepare (96000.0, 512, 4);
    EXPECT_EQ (recorder.recordBuffer.getNumSamples(), 1000);
    EXPECT_EQ (recorder.writePosition.load(), 100);
    EXPECT_TRUE (recorder.isRecording.load());
}

TEST_F (AudioRecorderFixture, TheCallbackAllocatesNothing)
{
    makeInputs (2);
    recorder.prepare (48000.0, 512, 2);
    // Longer than the 20 * 512 = 10240 samples fed below, so every counted block takes the
    // recording path.
    recorder.startRecording (48000);
    // Declared outside the counting scope so that the check itself runs after counting has ended.
    zarpo::testing::AllocationCounts counts;
    {
        zarpo::testing::ScopedAllocationCount count;
        for (int i = 0; i < 20; ++i)
            feed (512);
        counts = count.get();
    }
    EXPECT_EQ (counts.total(), 0);
}
