/*
 * Records a fixed number of samples from the audio device, then stops by itself. startRecording
 * sizes the buffer and sets the counters on the message thread, and raising isRecording hands both
 * to the device callback. The callback appends block after block until the target is reached, then
 * lowers isRecording and raises recordingFinished.
 */
#include "audio/AudioRecorder.h"

#include "core/Logger.h"

#include <algorithm>
#include <cmath>

namespace zarpo
{
void AudioRecorder::prepare (double newSampleRate, int, int numChannels)
{
    if (isRecording.load())
    {
        ZARPO_LOG (LogLevel::Warn, "AudioRecorder::prepare: ignored while a recording runs");
        return;
    }
    sampleRate = newSampleRate;
    // Frees the old recording, or adopts a new channel count; when the buffer is already empty
    // with the right channels, nothing is resized.
    if (recordBuffer.getNumSamples() > 0 || recordBuffer.getNumChannels() != numChannels)
        recordBuffer.setSize (std::max (0, numChannels), 0);
    writePosition = 0;
    targetSamples = 0;
    isRecording = false;
    recordingFinished = false;
}

void AudioRecorder::startRecording (int numSamples)
{
    if (isRecording.load())
    {
        ZARPO_LOG (LogLevel::Warn, "AudioRecorder::startRecording: ignored while a recording runs");
        return;
    }
    numSamples = std::max (0, numSamples);
    // A buffer of the same length is kept and only cleared. At least one channel is made, so a
    // recording started without prepare still has somewhere to go.
    if (recordBuffer.getNumChannels() == 0 || recordBuffer.getNumSamples() != numSamples)
        recordBuffer.setSize (std::max (recordBuffer.getNumChannels(), 1), numSamples);
    recordBuffer.clear();
    writePosition = 0;
    targetSamples = numSamples;
    peakLevel = 0.0f;
    recordingFinished = false;
    isRecording = true;   // last: the device thread finds everything ready
}

void AudioRecorder::audioDeviceAboutToStart (juce::AudioIODevice* device)
{
    if (device != nullptr)
        sampleRate = device->getCurrentSampleRate();
}

void AudioRecorder::audioDeviceStopped()
{
    isRecording = false;
}

// Real-time: [audio] ------------------------------------------------------------------------------
void AudioRecorder::audioDeviceIOCallbackWithContext (const float* const* inputChannelData, int numInputChannels,
                                                      float* const* outputChannelData, int numOutputChannels,
                                                      int numSamples, const juce::AudioIODeviceCallbackContext&)
{
    juce::ScopedNoDenormals noDenormals;
    for (int ch = 0; ch < numOutputChannels; ++ch)
        if (outputChannelData != nullptr && outputChannelData[ch] != nullptr)
            juce::FloatVectorOperations::clear (outputChannelData[ch], numSamples);

    if (! isRecording.load())
        return;

    const auto position = writePosition.load();
    // The last block is cut to what is still missing: with a target of 1000 and 960 written, a
    // block of 64 gives 40.
    const auto n = std::min (numSamples, targetSamples.load() - position);
    if (n <= 0)
        return;

    lastInputChannelCount = numInputChannels;
    for (int c = 0; c < recordBuffer.getNumChannels(); ++c)
    {
        const float* input = (inputChannelData != nullptr && c < numInputChannels) ? inputChannelData[c] : nullptr;
        if (input == nullptr)
        {
            // A channel the device does not deliver becomes silence, so all channels stay the same
            // length.
            recordBuffer.clear (c, position, n);
            continue;
        }
        recordBuffer.copyFrom (c, position, input, n);
        const auto range = juce::FloatVectorOperations::findMinAndMax (input, n);
        // The peak ignores sign: a range from -0.8 to 0.5 counts as 0.8.
        const float largest = std::max (std::abs (range.getStart()), std::abs (range.getEnd()));
        if (largest > peakLevel.load())
            peakLevel = largest;
    }

    writePosition = position + n;
    if (position + n >= targetSamples.load())
    {
        // Cleared before the finished flag is set, so a poller that sees recordingFinished finds
        // the callback done with the buffer.
        isRecording = false;
        recordingFinished = true;
    }
}
} // namespace zarpo
