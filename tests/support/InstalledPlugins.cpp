/*
 * Asks each registered format with the exact given name what the file or identifier holds, and
 * returns the first description that matches.
 */
#include "support/InstalledPlugins.h"

namespace zarpo::testing
{
std::optional<juce::PluginDescription> findInstalledPlugin (juce::AudioPluginFormatManager& formats,
                                                            const juce::String& formatName,
                                                            const juce::String& fileOrIdentifier,
                                                            const juce::String& name)
{
    for (auto* format : formats.getFormats())
    {
        if (format->getName() != formatName)
            continue;
        juce::OwnedArray<juce::PluginDescription> found;
        format->findAllTypesForFile (found, fileOrIdentifier);
        // A copy is returned because the array deletes its descriptions on leaving; a file without
        // a match lets the search go on.
        for (auto* description : found)
            if (name.isEmpty() || description->name == name)
                return *description;
    }
    return std::nullopt;
}
} // namespace zarpo::testing
