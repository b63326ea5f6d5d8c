#pragma once

#include <atomic>

#include <juce_audio_basics/juce_audio_basics.h>

namespace zarpo::engine
{
class DeviceManager;

/** The device side of a plug-in build: the host's process call drives the engine block by block.

    The host's audio goes through a FIFO of one prepared block, so the output is the engine's
    output delayed by exactly that block size, whatever the host's block sizes; the processor
    reports that block as its latency. */
class HostedAudioDeviceInterface
{
public:
    struct Parameters
    {
        double sampleRate = 44100.0;
        int blockSize = 512;
        int inputChannels = 2;
        int outputChannels = 2;
        juce::StringArray inputNames, outputNames;
    };

    explicit HostedAudioDeviceInterface (DeviceManager&);
    ~HostedAudioDeviceInterface();

    /** Switches the engine to hosted mode and creates "Host Input", "Host Output" and "Host MIDI". [msg] */
    void initialise (const Parameters&);
    bool isInitialised() const noexcept { return initialised; }

    /** Takes every context off the audio side, waits for a running block, re-prepares the plug-ins
        and the FIFOs (primed with blockSize samples of silence) and attaches them again. [msg] */
    void prepareToPlay (double sampleRate, int blockSize);

    /** Runs the engine on the host's audio. Silence before initialise and prepareToPlay. Host MIDI
        is ignored. [audio: the host's process thread] */
    void processBlock (juce::AudioBuffer<float>& audio, juce::MidiBuffer& midi) noexcept;

    /** [any] */
    double getSampleRate() const noexcept { return sampleRate.load(); }
    int getBlockSize() const noexcept { return blockSize.load(); }
    /** The reported latency in samples: one prepared block. [any] */
    int getLatencySamples() const noexcept { return getBlockSize(); }
    /** Engine block time over block duration, smoothed. [any] */
    double getCpuUsage() const noexcept { return cpuUsage.load(); }

private:
    void processChunk (juce::AudioBuffer<float>& audio, int offset, int n) noexcept;
    void waitForProcessToFinish();

    DeviceManager& deviceManager;
    Parameters parameters;
    bool initialised = false;

    // shared: written by msg, read by any
    std::atomic<double> sampleRate { 0.0 };
    std::atomic<int> blockSize { 0 };
    std::atomic<double> cpuUsage { 0.0 };
    std::atomic<bool> active { false };
    std::atomic<bool> inProcess { false };
    std::atomic<juce::uint64> processCount { 0 };

    // audio only while active; msg while inactive
    juce::AudioBuffer<float> inputFifo, outputFifo;   // ring buffers of 2 blocks
    int inputWrite = 0, inputReady = 0, outputRead = 0, outputReady = 0;
    juce::AudioBuffer<float> blockIn, blockOut;
};
} // namespace zarpo::engine
