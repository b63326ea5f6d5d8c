#pragma once

#include "modulation/ModTarget.h"

namespace zarpo
{
/** A hosted plug-in parameter of a plug-in node as a modulation target; its id is nodeId + ":" + paramId. */
class PluginParameterTarget : public ModTarget
{
public:
    /** paramId is "plugin:" + the plug-in's own parameter id. */
    PluginParameterTarget (const juce::String& nodeId, const juce::String& paramId, const juce::String& displayName,
                           float minimum, float maximum, float defaultValue);

    const juce::String nodeId, paramId;
};
} // namespace zarpo
