/*
 * Turns the Mixer's input connections into the list of tracks that each get a file. collect
 * resolves an input to its track, filters it and names it after the head of its effect chain.
 * numberRepeatedNames is a separate pass over the finished list, because a repeat is known only
 * once every name is there.
 */
#include "core/ExportableTracks.h"

#include "composition/MixerNode.h"
#include "composition/PluginNode.h"
#include "core/ExportNames.h"
#include "core/ZarpoProject.h"
#include "engine/AudioTrack.h"

#include <map>
#include <set>

namespace zarpo
{
std::vector<ExportTrackInfo> ExportableTracks::collect (ZarpoProject& project, const CompositionNode* mixer)
{
    std::vector<ExportTrackInfo> list;
    if (mixer == nullptr)
        return list;

    std::set<engine::AudioTrack*> taken;
    for (const auto& input : mixer->getInputs())
    {
        auto* source = project.findNodeById (input.sourceId);
        if (source == nullptr)
            continue;
        engine::AudioTrack* track = nullptr;
        // A plug-in node's own track comes first; the project lookup covers other nodes and
        // plug-ins that have no track.
        if (auto* plugin = dynamic_cast<PluginNode*> (source); plugin != nullptr && plugin->track != nullptr)
            track = plugin->track.get();
        if (track == nullptr)
            track = project.findTrackForNode (source);
        if (track == nullptr || track->isMuted (true) || track->getName().startsWith ("~") || taken.count (track) != 0)
            continue;
        taken.insert (track);

        // An effect chain in front of the Mixer is named after what plays at its head.
        auto* named = source;
        // Ends the walk when effects feed each other in a loop, which would otherwise never stop.
        std::set<CompositionNode*> visited { named };
        while (auto* effect = dynamic_cast<PluginNode*> (named))
        {
            if (! effect->isEffect || effect->getInputs().empty())
                break;
            auto* upstream = project.findNodeById (effect->getInputs().front().sourceId);
            if (upstream == nullptr || ! visited.insert (upstream).second)
                break;
            named = upstream;
        }
        const auto name = exportnames::sanitizeFileName (named->displayName.isNotEmpty() ? named->displayName : named->name);
        // Numbered by what is already listed, so skipped inputs leave no gap: with the second of
        // three muted, the others get 1 and 2.
        list.push_back ({ track, name, (int) list.size() + 1 });
    }
    return list;
}

void ExportableTracks::numberRepeatedNames (std::vector<ExportTrackInfo>& list)
{
    std::map<juce::String, int> counts, seen;
    for (const auto& entry : list)
        ++counts[entry.name];
    for (auto& entry : list)
        if (counts[entry.name] > 1)
        {
            // Kept because entry.name is overwritten while seen counts by the old name: Bass,
            // Lead, Bass becomes Bass_1, Lead, Bass_2.
            const auto original = entry.name;
            entry.name = original + "_" + juce::String (++seen[original]);
        }
}

const CompositionNode* ExportableTracks::findMixer (const ZarpoProject& project)
{
    for (const auto& node : project.getNodes())
        if (dynamic_cast<const MixerNode*> (node.get()) != nullptr)
            return node.get();
    return nullptr;
}
} // namespace zarpo
