/*
 * Builds the target id by joining node and parameter with a colon, and keeps both parts so that
 * nobody has to split it.
 */
#include "modulation/PluginParameterTarget.h"

namespace zarpo
{
PluginParameterTarget::PluginParameterTarget (const juce::String& node, const juce::String& param,
                                              const juce::String& displayName,
                                              float minimum, float maximum, float defaultVal)
    : ModTarget (node + ":" + param, displayName, minimum, maximum, defaultVal), nodeId (node), paramId (param)
{
}
} // namespace zarpo
