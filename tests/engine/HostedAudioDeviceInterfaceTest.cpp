/*
 * Feeds known audio through the hosted device and a pass-through track, and checks that it comes
 * out unchanged, exactly one prepared block late. The delay follows the prepared size and not the
 * size of the host's blocks, and it must match the latency the host is told. The remaining tests
 * call processBlock before initialisation, and prepare again while another thread is processing.
 */
#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "engine/support/HeadlessEngine.h"

namespace zarpo::engine::testing
{
namespace
{
/** Host Input -> E -> master: a pass-through edit. */
void makePassThrough (HeadlessEngine& h)
{
    auto& e = h.track ({}, "E");
    auto* input = h.hostInput();
    // The input is enabled and monitored before it is assigned to the track, so that live input is
    // heard at the output.
    input->setEnabled (true);
    input->setMonitorMode (InputDevice::MonitorMode::on);
    h.edit->getTransport().getCurrentPlaybackContext()->addWaveInputDeviceInstance (*input)->setTarget (e.itemID, true, nullptr);
}

juce::AudioBuffer<float> ramp (int numSamples)
{
    juce::AudioBuffer<float> b (2, numSamples);
    for (int i = 0; i < numSamples; ++i)
    {
        // Values are multiples of 1/1024, which a float holds exactly, and never zero, so they
        // differ from silence. Opposite signs and different periods, 1000 and 777, expose swapped
        // channels.
        b.setSample (0, i, (float) ((i % 1000) + 1) / 1024.0f);
        b.setSample (1, i, -(float) ((i % 777) + 1) / 1024.0f);
    }
    return b;
}
} // namespace

TEST (HostedAudioDeviceInterface, OutputIsTheInputDelayedByExactlyOnePreparedBlock)
{
    struct Case
    {
        const char* name;
        std::vector<int> hostBlocks;
    };
    // The uneven sizes stay within the prepared 512 and mostly do not line up with it, so the
    // device has to gather and split blocks.
    const Case cases[] = { { "host blocks of 512", { 512 } }, { "uneven host blocks", { 100, 412, 7, 512, 1, 300, 511 } } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        HeadlessEngine h (48000.0, 512);
        makePassThrough (h);
        const auto input = ramp (512 * 12);
        const auto output = h.runRaw (input, c.hostBlocks);
        int mismatches = 0;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < input.getNumSamples(); ++i)
            {
                const float expected = i < 512 ? 0.0f : input.getSample (ch, i - 512);
                // Samples are compared exactly and mismatches counted, so a fault gives one
                // failure and not thousands.
                mismatches += output.getSample (ch, i) != expected ? 1 : 0;
            }
        EXPECT_EQ (mismatches, 0);
        EXPECT_EQ (h.host().getLatencySamples(), 512);
    }
}

TEST (HostedAudioDeviceInterface, ProcessBeforeInitialiseIsSilent)
{
    HeadlessEngine h (48000.0, 64, false);
    juce::AudioBuffer<float> block (2, 64);
    for (int ch = 0; ch < 2; ++ch)
        juce::FloatVectorOperations::fill (block.getWritePointer (ch), 1.0f, 64);
    juce::MidiBuffer midi;
    h.host().processBlock (block, midi);
    EXPECT_EQ (block.getMagnitude (0, 64), 0.0f);
    EXPECT_EQ (h.engine->getDeviceManager().getSampleRate(), 0.0);
}

TEST (HostedAudioDeviceInterface, PrepareWhileTheHostProcessesChangesTheDelaySafely)
{
    HeadlessEngine h (48000.0, 512);
    makePassThrough (h);
    h.settle();

    std::atomic<bool> keepRunning { true };
    std::atomic<int> blocksDone { 0 };
    std::thread hostThread ([&]
    {
        juce::AudioBuffer<float> block (2, 128);
        juce::MidiBuffer midi;
        while (keepRunning.load())
        {
            block.clear();
            h.host().processBlock (block, midi);
            ++blocksDone;
        }
    });
    // Twenty finished blocks show that the host thread is really processing before the prepare
    // call comes in.
    while (blocksDone.load() < 20)
        std::this_thread::yield();
    h.host().prepareToPlay (48000.0, 256);
    const int afterPrepare = blocksDone.load();
    // Twenty more blocks must finish after the change, so processing has to go on with the new
    // size.
    while (blocksDone.load() < afterPrepare + 20)
        std::this_thread::yield();
    keepRunning = false;
    // The host thread has to end first, because runRaw drives the same host from this thread.
    hostThread.join();

    juce::AudioBuffer<float> impulse (2, 256 * 4);
    impulse.clear();
    impulse.setSample (0, 0, 1.0f);
    const auto output = h.runRaw (impulse, { 256 });
    int found = -1;
    for (int i = 0; i < output.getNumSamples() && found < 0; ++i)
        if (output.getSample (0, i) != 0.0f)
            found = i;
    // The impulse went in at sample 0, so the position where it comes out is the delay itself.
    EXPECT_EQ (found, 256);
    EXPECT_EQ (h.host().getLatencySamples(), 256);
}
} // namespace zarpo::engine::testing
