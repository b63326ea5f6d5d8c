/*
 * Overwrites channel 1 with channel 0 in place, within the block's range only; with
 * duplicateActive off, or a block that is null, empty or has fewer than two channels, the audio
 * passes through unchanged.
 */
#include "audio/MonoDuplicatorPlugin.h"

namespace zarpo
{
const char* MonoDuplicatorPlugin::xmlTypeName = "zarpo_mono_duplicator";

MonoDuplicatorPlugin::MonoDuplicatorPlugin (engine::PluginCreationInfo info) : Plugin (info) {}

MonoDuplicatorPlugin::~MonoDuplicatorPlugin() = default;

void MonoDuplicatorPlugin::applyToBuffer (const engine::PluginRenderContext& rc)
{
    juce::ScopedNoDenormals noDenormals;
    auto* buffer = rc.destBuffer;
    if (! duplicateActive.load() || buffer == nullptr || buffer->getNumChannels() < 2 || rc.bufferNumSamples < 1)
        return;

    buffer->copyFrom (1, rc.bufferStartSample, *buffer, 0, rc.bufferStartSample, rc.bufferNumSamples);
}
} // namespace zarpo
