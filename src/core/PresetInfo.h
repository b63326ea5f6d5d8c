#pragma once

#include <juce_core/juce_core.h>

namespace zarpo
{
/** One catalogued preset file: its "Metadata" and where it lies. A plain value. */
struct PresetInfo
{
    juce::String name;
    juce::String category;
    juce::String author;
    juce::String description;
    juce::StringArray tags;
    bool favorite = false;
    bool isFactory = false;
    juce::File file;
    int nodeType = 0;
    juce::String internalType;
    juce::String transformerType;
    juce::String pluginIdentifier;
};
} // namespace zarpo
