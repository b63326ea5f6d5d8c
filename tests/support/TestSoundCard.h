/*
 * Stands in for audio hardware: the device type hands out cards built from a spec, and a card
 * keeps the channels, rate and block size it was opened with. No thread or timer drives it; audio
 * moves when the test calls runBlock, on the caller's own thread. The working order is open,
 * start, runBlock, then stop or close. The callback held between start and stop is the shared
 * state: isPlaying reports it and runBlock feeds it.
 */
#pragma once

#include <algorithm>
#include <utility>
#include <vector>

#include <juce_audio_devices/juce_audio_devices.h>

namespace zarpo::testing
{
/** The channels and formats of a sound card that exists only in a test. */
struct TestSoundCardSpec
{
    juce::String name, typeName;
    juce::StringArray inputNames, outputNames;
    juce::Array<double> sampleRates { 44100.0, 48000.0 };
    juce::Array<int> bufferSizes { 128, 256 };
    bool opens = true;   // false: every open fails, as a card another program holds
};

/** A sound card of a test: it opens and starts, plays nothing by itself, and runs a block when the
    test asks, with every active input at one value. */
class TestSoundCard : public juce::AudioIODevice
{
public:
    explicit TestSoundCard (TestSoundCardSpec s) : juce::AudioIODevice (s.name, s.typeName), spec (std::move (s)) {}
    ~TestSoundCard() override { close(); }

    juce::StringArray getOutputChannelNames() override { return spec.outputNames; }
    juce::StringArray getInputChannelNames() override { return spec.inputNames; }
    juce::Array<double> getAvailableSampleRates() override { return spec.sampleRates; }
    juce::Array<int> getAvailableBufferSizes() override { return spec.bufferSizes; }
    // The last listed size, 256 for the default spec; an empty list gives 0, because
    // juce::Array::getLast then returns a default value.
    int getDefaultBufferSize() override { return spec.bufferSizes.getLast(); }

    juce::String open (const juce::BigInteger& ins, const juce::BigInteger& outs, double rate, int block) override
    {
        // Refused before any member changes, so a failed open leaves earlier settings as they
        // were. An empty string means success.
        if (! spec.opens)
            return "The test card " + spec.name + " cannot be opened";
        inputs = ins;
        outputs = outs;
        // Zero or less means no preference: the default spec then gives 48000 Hz, and 256 samples
        // below.
        sampleRate = rate > 0.0 ? rate : spec.sampleRates.getLast();
        blockSize = block > 0 ? block : getDefaultBufferSize();
        opened = true;
        return {};
    }
    void close() override
    {
        // Stopped first, so the callback hears of the end while the card still counts as open.
        stop();
        opened = false;
    }
    bool isOpen() override { return opened; }
    void start (juce::AudioIODeviceCallback* c) override
    {
        // Null is ignored, and so is a second callback while one is held: stop() has to come
        // between them.
        if (c != nullptr && callback == nullptr)
        {
            // Called before the pointer is stored, so the callback can already read the rate and
            // block size while isPlaying() is still false.
            c->audioDeviceAboutToStart (this);
            callback = c;
        }
    }
    void stop() override
    {
        // The pointer is cleared before the call, so a repeated stop, as from close() and then the
        // destructor, notifies once.
        if (auto* c = std::exchange (callback, nullptr))
            c->audioDeviceStopped();
    }
    bool isPlaying() override { return callback != nullptr; }
    juce::String getLastError() override { return {}; }
    int getCurrentBufferSizeSamples() override { return blockSize; }
    double getCurrentSampleRate() override { return sampleRate; }
    int getCurrentBitDepth() override { return 32; }
    juce::BigInteger getActiveOutputChannels() const override { return outputs; }
    juce::BigInteger getActiveInputChannels() const override { return inputs; }
    int getOutputLatencyInSamples() override { return 0; }
    int getInputLatencyInSamples() override { return 0; }

    /** One device block with every active input at the value; returns each output's last sample. */
    std::vector<float> runBlock (float inputValue)
    {
        // Active channels are packed: input bits 0 and 3 give two buffers, which the callback sees
        // as channels 0 and 1.
        const int numIns = inputs.countNumberOfSetBits(), numOuts = outputs.countNumberOfSetBits();
        // One channel is allocated even for none active, while the true count, 0, still goes to
        // the callback.
        juce::AudioBuffer<float> in (std::max (1, numIns), blockSize), out (std::max (1, numOuts), blockSize);
        for (int ch = 0; ch < in.getNumChannels(); ++ch)
            juce::FloatVectorOperations::fill (in.getWritePointer (ch), inputValue, blockSize);
        // A new AudioBuffer holds undefined samples; cleared, an output nobody writes reads 0.
        out.clear();
        if (callback != nullptr)
            callback->audioDeviceIOCallbackWithContext (in.getArrayOfReadPointers(), numIns, out.getArrayOfWritePointers(),
                                                        numOuts, blockSize, {});
        std::vector<float> last;
        for (int ch = 0; ch < numOuts; ++ch)
            last.push_back (out.getSample (ch, blockSize - 1));
        return last;
    }

private:
    TestSoundCardSpec spec;
    juce::BigInteger inputs, outputs;
    double sampleRate = 48000.0;
    int blockSize = 256;
    bool opened = false;
    // Not owned; it must live until stop() or the destructor has called it.
    juce::AudioIODeviceCallback* callback = nullptr;
};

/** The device type that offers one TestSoundCard. */
class TestSoundCardType : public juce::AudioIODeviceType
{
public:
    explicit TestSoundCardType (TestSoundCardSpec s) : juce::AudioIODeviceType (s.typeName), spec (std::move (s)) {}
    void scanForDevices() override {}
    juce::StringArray getDeviceNames (bool) const override { return { spec.name }; }
    int getDefaultDeviceIndex (bool) const override { return 0; }
    int getIndexOfDevice (juce::AudioIODevice* d, bool) const override { return d != nullptr ? 0 : -1; }
    bool hasSeparateInputsAndOutputs() const override { return false; }
    // The caller owns the new card, which has its own copy of the spec.
    juce::AudioIODevice* createDevice (const juce::String&, const juce::String&) override { return new TestSoundCard (spec); }

private:
    TestSoundCardSpec spec;
};
} // namespace zarpo::testing
