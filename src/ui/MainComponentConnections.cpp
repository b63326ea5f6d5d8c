/*
 * Carries connections made and cut on the canvas over to the audio engine: tracks are rerouted or
 * muted, channel and bus-send plugins are inserted or removed, and the Mixer views are refreshed.
 * connectionCreated runs with the new edge already in the node graph, because it reads the Mixer's
 * ports from there. connectionDeleted hands over to disconnectOnEngine, which must find the edge
 * still in place, since it reads ports and buses before calling disconnectNodes. A node's track
 * pointer is changed under the project clock's lock.
 */
#include "ui/MainComponent.h"

#include "audio/MixerChannelPlugin.h"
#include "composition/ContentCreator.h"
#include "composition/Granular.h"
#include "composition/MixerNode.h"
#include "composition/PluginNode.h"
#include "composition/Slicer.h"
#include "composition/Waveform.h"
#include "core/Logger.h"
#include "core/ZarpoProject.h"
#include "engine/AudioTrack.h"
#include "engine/Edit.h"
#include "ui/canvas/MixerNodeComponent.h"
#include "ui/canvas/NodeCanvas.h"
#include "ui/common/AccessibilityAnnouncer.h"

#include <cmath>

namespace zarpo
{
namespace
{
bool isEffectNode (const CompositionNode* node)
{
    auto* plugin = dynamic_cast<const PluginNode*> (node);
    return plugin != nullptr && plugin->isEffect;
}

/** Which kinds of Mixer input the source has: a channel port, a bus-return input, or both. */
struct MixerEdges
{
    bool channel = false;
    bool busReturn = false;
};

MixerEdges mixerEdgesFrom (const MixerNode& mixer, const CompositionNode& source)
{
    MixerEdges edges;
    // Input ports are numbered channels first, then bus returns: with 8 channels, port 7 is a
    // channel and port 8 the first bus return. The loop runs on after a match, because one source
    // can hold edges of both kinds.
    for (const auto& c : mixer.getInputs())
        if (c.sourceId == source.id)
        {
            if (c.targetPort >= mixer.getChannelCount())
                edges.busReturn = true;
            else
                edges.channel = true;
        }
    return edges;
}

/** The bus (output port) of the Mixer's first connection into the node, or -1. */
int busFeeding (const MixerNode& mixer, const CompositionNode& target)
{
    // Has to be asked before disconnectNodes removes the edge. Callers act on bus 0 or 1, so -1
    // leads to no routing.
    for (const auto& c : mixer.getOutputs())
        if (c.targetId == target.id)
            return c.sourcePort;
    return -1;
}

const char* yesNo (bool b) { return b ? "yes" : "no"; }
} // namespace

// Prefers the window's own mixerNode and searches the project when that is null or no MixerNode.
// The found node is not stored, and the result can be null.
MixerNode* MainComponent::currentMixer()
{
    if (auto* known = dynamic_cast<MixerNode*> (mixerNode))
        return known;
    return dynamic_cast<MixerNode*> (ContentCreator::findMixerNode (*project));
}

// Fills in node->track on first use from the track that owns the plugin, then returns the stored
// one. The result is null when there is neither. Callers borrow the pointer; node->track keeps the
// reference.
engine::AudioTrack* MainComponent::findPluginNodeTrack (PluginNode* node)
{
    if (node == nullptr)
        return nullptr;
    if (node->track == nullptr && node->plugin != nullptr)
        if (auto* owner = node->plugin->getOwnerTrack())
        {
            const juce::ScopedLock sl (project->getClock().getLock());
            node->track = owner;
        }
    return node->track.get();
}

// The stages are separate ifs, so a Waveform wired to the Mixer passes through both the Mixer
// stage and the routing stage. The undo snapshot is pushed last, after the routing, and also when
// a node is null.
void MainComponent::connectionCreated (CompositionNode* source, CompositionNode* target)
{
    auto* mixer = currentMixer();
    auto* edit = project->getEdit();

    if (source != nullptr && target != nullptr && target == mixer)
    {
        const auto edges = mixerEdgesFrom (*mixer, *source);
        auto* sourcePlugin = dynamic_cast<PluginNode*> (source);
        auto* track = findPluginNodeTrack (sourcePlugin);

        // A bus return takes the node's signal as it is: to the master, no channel or sends.
        if (edges.busReturn && track != nullptr)
        {
            project->routeTrackToMaster (track);
            track->setMute (false);
            if (edit != nullptr)
                edit->getTransport().ensureContextAllocated (true);
        }

        if (edges.channel)
        {
            if (track != nullptr)
            {
                project->routeTrackToMaster (track);
                track->setMute (false);
                // The project already unmuted every track whose sound now reaches the Mixer.
            }

            // The plugin goes in before the lookup that is to find it. Each channel port of this
            // source then gets its slot filled from the Mixer's state, so the sound matches the
            // faders from the start.
            project->insertMixerChannelPlugin (source);
            if (auto* channels = project->findMixerChannelPlugin (source))
                for (const auto& c : mixer->getInputs())
                {
                    if (c.sourceId != source->id || c.targetPort >= mixer->getChannelCount())
                        continue;
                    channels->setSlotActive (c.targetPort, true);
                    const auto state = mixer->getChannelState (c.targetPort);
                    auto& slot = channels->slots[(size_t) juce::jlimit (0, 15, c.targetPort)];
                    // Decibels become linear gain as 10^(dB/20): 0 dB gives 1.0 and -6 dB about
                    // 0.5. At -100 dB or lower the gain is exactly 0, true silence instead of a
                    // tiny remainder.
                    slot.gain = state.volumeDb > -100.0f ? std::pow (10.0f, state.volumeDb * 0.05f) : 0.0f;
                    slot.pan = state.pan;
                    slot.muted = state.muted;
                }

            project->insertBusSendPlugins (source);
            for (const auto& c : mixer->getInputs())
            {
                if (c.sourceId != source->id || c.targetPort >= mixer->getChannelCount())
                    continue;
                const auto state = mixer->getChannelState (c.targetPort);
                project->updateBusSendLevel (source, 0, state.bfx1Send);
                project->updateBusSendLevel (source, 1, state.bfx2Send);
            }
        }

        if (auto* box = dynamic_cast<MixerNodeComponent*> (canvas->findNodeComponentForNode (mixer)))
            box->updatePortCount();
        canvas->updateConnections();
        refreshMixerPanel();
    }

    if (source != nullptr && target != nullptr)
    {
        const bool intoMixer = target == mixer;
        if (auto* waveform = dynamic_cast<Waveform*> (source))
        {
            // Routing is updated first and the bus sends are inserted after it, even for a source
            // that already went through the channel branch above. Slicer and Granular keep the
            // same order.
            project->updateWaveformRouting (waveform);
            if (intoMixer)
            {
                ZARPO_LOG (LogLevel::Info, "Waveform '%s' connected to mixer  -  inserting bus sends post-routing", source->name.toRawUTF8());
                project->insertBusSendPlugins (source);
            }
            refreshMixerPanel();
        }
        else if (auto* slicer = dynamic_cast<Slicer*> (source))
        {
            project->updateSlicerRouting (slicer);
            if (intoMixer)
                project->insertBusSendPlugins (source);
            refreshMixerPanel();
        }
        else if (auto* granular = dynamic_cast<Granular*> (source))
        {
            project->updateGranularRouting (granular);
            if (intoMixer)
                project->insertBusSendPlugins (source);
            refreshMixerPanel();
        }
    }

    // A Mixer bus output into an effect: the bus's return track plays through the effect.
    if (source != nullptr && source == mixer && isEffectNode (target))
    {
        // Buses 0 and 1 are the ones handled here. The resulting chain is return track, effect
        // track, master; if the effect has no track, nothing is rerouted and a warning is logged.
        const int bus = busFeeding (*mixer, *target);
        if (bus == 0 || bus == 1)
        {
            auto* ret = project->getBusReturnTrack (bus);
            ZARPO_LOG (LogLevel::Info, "Bus Out %d connection: busReturnTrack=%s", bus,
                       ret != nullptr ? ret->getName().toRawUTF8() : "NULL");
            if (ret != nullptr)
            {
                auto* effectNode = dynamic_cast<PluginNode*> (target);
                if (auto* effectTrack = findPluginNodeTrack (effectNode))
                {
                    ZARPO_LOG (LogLevel::Info, "  Routing: %s -> %s -> ~Master", ret->getName().toRawUTF8(), effectTrack->getName().toRawUTF8());
                    ZARPO_LOG (LogLevel::Info, "  Effect track muted=%s, plugins:", yesNo (effectTrack->isMuted()));
                    int index = 0;
                    for (auto* plugin : effectTrack->pluginList.getPlugins())
                        ZARPO_LOG (LogLevel::Info, "    [%d] %s", index++, plugin->getName().toRawUTF8());
                    project->routeTrackToTrack (ret, effectTrack);
                    // disconnectOnEngine may have muted this track when the effect lost its last
                    // input, so it is unmuted here.
                    effectTrack->setMute (false);
                    project->routeTrackToMaster (effectTrack);
                    if (edit != nullptr)
                        edit->getTransport().ensureContextAllocated (true);
                    const auto device = ret->getOutput().getOutputDeviceID();
                    ZARPO_LOG (LogLevel::Info, "  Return track muted=%s, output=%s", yesNo (ret->isMuted()),
                               device.isEmpty() ? "(track-to-track)" : device.toRawUTF8());
                }
                else
                {
                    ZARPO_LOG (LogLevel::Warn, "  Effect node '%s' has no track!", target->name.toRawUTF8());
                }
            }
        }
    }

    if (source != nullptr && target != nullptr)
        AccessibilityAnnouncer::announce (source->name + " connected to " + target->name);
    pushUndoSnapshot();
}

void MainComponent::connectionDeleted (CompositionNode* source, CompositionNode* target)
{
    if (source == nullptr || target == nullptr)
        return;

    // Copied before the engine work, so that the status text and the announcement do not depend on
    // the nodes afterwards.
    const auto sourceName = source->name;
    const auto targetName = target->name;
    disconnectOnEngine (source, target);

    // Every connection of the pair is gone, so is every cable between them.
    canvas->removeVisualConnectionsFrom (canvas->findNodeComponentForNode (source), canvas->findNodeComponentForNode (target));

    pushUndoSnapshot();
    setStatus ("Disconnected: " + sourceName + " -> " + targetName);
    AccessibilityAnnouncer::announce ("Disconnected " + sourceName + " from " + targetName);
}

// The order matters: read the edges and the bus, then call disconnectNodes, then decide from the
// edges that remain where the source plays.
void MainComponent::disconnectOnEngine (CompositionNode* source, CompositionNode* target)
{
    if (source == nullptr || target == nullptr)
        return;

    auto* mixer = currentMixer();
    auto* sourcePlugin = dynamic_cast<PluginNode*> (source);
    auto* targetPlugin = dynamic_cast<PluginNode*> (target);
    // Whatever the target was playing from this source stops now.
    if (targetPlugin != nullptr)
    {
        const juce::ScopedLock sl (project->getClock().getLock());
        targetPlugin->reset();
    }

    // Shared by the two branches in which channel edges to the Mixer end. It must run after
    // disconnectNodes, so that getOutputs lists what the source still feeds. A plugin that feeds
    // no effect is muted and lets go of its track, which findPluginNodeTrack can look up again on
    // reconnection.
    const auto leaveMixer = [&]
    {
        project->removeBusSendPlugins (source);
        if (sourcePlugin != nullptr && sourcePlugin->track != nullptr)
        {
            engine::AudioTrack* effectTrack = nullptr;
            bool feedsEffect = false;
            // The first effect among the outputs decides. If its track cannot be found,
            // feedsEffect is still true, so the source keeps its track and its present routing.
            for (const auto& c : source->getOutputs())
                if (auto* effect = project->findNodeById (c.targetId); ! feedsEffect && isEffectNode (effect))
                {
                    feedsEffect = true;
                    effectTrack = findPluginNodeTrack (dynamic_cast<PluginNode*> (effect));
                }
            // An instrument that still feeds an effect keeps sounding, through that effect.
            if (feedsEffect && effectTrack != nullptr)
                project->routeTrackToTrack (sourcePlugin->track.get(), effectTrack);
            if (! feedsEffect)
            {
                // The local Ptr takes over the node's reference, so the track is still alive for
                // setMute after the node has dropped it, and the mute runs outside the lock.
                engine::AudioTrack::Ptr track;
                {
                    const juce::ScopedLock sl (project->getClock().getLock());
                    sourcePlugin->reset();
                    track = std::move (sourcePlugin->track);
                    sourcePlugin->track = nullptr;
                }
                track->setMute (true);
            }
        }
    };

    // Taken before disconnectNodes, which removes the edges it reads. For a target other than the
    // Mixer both flags stay false.
    const auto edges = target == mixer ? mixerEdgesFrom (*mixer, *source) : MixerEdges {};
    if (source == mixer && targetPlugin != nullptr)
    {
        // A bus output goes: its return plays straight to the master again.
        const int bus = busFeeding (*mixer, *target);
        if (bus == 0 || bus == 1)
            if (auto* ret = project->getBusReturnTrack (bus))
                project->routeTrackToMaster (ret);
        // The count is read before the disconnection, so 1 means this connection is the only one
        // feeding the effect. With 2 or more the mute state is left alone.
        if (target->getInputs().size() <= 1 && targetPlugin->track != nullptr)
            targetPlugin->track->setMute (true);
        project->disconnectNodes (source, target);
    }
    else if (edges.busReturn)
    {
        project->disconnectNodes (source, target);
        // Here the count is read after the disconnection: a source that still has inputs of its
        // own is not muted.
        if (sourcePlugin != nullptr && source->getInputs().empty() && sourcePlugin->track != nullptr)
            sourcePlugin->track->setMute (true);
        // Every port of the pair went: a channel edge beside the bus return leaves the Mixer too.
        if (edges.channel)
        {
            leaveMixer();
            refreshMixerPanel();
        }
        canvas->updateConnections();
    }
    else
    {
        project->disconnectNodes (source, target);
        if (target == mixer)
        {
            leaveMixer();
            canvas->updateConnections();
            refreshMixerPanel();
        }
    }

    if (sourcePlugin != nullptr && isEffectNode (target))
    {
        // Back to the master, unless another effect it feeds still takes its signal.
        if (sourcePlugin->track != nullptr)
        {
            // Takes the first remaining effect whose track can be found; unlike in leaveMixer, an
            // effect without a track is passed over and the search goes on.
            engine::AudioTrack* next = nullptr;
            for (const auto& c : source->getOutputs())
                if (auto* other = dynamic_cast<PluginNode*> (project->findNodeById (c.targetId)); next == nullptr && isEffectNode (other))
                    next = findPluginNodeTrack (other);
            if (next != nullptr)
                project->routeTrackToTrack (sourcePlugin->track.get(), next);
            else
                project->routeTrackToMaster (sourcePlugin->track.get());
        }
    }

    // Runs whatever the target was, and after disconnectNodes, so the update sees the connections
    // that remain.
    if (auto* waveform = dynamic_cast<Waveform*> (source))
    {
        project->updateWaveformRouting (waveform);
        refreshMixerPanel();
    }
    else if (auto* slicer = dynamic_cast<Slicer*> (source))
    {
        project->updateSlicerRouting (slicer);
        refreshMixerPanel();
    }
    else if (auto* granular = dynamic_cast<Granular*> (source))
    {
        project->updateGranularRouting (granular);
        refreshMixerPanel();
    }
}
} // namespace zarpo
