#include "engine/plugins/ExternalPlugin.h"

namespace zarpo::engine
{
namespace
{
const juce::Identifier descriptionTag ("DESCRIPTION"), stateProperty ("state");
}

const char* ExternalPlugin::xmlTypeName = "vst";

ExternalPlugin::ExternalPlugin (PluginCreationInfo info, const juce::PluginDescription* newDescription) : Plugin (info)
{
    if (newDescription != nullptr)
    {
        description = *newDescription;
        state.removeChild (state.getChildWithName (descriptionTag), nullptr);
        juce::ValueTree descriptionTree (descriptionTag);
        if (auto xml = description.createXml())
            descriptionTree.appendChild (juce::ValueTree::fromXml (*xml), nullptr);
        state.appendChild (descriptionTree, nullptr);
    }
    else
    {
        const auto saved = state.getChildWithName (descriptionTag);
        if (saved.getNumChildren() > 0)
            if (auto xml = saved.getChild (0).createXml())
                description.loadFromXml (*xml);
    }
    // Loading hosted instances is not built yet: the plug-in keeps its description and state and
    // passes audio through, as for a missing binary.
    loadError = "Plug-in hosting is not available: " + description.name;
}

ExternalPlugin::~ExternalPlugin() = default;

juce::String ExternalPlugin::getName() const
{
    return description.name.isNotEmpty() ? description.name : juce::String ("Missing plug-in");
}

void ExternalPlugin::initialise (const PluginInitialisationInfo&) {}

void ExternalPlugin::deinitialise() {}

void ExternalPlugin::applyToBuffer (const PluginRenderContext&) {}

void ExternalPlugin::flushPluginStateToValueTree()
{
    Plugin::flushPluginStateToValueTree();
}

void ExternalPlugin::restorePluginStateFromValueTree (const juce::ValueTree& tree)
{
    if (tree.hasProperty (stateProperty))
        state.setProperty (stateProperty, tree.getProperty (stateProperty), nullptr);
}
} // namespace zarpo::engine
