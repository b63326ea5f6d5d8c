#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <atomic>
#include <cstdint>

namespace zarpo
{
/** An audio-device callback that copies the device's input into a buffer of a set length and
    measures its peak; it adds silence to the output.

    prepare and startRecording run on the message thread, only while no recording runs; the
    callbacks on the device thread. The flags, counters and the peak are atomics the message
    thread may poll at any time.
*/
class AudioRecorder : public juce::AudioIODeviceCallback
{
public:
    AudioRecorder() = default;
    ~AudioRecorder() override = default;

    /** Clears the outputs and, while recording, copies the input. Allocates nothing. [audio] */
    void audioDeviceIOCallbackWithContext (const float* const* inputChannelData, int numInputChannels,
                                           float* const* outputChannelData, int numOutputChannels, int numSamples,
                                           const juce::AudioIODeviceCallbackContext& context) override;
    /** The device's sample rate; a null device changes nothing. */
    void audioDeviceAboutToStart (juce::AudioIODevice* device) override;
    /** Ends a running recording early, without the finished flag. */
    void audioDeviceStopped() override;

    /** Idle and empty, with numChannels channels; the block size is not used. Refused (logged)
        while a recording runs, whose buffer the device thread is writing. [msg] */
    void prepare (double newSampleRate, int blockSize, int numChannels);
    /** A new recording of numSamples samples, published last. Refused (logged) while one runs. [msg] */
    void startRecording (int numSamples);

    /** Read only once recordingFinished is set, or while no recording runs. */
    const juce::AudioBuffer<float>& getRecordBuffer() const noexcept { return recordBuffer; }
    double getSampleRate() const noexcept { return sampleRate.load(); }

    juce::AudioBuffer<float> recordBuffer;
    std::atomic<bool> isRecording { false };
    std::atomic<bool> recordingFinished { false };
    std::atomic<std::int32_t> writePosition { 0 };
    std::atomic<std::int32_t> targetSamples { 0 };
    std::atomic<double> sampleRate { 44100.0 };
    std::atomic<float> peakLevel { 0.0f };
    std::atomic<std::int32_t> lastInputChannelCount { 0 };
};
} // namespace zarpo
