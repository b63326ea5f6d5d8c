/*
 * Lets the engine run in fixed-size blocks while the host calls with any number of samples. The
 * message thread clears active, waits for a running call to end, resizes the rings and re-prepares
 * the contexts before it sets active again. On the host's thread, processBlock cuts the audio into
 * chunks; processChunk queues their input, runs the engine once a block is complete and takes the
 * output from a second ring. Until initialise has run, prepareToPlay returns without effect.
 */
#include "engine/HostedAudioDeviceInterface.h"

#include "engine/DeviceManager.h"
#include "engine/EditPlaybackContext.h"
#include "engine/Engine.h"

namespace zarpo::engine
{
HostedAudioDeviceInterface::HostedAudioDeviceInterface (DeviceManager& d) : deviceManager (d) {}

HostedAudioDeviceInterface::~HostedAudioDeviceInterface()
{
    active.store (false);
    waitForProcessToFinish();
}

void HostedAudioDeviceInterface::initialise (const Parameters& p)
{
    JUCE_ASSERT_MESSAGE_THREAD
    // The host thread reads the channel counts: stop it before they change.
    active.store (false);
    waitForProcessToFinish();
    parameters = p;
    // A negative count becomes zero channels: the channel loops then do nothing, though the
    // buffers still get one channel in prepareToPlay.
    parameters.inputChannels = std::max (0, p.inputChannels);
    parameters.outputChannels = std::max (0, p.outputChannels);
    deviceManager.setHostedDevices (parameters.inputChannels, parameters.outputChannels);
    // Must be set before the call below, which returns at once without it.
    initialised = true;
    prepareToPlay (p.sampleRate, p.blockSize);
}

void HostedAudioDeviceInterface::prepareToPlay (double newSampleRate, int newBlockSize)
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (! initialised || newSampleRate <= 0.0 || newBlockSize <= 0)
        return;

    // Stop the host thread using the FIFOs, then take the edits off it while they are re-prepared.
    active.store (false);
    waitForProcessToFinish();
    const auto contexts = deviceManager.detachAllContexts();

    sampleRate.store (newSampleRate);
    blockSize.store (newBlockSize);
    // Less than one block of input is left after a chunk and the next adds at most one block, so
    // two blocks are enough.
    const int capacity = newBlockSize * 2;
    inputFifo.setSize (std::max (1, parameters.inputChannels), capacity);
    outputFifo.setSize (std::max (1, parameters.outputChannels), capacity);
    blockIn.setSize (std::max (1, parameters.inputChannels), newBlockSize);
    blockOut.setSize (std::max (1, parameters.outputChannels), newBlockSize);
    inputFifo.clear();
    outputFifo.clear();
    inputWrite = 0;
    inputReady = 0;
    outputRead = 0;
    outputReady = newBlockSize;   // one block of silence: the reported latency

    for (auto* context : contexts)
        context->rebuildWhileDetached();
    deviceManager.attachContexts (contexts);
    active.store (true);
}

void HostedAudioDeviceInterface::waitForProcessToFinish()
{
    // The FIFOs and the contexts are resized and re-prepared next: never under a running block.
    deviceManager.waitForBlockToEnd (inProcess, processCount);
}

// Real-time: [audio] -----------------------------------------------------------------------------
namespace
{
/** Copies n samples into a ring of the given capacity from start, as at most two spans; a null
    source writes silence. */
void writeRing (float* ring, int capacity, int start, const float* source, int n) noexcept
{
    // With capacity 1024, start 900 and n 300, the first span takes 124 samples and the other 176
    // go to index 0. n must not exceed the capacity.
    const int first = std::min (n, capacity - start);
    if (source != nullptr)
    {
        juce::FloatVectorOperations::copy (ring + start, source, first);
        juce::FloatVectorOperations::copy (ring, source + first, n - first);
    }
    else
    {
        juce::FloatVectorOperations::clear (ring + start, first);
        juce::FloatVectorOperations::clear (ring, n - first);
    }
}

/** Copies n samples out of a ring of the given capacity from start, as at most two spans. */
void readRing (const float* ring, int capacity, int start, float* dest, int n) noexcept
{
    const int first = std::min (n, capacity - start);
    juce::FloatVectorOperations::copy (dest, ring + start, first);
    juce::FloatVectorOperations::copy (dest + first, ring, n - first);
}
} // namespace

void HostedAudioDeviceInterface::processBlock (juce::AudioBuffer<float>& audio, juce::MidiBuffer&) noexcept
{
    const juce::ScopedNoDenormals noDenormals;
    // Raised before active is read, so a thread that clears active and then looks at inProcess
    // cannot miss a call that still saw it set.
    inProcess.store (true);
    if (active.load())
    {
        const int block = blockSize.load();
        for (int offset = 0; offset < audio.getNumSamples(); offset += block)
            processChunk (audio, offset, std::min (block, audio.getNumSamples() - offset));
    }
    else
    {
        audio.clear();
    }
    inProcess.store (false);
    processCount.fetch_add (1);
}

// Needs n to be at most one block. Between chunks inputReady + outputReady equals one block, so
// the output never runs short. With a block of 512 and chunks of 300, the first leaves 300 and
// 212; the second completes a block and leaves 88 and 424.
void HostedAudioDeviceInterface::processChunk (juce::AudioBuffer<float>& audio, int offset, int n) noexcept
{
    const int block = blockSize.load();
    const int capacity = inputFifo.getNumSamples();
    const int numIn = parameters.inputChannels, numOut = parameters.outputChannels;

    for (int ch = 0; ch < numIn; ++ch)
    {
        // A channel the host doesn't supply is queued as silence. Input is read before the output
        // loop overwrites the same buffer.
        const auto* source = ch < audio.getNumChannels() ? audio.getReadPointer (ch, offset) : nullptr;
        writeRing (inputFifo.getWritePointer (ch), capacity, inputWrite, source, n);
    }
    inputWrite = (inputWrite + n) % capacity;
    inputReady += n;

    while (inputReady >= block)
    {
        // The capacity is added because the difference can be negative: write 176 with 688 ready
        // in a ring of 1024 gives 512.
        const int readStart = (inputWrite - inputReady + capacity) % capacity;
        for (int ch = 0; ch < numIn; ++ch)
        {
            readRing (inputFifo.getReadPointer (ch), capacity, readStart, blockIn.getWritePointer (ch), block);
        }
        inputReady -= block;

        const auto startTicks = juce::Time::getHighResolutionTicks();
        deviceManager.processContexts (blockIn.getArrayOfReadPointers(), numIn, blockOut.getArrayOfWritePointers(), numOut,
                                       block, sampleRate.load());
        const auto seconds = juce::Time::highResolutionTicksToSeconds (juce::Time::getHighResolutionTicks() - startTicks);
        // Work time over block duration: 5 ms for 480 samples at 48000 Hz gives 0.5.
        const auto load = seconds * sampleRate.load() / block;
        cpuUsage.store (cpuUsage.load() * 0.9 + juce::jlimit (0.0, 1.0, load) * 0.1);

        const int writeStart = (outputRead + outputReady) % capacity;
        for (int ch = 0; ch < numOut; ++ch)
        {
            writeRing (outputFifo.getWritePointer (ch), capacity, writeStart, blockOut.getReadPointer (ch), block);
        }
        outputReady += block;
    }

    for (int ch = 0; ch < audio.getNumChannels(); ++ch)
    {
        auto* dest = audio.getWritePointer (ch, offset);
        if (ch >= numOut)
        {
            juce::FloatVectorOperations::clear (dest, n);
            continue;
        }
        readRing (outputFifo.getReadPointer (ch), capacity, outputRead, dest, n);
    }
    outputRead = (outputRead + n) % capacity;
    outputReady -= n;
}
} // namespace zarpo::engine
