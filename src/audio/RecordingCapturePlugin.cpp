/*
 * Copies passing audio into a preallocated buffer while capturing is set, leaving the track's own
 * sound untouched. prepareCapture must come first, since the audio path never allocates and writes
 * only as far as the buffer reaches. A full buffer ends the capture by itself.
 */
#include "audio/RecordingCapturePlugin.h"

namespace zarpo
{
const char* RecordingCapturePlugin::xmlTypeName = "zarpo_recording_capture";

RecordingCapturePlugin::RecordingCapturePlugin (engine::PluginCreationInfo info) : Plugin (info) {}

RecordingCapturePlugin::~RecordingCapturePlugin() = default;

void RecordingCapturePlugin::prepareCapture (double sampleRate, int numSamples, int numChannels)
{
    recordSampleRate = sampleRate;
    numSamples = juce::jmax (0, numSamples);
    numChannels = juce::jmax (0, numChannels);

    if (recordBuffer.getNumSamples() != numSamples || recordBuffer.getNumChannels() != numChannels)
    {
        recordBuffer.setSize (numChannels, numSamples);
        // Resized storage may hold arbitrary samples, so this forces the clear below.
        bufferKnownClear = false;
    }

    if (! bufferKnownClear || recordPosition.load() > 0)
        recordBuffer.clear();

    bufferKnownClear = true;
    recordPosition = 0;
    publishedSamples.store (0, std::memory_order_release);
}

void RecordingCapturePlugin::startCapture() noexcept
{
    recordPosition = 0;
    publishedSamples.store (0, std::memory_order_release);
    // The rewind hides an earlier take from the position test in prepareCapture; this flag still
    // makes it clear the old samples.
    bufferKnownClear = false;
    capturing = true;
}

void RecordingCapturePlugin::stopCapture() noexcept
{
    capturing = false;
}

void RecordingCapturePlugin::applyToBuffer (const engine::PluginRenderContext& rc)
{
    juce::ScopedNoDenormals noDenormals;
    if (! capturing.load() || rc.destBuffer == nullptr || rc.bufferNumSamples < 1)
        return;

    const int position = recordPosition.load();
    // With 1000 samples of room and position 900, a 256-sample block stores 100; the next block
    // gets 0 and stops the capture.
    const int n = juce::jmin (rc.bufferNumSamples, recordBuffer.getNumSamples() - position);
    if (n < 1)
    {
        capturing = false;
        return;
    }

    const int channels = juce::jmin (rc.destBuffer->getNumChannels(), recordBuffer.getNumChannels());
    for (int ch = 0; ch < channels; ++ch)
        recordBuffer.copyFrom (ch, position, *rc.destBuffer, ch, rc.bufferStartSample, n);

    recordPosition = position + n;
    // Stored after the copy with release order, so a reader acquiring this count also sees the
    // samples below it.
    publishedSamples.store (position + n, std::memory_order_release);
}
} // namespace zarpo
