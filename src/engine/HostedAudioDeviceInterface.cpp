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
    parameters.inputChannels = std::max (0, p.inputChannels);
    parameters.outputChannels = std::max (0, p.outputChannels);
    deviceManager.setHostedDevices (parameters.inputChannels, parameters.outputChannels);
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
void HostedAudioDeviceInterface::processBlock (juce::AudioBuffer<float>& audio, juce::MidiBuffer&) noexcept
{
    const juce::ScopedNoDenormals noDenormals;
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

void HostedAudioDeviceInterface::processChunk (juce::AudioBuffer<float>& audio, int offset, int n) noexcept
{
    const int block = blockSize.load();
    const int capacity = inputFifo.getNumSamples();
    const int numIn = parameters.inputChannels, numOut = parameters.outputChannels;

    for (int ch = 0; ch < numIn; ++ch)
    {
        auto* fifo = inputFifo.getWritePointer (ch);
        const auto* source = ch < audio.getNumChannels() ? audio.getReadPointer (ch, offset) : nullptr;
        for (int i = 0; i < n; ++i)
            fifo[(inputWrite + i) % capacity] = source != nullptr ? source[i] : 0.0f;
    }
    inputWrite = (inputWrite + n) % capacity;
    inputReady += n;

    while (inputReady >= block)
    {
        const int readStart = (inputWrite - inputReady + capacity) % capacity;
        for (int ch = 0; ch < numIn; ++ch)
        {
            const auto* fifo = inputFifo.getReadPointer (ch);
            auto* dest = blockIn.getWritePointer (ch);
            for (int i = 0; i < block; ++i)
                dest[i] = fifo[(readStart + i) % capacity];
        }
        inputReady -= block;

        const auto startTicks = juce::Time::getHighResolutionTicks();
        deviceManager.processContexts (blockIn.getArrayOfReadPointers(), numIn, blockOut.getArrayOfWritePointers(), numOut,
                                       block, sampleRate.load());
        const auto seconds = juce::Time::highResolutionTicksToSeconds (juce::Time::getHighResolutionTicks() - startTicks);
        const auto load = seconds * sampleRate.load() / block;
        cpuUsage.store (cpuUsage.load() * 0.9 + juce::jlimit (0.0, 1.0, load) * 0.1);

        const int writeStart = (outputRead + outputReady) % capacity;
        for (int ch = 0; ch < numOut; ++ch)
        {
            const auto* source = blockOut.getReadPointer (ch);
            auto* fifo = outputFifo.getWritePointer (ch);
            for (int i = 0; i < block; ++i)
                fifo[(writeStart + i) % capacity] = source[i];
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
        const auto* fifo = outputFifo.getReadPointer (ch);
        for (int i = 0; i < n; ++i)
            dest[i] = fifo[(outputRead + i) % capacity];
    }
    outputRead = (outputRead + n) % capacity;
    outputReady -= n;
}
} // namespace zarpo::engine
