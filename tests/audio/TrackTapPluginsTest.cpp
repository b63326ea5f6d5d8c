/*
 * Renders known ramps through three plug-ins on a test edit and checks what each one captures or
 * changes. Every test gets a fresh fixture and so a fresh plug-in; testing::renderBlock pushes a
 * block through it, and the result is read from the plug-in's own members or from the block
 * itself. The two capture plug-ins have to be switched on first: spectrumEnabled for one,
 * prepareCapture and then startCapture for the other.
 */
#include <gtest/gtest.h>

#include "audio/AudioPluginTestEdit.h"
#include "audio/MonoDuplicatorPlugin.h"
#include "audio/RecordingCapturePlugin.h"
#include "audio/SpectrumCapturePlugin.h"
#include "support/AllocationCounter.h"

namespace zarpo
{
namespace
{
/** Channel ch, sample i holds ch * 10000 + first + i, so a read tells where a sample came from. */
juce::AudioBuffer<float> rampBuffer (int channels, int samples, int first)
{
    juce::AudioBuffer<float> b (channels, samples);
    // The ramp values used here are whole numbers far below 2^24, which a float holds exactly, so
    // the tests can compare with EXPECT_EQ.
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < samples; ++i)
            b.setSample (ch, i, (float) (ch * 10000 + first + i));
    return b;
}

class SpectrumCapturePluginTest : public ::testing::Test
{
protected:
    // Has to stay above plugin: members are built in order of declaration and plugin's initialiser
    // calls env.make, and on destruction plugin lets go of its reference before env ends.
    testing::AudioPluginTestEdit env;
    juce::ReferenceCountedObjectPtr<SpectrumCapturePlugin> plugin = env.make<SpectrumCapturePlugin>();
};

class RecordingCapturePluginTest : public ::testing::Test
{
protected:
    testing::AudioPluginTestEdit env;
    juce::ReferenceCountedObjectPtr<RecordingCapturePlugin> plugin = env.make<RecordingCapturePlugin>();
};

class MonoDuplicatorPluginTest : public ::testing::Test
{
protected:
    testing::AudioPluginTestEdit env;
    juce::ReferenceCountedObjectPtr<MonoDuplicatorPlugin> plugin = env.make<MonoDuplicatorPlugin>();
};
} // namespace

TEST_F (SpectrumCapturePluginTest, IsRegisteredAndNamed)
{
    ASSERT_NE (plugin, nullptr);
    EXPECT_EQ (plugin->getPluginType(), "zarpo_spectrum_capture");
    EXPECT_EQ (plugin->getName(), "Spectrum Capture");
    EXPECT_EQ (plugin->getSelectableDescription(), "Spectrum Capture Plugin");
}

TEST_F (SpectrumCapturePluginTest, DisabledCapturesNothing)
{
    // 2048 samples would fit into the FIFO, so finding it empty shows that the flag starts off and
    // is obeyed.
    auto block = rampBuffer (2, 2048, 0);
    testing::renderBlock (*plugin, block);
    EXPECT_EQ (plugin->spectrumFifo.getNumReady(), 0);
}

TEST_F (SpectrumCapturePluginTest, NewestAudioWinsWhenTheFifoIsFull)
{
    plugin->spectrumEnabled = true;
    int next = 0;
    // Eight blocks of 500 leave 95 free places, so the block of 512 below must push old samples
    // out. next carries the ramp on from block to block, which makes a left sample's value its
    // index in the whole stream.
    for (int written = 0; written < 4000; written += 500)
    {
        auto block = rampBuffer (2, 500, next);
        testing::renderBlock (*plugin, block);
        next += 500;
    }
    ASSERT_EQ (plugin->spectrumFifo.getNumReady(), 4000);

    auto block = rampBuffer (2, 512, next);
    testing::renderBlock (*plugin, block);
    next += 512;
    // 417 old samples dropped; the newest 4095 remain, so the oldest is sample 4512 - 4095.
    EXPECT_EQ (plugin->spectrumFifo.getNumReady(), 4095);

    juce::AudioBuffer<float> chunk (2, 1024);
    ASSERT_TRUE (plugin->readSpectrumChunk (chunk));
    // next is 4512 here, so the oldest sample kept reads 417 on the left and 10417 on the right;
    // both channels must have dropped the same amount.
    EXPECT_EQ (chunk.getSample (0, 0), (float) (next - 4095));
    EXPECT_EQ (chunk.getSample (1, 0), (float) (10000 + next - 4095));
    EXPECT_EQ (plugin->spectrumFifo.getNumReady(), 4095 - 1024);
}

TEST_F (SpectrumCapturePluginTest, BlockLongerThanTheFifoIsNotCaptured)
{
    plugin->spectrumEnabled = true;
    // Gives the drop something to remove. The next block of 4096 is one sample more than the FIFO
    // can hold.
    auto small = rampBuffer (2, 100, 0);
    testing::renderBlock (*plugin, small);
    auto huge = rampBuffer (2, 4096, 0);
    testing::renderBlock (*plugin, huge);
    // The old samples are dropped as far as there are any; the block itself cannot fit.
    EXPECT_EQ (plugin->spectrumFifo.getNumReady(), 0);
}

TEST_F (SpectrumCapturePluginTest, MonoBlockClearsTheSecondFifoChannel)
{
    plugin->spectrumEnabled = true;
    plugin->spectrumBuffer.clear();
    // A stale value in the first place the block will cover. It must read back as silence, not be
    // left standing because the block has no second channel.
    plugin->spectrumBuffer.setSample (1, 0, 99.0f);
    auto block = rampBuffer (1, 1024, 1);
    testing::renderBlock (*plugin, block);

    juce::AudioBuffer<float> chunk (2, 1024);
    ASSERT_TRUE (plugin->readSpectrumChunk (chunk));
    EXPECT_EQ (chunk.getSample (0, 5), 6.0f);
    EXPECT_EQ (chunk.getMagnitude (1, 0, 1024), 0.0f);
}

TEST_F (SpectrumCapturePluginTest, ReaderFindsNothingBelowOneChunkAndInitialiseEmptiesIt)
{
    plugin->spectrumEnabled = true;
    auto block = rampBuffer (2, 1000, 0);
    testing::renderBlock (*plugin, block);
    juce::AudioBuffer<float> chunk (2, 1024);
    // 1000 samples are waiting but the chunk asks for 1024, so the read is refused instead of
    // returning a part.
    EXPECT_FALSE (plugin->readSpectrumChunk (chunk));

    plugin->initialise ({ 48000.0, 512, false });
    EXPECT_EQ (plugin->spectrumFifo.getNumReady(), 0);
}

TEST_F (SpectrumCapturePluginTest, FullFifoBlockAllocatesNothingAndLeavesTheAudio)
{
    plugin->spectrumEnabled = true;
    auto block = rampBuffer (2, 512, 0);
    // Seven blocks make 3584 samples; the eighth would make 4096, one too many, so the last three
    // rounds also measure the path that drops old samples.
    for (int i = 0; i < 10; ++i)
    {
        testing::ScopedAllocationCount count;
        testing::renderBlock (*plugin, block);
        EXPECT_EQ (count.get().total(), 0);
    }
    EXPECT_EQ (block.getSample (1, 3), 10003.0f);
}

TEST_F (RecordingCapturePluginTest, IsRegisteredAndNamed)
{
    ASSERT_NE (plugin, nullptr);
    EXPECT_EQ (plugin->getPluginType(), "zarpo_recording_capture");
    EXPECT_EQ (plugin->getName(), "Recording Capture");
    EXPECT_EQ (plugin->getSelectableDescription(), "Recording Capture Plugin");
}

TEST_F (RecordingCapturePluginTest, ThirtySecondsFillAndStopByThemselves)
{
    plugin->prepareCapture (44100.0, 1323000, 2);
    plugin->startCapture();
    auto block = rampBuffer (2, 4096, 0);
    int blocks = 0;
    // Capturing must end by itself after 323 blocks; the limit of 1000 only keeps a failure from
    // looping for ever.
    while (plugin->capturing.load() && blocks < 1000)
    {
        testing::renderBlock (*plugin, block);
        ++blocks;
    }
    EXPECT_FALSE (plugin->capturing.load());
    EXPECT_EQ (plugin->recordPosition.load(), 1323000);
    // The last partial block was cut to the space left.
    const int lastStart = (1323000 / 4096) * 4096;
    // 322 whole blocks end at 1318912, so the last one gives 4088 samples and the final sample
    // holds 4087.
    EXPECT_EQ (plugin->recordBuffer.getSample (0, 1322999), (float) (1322999 - lastStart));
    EXPECT_EQ (block.getSample (0, 7), 7.0f);
}

TEST_F (RecordingCapturePluginTest, MonoBlockLeavesTheSecondChannelSilent)
{
    plugin->prepareCapture (48000.0, 1000, 2);
    plugin->startCapture();
    auto block = rampBuffer (1, 100, 1);
    testing::renderBlock (*plugin, block);
    EXPECT_EQ (plugin->recordPosition.load(), 100);
    EXPECT_EQ (plugin->recordBuffer.getSample (0, 0), 1.0f);
    EXPECT_EQ (plugin->recordBuffer.getMagnitude (1, 0, 1000), 0.0f);
    EXPECT_EQ (plugin->recordSampleRate, 48000.0);
}

TEST_F (RecordingCapturePluginTest, PrepareClearsAnEarlierTakeAndStopHalts)
{
    plugin->prepareCapture (44100.0, 256, 2);
    plugin->startCapture();
    // Starting at 5 keeps every sample above zero, so the silence expected after the second
    // prepareCapture can only come from clearing.
    auto block = rampBuffer (2, 64, 5);
    testing::renderBlock (*plugin, block);
    plugin->stopCapture();
    testing::renderBlock (*plugin, block);
    EXPECT_EQ (plugin->recordPosition.load(), 64);

    plugin->prepareCapture (44100.0, 256, 2);
    EXPECT_EQ (plugin->recordPosition.load(), 0);
    EXPECT_EQ (plugin->recordBuffer.getMagnitude (0, 256), 0.0f);
    EXPECT_FALSE (plugin->capturing.load());
}

TEST_F (RecordingCapturePluginTest, RecordingBlockAllocatesNothing)
{
    plugin->prepareCapture (44100.0, 44100, 2);
    plugin->startCapture();
    auto block = rampBuffer (2, 512, 0);
    // Counting starts after the buffers exist, so only the render is measured.
    testing::ScopedAllocationCount count;
    testing::renderBlock (*plugin, block);
    EXPECT_EQ (count.get().total(), 0);
}

TEST_F (MonoDuplicatorPluginTest, CopiesLeftOverRightOnlyWhenActiveAndStereo)
{
    ASSERT_NE (plugin, nullptr);
    EXPECT_EQ (plugin->getPluginType(), "zarpo_mono_duplicator");
    EXPECT_EQ (plugin->getName(), "Mono Duplicator");

    auto stereo = rampBuffer (3, 64, 0);
    // Start 8 and length 16 cover samples 8 to 23. duplicateActive has not been touched, so this
    // also shows that it starts on.
    testing::renderBlock (*plugin, stereo, 8, 16);
    EXPECT_EQ (stereo.getSample (1, 8), 8.0f);
    EXPECT_EQ (stereo.getSample (1, 23), 23.0f);
    EXPECT_EQ (stereo.getSample (1, 24), 10024.0f);   // outside the block range
    EXPECT_EQ (stereo.getSample (2, 8), 20008.0f);    // further channels untouched

    // With one channel there is nothing to copy into, and the block must pass unchanged.
    auto mono = rampBuffer (1, 16, 0);
    testing::renderBlock (*plugin, mono);
    EXPECT_EQ (mono.getSample (0, 3), 3.0f);

    plugin->duplicateActive = false;
    auto off = rampBuffer (2, 16, 0);
    testing::renderBlock (*plugin, off);
    EXPECT_EQ (off.getSample (1, 3), 10003.0f);
}
} // namespace zarpo
