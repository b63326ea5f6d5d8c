/*
 * Decides by manufacturer and plug-in name whether an editor must be kept alive, from one built-in
 * match and a list in the environment.
 */
#include "ui/windows/KeepAlivePlugins.h"

#include "engine/plugins/ExternalPlugin.h"

namespace zarpo::keepalive
{
bool isKeepAliveDescription (const juce::PluginDescription& description)
{
    if (description.manufacturerName.containsIgnoreCase ("u-he"))
        return true;

    const auto words = juce::SystemStats::getEnvironmentVariable ("ZARPO_KEEPALIVE_PLUGINS", {});
    for (auto word : juce::StringArray::fromTokens (words, ",", {}))
    {
        word = word.trim();
        // The emptiness test comes first because a blank word is contained in every name: in "abc,
        // ,xyz" the middle word would match all plug-ins.
        if (word.isNotEmpty()
            && (description.manufacturerName.containsIgnoreCase (word) || description.name.containsIgnoreCase (word)))
            return true;
    }
    return false;
}

bool isKeepAlivePlugin (engine::Plugin& plugin)
{
    auto* external = dynamic_cast<engine::ExternalPlugin*> (&plugin);
    return external != nullptr && external->getAudioPluginInstance() != nullptr
        && isKeepAliveDescription (external->getPluginDescription());
}
} // namespace zarpo::keepalive
