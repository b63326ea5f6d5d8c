#include "engine/plugins/ReverbPlugin.h"

namespace zarpo::engine
{
namespace
{
// juce::Reverb multiplies its wet and dry levels by these; dividing them out makes dry level 1 unity.
constexpr float juceWetScale = 3.0f, juceDryScale = 2.0f;

bool sameParameters (const juce::Reverb::Parameters& a, const juce::Reverb::Parameters& b) noexcept
{
    return a.roomSize == b.roomSize && a.damping == b.damping && a.wetLevel == b.wetLevel
        && a.dryLevel == b.dryLevel && a.width == b.width;
}
} // namespace

const char* ReverbPlugin::xmlTypeName = "reverb";

ReverbPlugin::ReverbPlugin (PluginCreationInfo info)
    : Plugin (info),
      roomSizeParam (addParam ("room size", "Room Size", { 0.0f, 1.0f }, 0.5f, "roomSize")),
      dampParam (addParam ("damping", "Damping", { 0.0f, 1.0f }, 0.5f, "damp")),
      wetParam (addParam ("wet level", "Wet Level", { 0.0f, 1.0f }, 0.33f, "wet")),
      dryParam (addParam ("dry level", "Dry Level", { 0.0f, 1.0f }, 0.4f, "dry")),
      widthParam (addParam ("width", "Width", { 0.0f, 1.0f }, 1.0f, "width"))
{
}

juce::Reverb::Parameters ReverbPlugin::currentParameters() const noexcept
{
    juce::Reverb::Parameters p;
    p.roomSize = roomSizeParam->getCurrentValue();
    p.damping = dampParam->getCurrentValue();
    p.wetLevel = wetParam->getCurrentValue() / juceWetScale;
    p.dryLevel = dryParam->getCurrentValue() / juceDryScale;
    p.width = widthParam->getCurrentValue();
    p.freezeMode = 0.0f;
    return p;
}

void ReverbPlugin::initialise (const PluginInitialisationInfo& info)
{
    // Parameters first: setSampleRate then starts every smoothed gain at its target.
    lastParameters = currentParameters();
    reverb.setParameters (lastParameters);
    reverb.setSampleRate (info.sampleRate);
    reverb.reset();
}

void ReverbPlugin::reset()
{
    reverb.reset();
}

// Real-time: [audio] ------------------------------------------------------
void ReverbPlugin::applyToBuffer (const PluginRenderContext& rc)
{
    juce::ScopedNoDenormals noDenormals;
    if (rc.destBuffer == nullptr || rc.bufferNumSamples <= 0)
        return;
    const auto p = currentParameters();
    if (! sameParameters (p, lastParameters))
    {
        reverb.setParameters (p);
        lastParameters = p;
    }
    auto& b = *rc.destBuffer;
    if (b.getNumChannels() >= 2)
        reverb.processStereo (b.getWritePointer (0, rc.bufferStartSample), b.getWritePointer (1, rc.bufferStartSample),
                              rc.bufferNumSamples);
    else if (b.getNumChannels() == 1)
        reverb.processMono (b.getWritePointer (0, rc.bufferStartSample), rc.bufferNumSamples);
}
} // namespace zarpo::engine
