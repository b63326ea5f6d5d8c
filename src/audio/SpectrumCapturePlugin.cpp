/*
 * Feeds each rendered block of a track into a FIFO while capture is switched on, and hands chunks
 * of a requested size back to a reader. Writer and reader share the FIFO, its sample buffer and
 * one lock.
 */
#include "audio/SpectrumCapturePlugin.h"

#include "audio/CaptureFifo.h"

namespace zarpo
{
const char* SpectrumCapturePlugin::xmlTypeName = "zarpo_spectrum_capture";

SpectrumCapturePlugin::SpectrumCapturePlugin (engine::PluginCreationInfo info) : Plugin (info)
{
    spectrumBuffer.clear();
}

SpectrumCapturePlugin::~SpectrumCapturePlugin() = default;

void SpectrumCapturePlugin::initialise (const engine::PluginInitialisationInfo&)
{
    capturefifo::reset (spectrumFifo, readLock);
}

void SpectrumCapturePlugin::applyToBuffer (const engine::PluginRenderContext& rc)
{
    juce::ScopedNoDenormals noDenormals;
    // While the flag is off nothing new enters the FIFO, though samples stored earlier stay
    // readable.
    if (! spectrumEnabled.load() || rc.destBuffer == nullptr || rc.bufferNumSamples < 1)
        return;

    capturefifo::write (spectrumFifo, spectrumBuffer, readLock, *rc.destBuffer, rc.bufferStartSample, rc.bufferNumSamples);
}

bool SpectrumCapturePlugin::readSpectrumChunk (juce::AudioBuffer<float>& dest, int numSamples)
{
    return capturefifo::read (spectrumFifo, spectrumBuffer, readLock, dest, numSamples);
}
} // namespace zarpo
