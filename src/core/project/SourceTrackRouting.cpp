/*
 * Finds the track of a source node by the node's name and sends its sound where the node's outputs
 * lead. routeByOutputs picks between muting, an effect's track and the master; once the route
 * stands it reconnects the mixer channel plug-ins and then refreshes the playback context, so both
 * see the new route.
 */
#include "core/project/SourceTrackRouting.h"

#include "composition/PluginNode.h"
#include "core/Logger.h"
#include "core/ZarpoProject.h"
#include "core/project/MasterBus.h"
#include "core/project/NodeTrackPlugins.h"
#include "core/project/NodeTracks.h"

#include "engine/Edit.h"

namespace zarpo
{
engine::AudioTrack* SourceTrackRouting::findTrack (const CompositionNode& node) const
{
    const auto nodeName = node.name;
    const auto found = tracks.findTracks (node, [&nodeName] (const juce::String& trackName) { return trackName == nodeName; });
    return found.isEmpty() ? nullptr : found.getFirst();
}

void SourceTrackRouting::deleteTracks (const CompositionNode& node)
{
    const auto nodeName = node.name;
    // The same name rule as findTrack, so what one finds the other deletes.
    tracks.deleteTracks (node, [&nodeName] (const juce::String& trackName) { return trackName == nodeName; });
}

PluginNode* SourceTrackRouting::firstEffect (const CompositionNode& node) const
{
    // Output order decides: ids that lead to no node and targets that are not effects are passed
    // over. If the second and third outputs are both effects, the second wins.
    for (const auto& output : node.getOutputs())
        if (auto* target = dynamic_cast<PluginNode*> (project.findNodeById (output.targetId)); target != nullptr && target->isEffect)
            return target;
    return nullptr;
}

bool SourceTrackRouting::routeByOutputs (const CompositionNode& node, engine::AudioTrack& track, const char* kind)
{
    if (node.getOutputs().empty())
    {
        ZARPO_LOG (LogLevel::Debug, "update%sRouting: '%s' has no outputs  -  muting", kind, node.name.toRawUTF8());
        track.setMute (true);
        // False tells updateSlicerRouting to stop here; the track's route and the playback context
        // stay as they were.
        return false;
    }

    track.setMute (false);
    track.getOutput().setOutputToDefaultDevice (false);

    if (auto* effect = firstEffect (node); effect != nullptr)
    {
        if (auto* effectTrack = effect->track.get(); project.isLiveTrack (effectTrack))
        {
            master.routeTrackToTrack (&track, effectTrack);
            // The source is now heard through the effect's track, so that one must be unmuted too.
            effectTrack->setMute (false);
            ZARPO_LOG (LogLevel::Debug, "%s routing: '%s' -> effect '%s'", kind, node.name.toRawUTF8(), effect->name.toRawUTF8());
        }
    }
    else
    {
        master.routeTrackToMaster (&track);
    }

    plugins.reconnectMixerChannelPlugins();
    reallocateUnlessReconnecting();
    return true;
}

void SourceTrackRouting::reallocateUnlessReconnecting()
{
    if (auto* edit = project.getEdit(); edit != nullptr && ! project.isReconnectingAfterLoad())
        edit->getTransport().ensureContextAllocated (true);
}
} // namespace zarpo
