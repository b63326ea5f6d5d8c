#include "audio/ScribblePlugin.h"

#include "audio/SourceBlockLock.h"
#include "core/Logger.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <utility>

namespace zarpo
{
const char* ScribblePlugin::xmlTypeName = "zarpo_scribble";

namespace
{
// A capture is sized from the device rate; a rate no device has must not ask for gigabytes.
constexpr double maxCaptureRate = 768000.0;

/** The pointer as a fraction of the audio; anything outside 0..1 (or not a number) is held to it. */
double clampedFraction (double position) noexcept
{
    return position >= 0.0 ? std::min (position, 1.0) : 0.0;
}
} // namespace

ScribblePlugin::ScribblePlugin (engine::PluginCreationInfo info) : Plugin (info) {}

ScribblePlugin::~ScribblePlugin() = default;

void ScribblePlugin::initialise (const engine::PluginInitialisationInfo& info)
{
    const double rate = info.sampleRate;
    if (rate > 0.0 && std::abs (rate - captureSampleRate.load()) > 1.0)
        prepareCapture (rate);
    deviceSampleRate.store (rate);
    const auto view = getAudioDataView();
    ZARPO_LOG (LogLevel::Info, "ScribblePlugin::initialise  -  device SR=%.0f, source=%s", rate,
               view.buffer != nullptr ? "valid" : "NULL");
}

void ScribblePlugin::loadFromFile (const juce::File& file)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));

    juce::AudioBuffer<float> decoded;
    bool ok = reader != nullptr && reader->lengthInSamples >= 0
              && reader->lengthInSamples <= (juce::int64) std::numeric_limits<int>::max();
    if (ok)
    {
        // A damaged header can claim more samples than memory holds: that is an unreadable file.
        try
        {
            const int length = (int) reader->lengthInSamples;
            decoded.setSize ((int) reader->numChannels, length);
            ok = reader->read (&decoded, 0, length, 0, true, true);
        }
        catch (const std::bad_alloc&)
        {
            ok = false;
        }
    }
    if (! ok)
    {
        ZARPO_LOG (LogLevel::Warn, "ScribblePlugin::loadFromFile  -  failed to read '%s'", file.getFileName().toRawUTF8());
        return;
    }

    {
        const juce::SpinLock::ScopedLockType sl (fileBufferLock);
        std::swap (fileBuffer, decoded);
    }
    // decoded now holds the previous samples, released here, after the lock.
    {
        const juce::SpinLock::ScopedLockType sl (dataLock);
        sourceBuffer = &fileBuffer;
        sourceMarkers = nullptr;
        sourceSampleRate = reader->sampleRate;
        sourceLock = &fileBufferLock;
    }
    ZARPO_LOG (LogLevel::Info, "ScribblePlugin::loadFromFile  -  loaded %d samples, %d ch, SR=%.0f", fileBuffer.getNumSamples(),
               fileBuffer.getNumChannels(), reader->sampleRate);
}

void ScribblePlugin::setSlicerData (const juce::AudioBuffer<float>* buffer, const std::vector<long long>* markers,
                                    double sampleRate, juce::SpinLock* lock)
{
    const juce::SpinLock::ScopedLockType sl (dataLock);
    sourceBuffer = buffer;
    sourceMarkers = markers;
    sourceSampleRate = sampleRate;
    sourceLock = lock;
}

ScribblePlugin::AudioDataView ScribblePlugin::getAudioDataView() const
{
    const juce::SpinLock::ScopedLockType sl (dataLock);
    return { sourceBuffer, sourceMarkers, sourceSampleRate, sourceLock };
}

void ScribblePlugin::prepareCapture (double sampleRate)
{
    const double seconds = sampleRate > 0.0 ? std::min (sampleRate, maxCaptureRate) * captureSeconds : 0.0;
    juce::AudioBuffer<float> fresh (2, (int) seconds);
    fresh.clear();
    {
        const juce::SpinLock::ScopedLockType sl (captureLock);
        std::swap (captureBuffer, fresh);
        captureWritePos.store (0, std::memory_order_release);
        captureSampleRate.store (sampleRate);
    }
    // fresh now holds the previous capture, freed here on the message thread.
}

int ScribblePlugin::findSliceIndex (const std::vector<long long>* markers, std::int64_t samplePosition) noexcept
{
    if (markers == nullptr || markers->empty())
        return -1;
    // The highest index, so that markers a damaged file left out of order still give one answer.
    for (int i = (int) markers->size() - 1; i >= 0; --i)
        if ((*markers)[(size_t) i] <= samplePosition)
            return i;
    return 0;
}

// Real-time: [audio] ------------------------------------------------------------------------------
int ScribblePlugin::findSliceIndex (std::int64_t samplePosition) const noexcept
{
    return findSliceIndex (block.markers, samplePosition);
}

int ScribblePlugin::segmentLengthFor (double sourceRate) const noexcept
{
    const double samples = (double) segmentMs.load (std::memory_order_relaxed) * 0.001 * sourceRate;
    if (! (samples > (double) fadeSamples))
        return fadeSamples;
    return samples < (double) std::numeric_limits<int>::max() ? (int) samples : std::numeric_limits<int>::max();
}

void ScribblePlugin::startSegment (double position, int length) noexcept
{
    fadeInSamplesLeft = fadeSamples;
    readPosition = position;
    segmentSamplesLeft = length;
}

void ScribblePlugin::renderScrub (juce::AudioBuffer<float>& out, int start, int num, bool capturing) noexcept
{
    const auto& src = *block.buffer;
    const int srcLen = src.getNumSamples();
    const int srcChannels = src.getNumChannels();
    const double deviceRate = deviceSampleRate.load (std::memory_order_relaxed);
    const double speed = scrubSpeed.load (std::memory_order_relaxed);
    const double step = deviceRate > 0.0 ? speed * (block.sampleRate / deviceRate) : speed;
    segmentLength = segmentLengthFor (block.sampleRate);
    const double maxPos = (double) (srcLen - 1);
    const auto* markers = block.markers;
    const bool sliced = markers != nullptr && ! markers->empty();

    const bool active = scrubActive.load (std::memory_order_relaxed);
    if (active && ! playing)
    {
        startSegment (clampedFraction (scrubPosition.load (std::memory_order_relaxed)) * maxPos, segmentLength);
        if (markers != nullptr)
            currentSlice = findSliceIndex (markers, (std::int64_t) readPosition);
        playing = true;
    }
    else if (! active && playing)
    {
        // The gesture ends at the block boundary, without a fade.
        playing = false;
        return;
    }

    const int outChannels = out.getNumChannels();
    const int captureLength = capturing ? captureBuffer.getNumSamples() : 0;
    const int captureChannels = capturing ? captureBuffer.getNumChannels() : 0;
    int writePos = capturing ? captureWritePos.load (std::memory_order_relaxed) : 0;

    for (int i = start; i < start + num; ++i)
    {
        if (segmentSamplesLeft <= 0)
        {
            // Each segment starts where the pointer is now; a new slice starts at its first sample.
            double pos = clampedFraction (scrubPosition.load (std::memory_order_relaxed)) * maxPos;
            if (sliced)
            {
                const int slice = findSliceIndex (markers, (std::int64_t) pos);
                if (slice != currentSlice)
                {
                    pos = (double) (*markers)[(size_t) slice];
                    currentSlice = slice;
                }
            }
            startSegment (pos, segmentLength);
        }

        int index = 0;
        float fraction = 0.0f;
        if (! (readPosition >= 0.0))
            index = 0;
        else if (readPosition > (double) (srcLen - 2))
            index = srcLen - 2;
        else
        {
            index = (int) readPosition;
            fraction = (float) (readPosition - (double) index);
        }

        float gain = 1.0f;
        if (fadeInSamplesLeft > 0)
        {
            gain = 1.0f - (float) fadeInSamplesLeft / (float) fadeSamples;
            --fadeInSamplesLeft;
        }
        if (segmentSamplesLeft <= fadeSamples)
            gain *= (float) segmentSamplesLeft / (float) fadeSamples;

        const bool recording = writePos < captureLength;
        for (int ch = 0; ch < outChannels; ++ch)
        {
            const float* x = src.getReadPointer (std::min (ch, srcChannels - 1));
            const float value = (x[index] + (x[index + 1] - x[index]) * fraction) * gain;
            out.addSample (ch, i, value);
            if (recording)
                captureBuffer.setSample (std::min (ch, captureChannels - 1), writePos, value);
        }
        if (recording)
            ++writePos;

        readPosition += step;
        --segmentSamplesLeft;
    }

    if (capturing)
        captureWritePos.store (writePos, std::memory_order_release);
}

void ScribblePlugin::applyToBuffer (const engine::PluginRenderContext& rc)
{
    juce::ScopedNoDenormals noDenormals;
    if (rc.destBuffer == nullptr)
        return;

    {
        const juce::SpinLock::ScopedLockType sl (dataLock);
        block = { sourceBuffer, sourceMarkers, sourceSampleRate, sourceLock };
    }

    // What the track made ahead of the scrubber is replaced: silent while nobody scrubs.
    auto& out = *rc.destBuffer;
    const int start = juce::jlimit (0, out.getNumSamples(), rc.bufferStartSample);
    const int num = juce::jlimit (0, out.getNumSamples() - start, rc.bufferNumSamples);
    for (int ch = 0; ch < out.getNumChannels(); ++ch)
        out.clear (ch, start, num);

    if (block.buffer == nullptr)
        return;

    const SourceBlockLock sourceLock (block.lock, fileBufferLock);
    // The node is exchanging its audio: this block stays silent and waits for nothing.
    if (sourceLock.isNodeBusy())
        return;

    // The size is read under the lock, since the owner exchanges the storage only while holding it.
    if (block.buffer->getNumSamples() >= 2 && block.buffer->getNumChannels() > 0
        && (playing || scrubActive.load (std::memory_order_relaxed)))
    {
        // While prepareCapture swaps in a new capture, this block sounds but is not recorded.
        const bool capturing = captureLock.tryEnter();
        renderScrub (out, start, num, capturing);
        if (capturing)
            captureLock.exit();
    }
}
} // namespace zarpo
