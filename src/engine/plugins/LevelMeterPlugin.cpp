/*
 * Hands the block's range of the destination buffer to the measurer and writes nothing back;
 * without a buffer the last reading stands.
 */
#include "engine/plugins/LevelMeterPlugin.h"

namespace zarpo::engine
{
const char* LevelMeterPlugin::xmlTypeName = "level";

LevelMeterPlugin::LevelMeterPlugin (PluginCreationInfo info) : Plugin (info) {}

// Real-time: [audio] -----------------------------------------------------------------------------
void LevelMeterPlugin::applyToBuffer (const PluginRenderContext& rc)
{
    if (rc.destBuffer != nullptr)
        measurer.processBuffer (*rc.destBuffer, rc.bufferStartSample, rc.bufferNumSamples);
}
} // namespace zarpo::engine
