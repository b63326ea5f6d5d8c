/*
 * Finds the track behind a node and manages the recording tap, mixer channel, bus sends and mono
 * duplicator on it. The node methods start from findTrackForNode, and a node without a track
 * leaves them nothing to change. Inserts look for existing plug-ins first, so a repeated call
 * leaves a complete set alone. The two reconnect methods take the first Mixer in the project, walk
 * its inputs, put plug-ins on each source's track and then copy the Mixer's port states into them.
 * Insertion has to come before that copy, which only reaches plug-ins already in place.
 */
#include "core/project/NodeTrackPlugins.h"

#include "audio/MixerChannelPlugin.h"
#include "audio/MonoDuplicatorPlugin.h"
#include "audio/RecordingCapturePlugin.h"
#include "composition/AudioInputNode.h"
#include "composition/MixerNode.h"
#include "composition/PluginNode.h"
#include "core/Logger.h"
#include "core/ZarpoProject.h"
#include "core/project/MasterBus.h"
#include "core/project/NodeIdText.h"
#include "core/project/PluginLookup.h"

#include "engine/Edit.h"
#include "engine/plugins/AuxSendPlugin.h"
#include "engine/plugins/LevelMeterPlugin.h"
#include "engine/plugins/VolumeAndPanPlugin.h"

#include <algorithm>
#include <cmath>

namespace zarpo
{
using pluginlookup::firstPluginOf;
using pluginlookup::indexOfFirst;

namespace
{
/** Takes the first plug-in of the type off the track and logs it; nothing without one. */
template <class PluginType>
void removeFirstPluginOf (engine::AudioTrack* track, const char* pluginName)
{
    if (auto* plugin = firstPluginOf<PluginType> (track))
    {
        plugin->removeFromParent();
        ZARPO_LOG (LogLevel::Debug, "Removed %s from track '%s'", pluginName, track->getName().toRawUTF8());
    }
}

float busSendLevelToDb (float level) noexcept
{
    // Written as a negated comparison so that NaN also ends at the floor. Level 1 gives 0 dB and
    // 0.5 about -6 dB; 0.001 would be -60 dB, but from there down the result drops straight to
    // -100.
    if (! (level > 0.0f) || level <= 0.001f)
        return -100.0f;
    return std::max (-100.0f, 20.0f * std::log10 (level));
}
} // namespace

engine::AudioTrack* NodeTrackPlugins::findTrackForNode (CompositionNode* node) const
{
    auto* edit = project.getEdit();
    if (node == nullptr || edit == nullptr)
        return nullptr;

    // Audio input and plug-in nodes carry their own track pointer. If that track is no longer in
    // the edit the answer is null, with no fallback to the tag or name search below.
    if (auto* input = dynamic_cast<AudioInputNode*> (node))
        return project.isLiveTrack (input->track) ? input->track : nullptr;
    if (auto* plugin = dynamic_cast<PluginNode*> (node))
        return project.isLiveTrack (plugin->track.get()) ? plugin->track.get() : nullptr;

    // A track tagged with the node's id wins, so two nodes of one name keep their own tracks.
    const auto tracks = edit->getAudioTracks();
    const auto idText = juce::String (NodeIdText (node->id).get());
    for (auto* track : tracks)
        if (track->getNodeId() == idText)
            return track;
    // A name counts only on an untagged track; a track tagged for another node is not taken even
    // if the names agree.
    for (auto* track : tracks)
        if (track->getNodeId().isEmpty() && track->getName() == node->name)
            return track;
    return nullptr;
}

bool NodeTrackPlugins::isAudioSourceNode (CompositionNode* node) const
{
    if (node == nullptr || node->getOutputSignalType() != CompositionNode::SignalType::Audio)
        return false;
    // The Mixer and the Playhead carry audio but are no track's source.
    const auto type = node->getType();
    if (type == CompositionNode::Type::Mixer || type == CompositionNode::Type::Playhead)
        return false;
    return findTrackForNode (node) != nullptr;
}

engine::LevelMeasurer* NodeTrackPlugins::findLevelMeasurerForNode (CompositionNode* node) const
{
    if (! isAudioSourceNode (node))
        return nullptr;
    // The check above already found a track, so this second lookup is used without a null test.
    // The measurer is part of the meter plug-in and must not be kept beyond it.
    auto* meter = findTrackForNode (node)->getLevelMeterPlugin();
    return meter != nullptr ? &meter->measurer : nullptr;
}

// Gives the track only when a plug-in was really inserted; null stands for no track, one already
// present or a failed creation. insertMixerChannelPlugin relies on this to tell a new channel from
// an old one.
template <class PluginType>
engine::AudioTrack* NodeTrackPlugins::insertSinglePlugin (CompositionNode* node, const char* pluginName,
                                                          int (*positionOn) (engine::AudioTrack&))
{
    auto* track = findTrackForNode (node);
    if (track == nullptr || firstPluginOf<PluginType> (*track) != nullptr)
        return nullptr;

    auto plugin = project.getEdit()->getPluginCache().createNewPlugin (PluginType::xmlTypeName, {});
    if (plugin == nullptr)
        return nullptr;

    track->pluginList.insertPlugin (plugin, positionOn (*track));
    ZARPO_LOG (LogLevel::Debug, "Inserted %s on track '%s'", pluginName, track->getName().toRawUTF8());
    return track;
}

// The tap and the channel are made alike but placed apart: the tap must hear the track's final
// signal, the channel must shape it before the volume stage, which it then takes over.
void NodeTrackPlugins::insertRecordingCapturePlugin (CompositionNode* node)
{
    insertSinglePlugin<RecordingCapturePlugin> (node, "RecordingCapturePlugin", [] (engine::AudioTrack& track)
    {
        // Just ahead of the last plug-in: a list of three gives index 2, and an empty one gives 0.
        return std::max (0, track.pluginList.size() - 1);
    });
}

void NodeTrackPlugins::removeRecordingCapturePlugin (CompositionNode* node)
{
    removeFirstPluginOf<RecordingCapturePlugin> (findTrackForNode (node), "RecordingCapturePlugin");
}

RecordingCapturePlugin* NodeTrackPlugins::findRecordingCapturePlugin (CompositionNode* node) const
{
    return firstPluginOf<RecordingCapturePlugin> (findTrackForNode (node));
}

void NodeTrackPlugins::insertMixerChannelPlugin (CompositionNode* node)
{
    auto* track = insertSinglePlugin<MixerChannelPlugin> (node, "MixerChannelPlugin", [] (engine::AudioTrack& t)
    {
        // Taking the volume stage's index pushes that stage one place back, so the channel runs
        // right before it; without a volume stage the channel goes to the end.
        const int volumeIndex = indexOfFirst<engine::VolumeAndPanPlugin> (t);
        return volumeIndex >= 0 ? volumeIndex : t.pluginList.size();
    });

    // The mixer channel alone shapes the level from now on.
    if (auto* volume = firstPluginOf<engine::VolumeAndPanPlugin> (track))
    {
        // Unity gain and centre pan, so the level is not applied twice. When the channel was
        // already there track is null and this is skipped, which leaves the volume stage as it is.
        volume->volParam->setParameter (engine::decibelsToVolumeFaderPosition (0.0f), juce::dontSendNotification);
        volume->panParam->setParameter (0.0f, juce::dontSendNotification);
    }
}

void NodeTrackPlugins::removeMixerChannelPlugin (CompositionNode* node)
{
    removeFirstPluginOf<MixerChannelPlugin> (findTrackForNode (node), "MixerChannelPlugin");
}

MixerChannelPlugin* NodeTrackPlugins::findMixerChannelPlugin (CompositionNode* node) const
{
    return firstPluginOf<MixerChannelPlugin> (findTrackForNode (node));
}

bool NodeTrackPlugins::carriesOnlyNodeStages (const engine::AudioTrack& track)
{
    for (auto* plugin : track.pluginList)
        if (dynamic_cast<engine::VolumeAndPanPlugin*> (plugin) == nullptr && dynamic_cast<engine::LevelMeterPlugin*> (plugin) == nullptr
            && dynamic_cast<MixerChannelPlugin*> (plugin) == nullptr && dynamic_cast<engine::AuxSendPlugin*> (plugin) == nullptr
            && dynamic_cast<RecordingCapturePlugin*> (plugin) == nullptr && dynamic_cast<MonoDuplicatorPlugin*> (plugin) == nullptr)
            return false;
    return true;
}

// The sends keep their own insert and remove: a pair is placed (and taken off) together, and
// making them first makes sure the bus returns they feed exist.
void NodeTrackPlugins::insertBusSendPlugins (CompositionNode* node)
{
    auto* edit = project.getEdit();
    if (edit == nullptr)
        return;

    master.ensureBusReturnTracks();
    ZARPO_LOG (LogLevel::Info, "insertBusSendPlugins called for node '%s' (type=%d)",
               node != nullptr ? node->name.toRawUTF8() : "null", node != nullptr ? (int) node->getType() : -1);

    auto* track = findTrackForNode (node);
    if (track == nullptr)
    {
        ZARPO_LOG (LogLevel::Warn, "insertBusSendPlugins: no track found for node '%s'",
                   node != nullptr ? node->name.toRawUTF8() : "null");
        return;
    }

    int sends = 0;
    for (auto* plugin : track->pluginList)
        if (dynamic_cast<engine::AuxSendPlugin*> (plugin) != nullptr)
            ++sends;
    // Leaving here keeps the gains of sends already in place, so the load steps can call this
    // again for the same source without silencing it or asking for a rebuild.
    if (sends >= 2)
    {
        ZARPO_LOG (LogLevel::Debug, "AuxSendPlugins already present (%d) on track '%s'", sends, track->getName().toRawUTF8());
        return;
    }

    // The sends go ahead of the channel, so its gain, pan and mute do not affect what reaches the
    // buses. With the channel at index 2 they land at 2 and 3 and the channel moves to 4.
    const int mixerIndex = indexOfFirst<MixerChannelPlugin> (*track);
    int index = mixerIndex >= 0 ? mixerIndex : std::max (0, track->pluginList.size() - 1);
    for (int bus = 0; bus < 2; ++bus)
    {
        auto created = edit->getPluginCache().createNewPlugin (engine::AuxSendPlugin::xmlTypeName, {});
        auto* send = dynamic_cast<engine::AuxSendPlugin*> (created.get());
        if (send == nullptr)
        {
            ZARPO_LOG (LogLevel::Warn, "Failed to create AuxSendPlugin for bus %d", bus);
            continue;
        }

        track->pluginList.insertPlugin (created, index++);
        // Also set when the number already reads right but the state has no busNum property, so
        // that bus 0 does not rest on a default value.
        if (send->busNumber.get() != bus || ! send->state.hasProperty ("busNum"))
            send->setBusNumber (bus);
        send->setGainDb (-100.0f);
        ZARPO_LOG (LogLevel::Info, "  AuxSend bus %d: busNum=%d gainDb=%.1f enabled=%s", bus, send->busNumber.get(),
                   (double) send->getGainDb(), send->isEnabled() ? "yes" : "no");
    }

    ZARPO_LOG (LogLevel::Info, "Plugin chain on '%s' after bus send insertion:", track->getName().toRawUTF8());
    for (int i = 0; i < track->pluginList.size(); ++i)
        ZARPO_LOG (LogLevel::Info, "  [%d] %s (enabled=%s)", i, track->pluginList[i]->getName().toRawUTF8(),
                   track->pluginList[i]->isEnabled() ? "yes" : "no");

    edit->getTransport().ensureContextAllocated (true);
    ZARPO_LOG (LogLevel::Info, "Inserted AuxSendPlugins (bus 0, 1) on track '%s'", track->getName().toRawUTF8());
}

void NodeTrackPlugins::removeBusSendPlugins (CompositionNode* node)
{
    auto* track = findTrackForNode (node);
    if (track == nullptr)
        return;

    // Goes backwards because removing an entry moves the later ones down: with sends at 2 and 3, a
    // forward loop would take 2, step to 3 and miss the other.
    for (int i = track->pluginList.size(); --i >= 0;)
        if (auto* send = dynamic_cast<engine::AuxSendPlugin*> (track->pluginList[i]))
            send->removeFromParent();
    ZARPO_LOG (LogLevel::Debug, "Removed AuxSendPlugins from track '%s'", track->getName().toRawUTF8());
}

void NodeTrackPlugins::updateBusSendLevel (CompositionNode* node, int bus, float level)
{
    auto* track = findTrackForNode (node);
    if (track == nullptr)
        return;

    for (auto* plugin : track->pluginList)
    {
        if (auto* send = dynamic_cast<engine::AuxSendPlugin*> (plugin); send != nullptr && send->busNumber.get() == bus)
        {
            const float db = busSendLevelToDb (level);
            send->setGainDb (db);
            ZARPO_LOG (LogLevel::Debug, "Bus send %d on track '%s': level=%.3f dB=%.1f enabled=%s", bus,
                       track->getName().toRawUTF8(), (double) level, (double) db, send->isEnabled() ? "yes" : "no");
            return;
        }
    }
    ZARPO_LOG (LogLevel::Warn, "No AuxSendPlugin found for bus %d on track '%s'", bus, track->getName().toRawUTF8());
}

void NodeTrackPlugins::reconnectBusSendPluginsAfterLoad()
{
    if (project.getEdit() == nullptr)
        return;

    master.ensureBusReturnTracks();
    MixerNode* mixer = nullptr;
    // The assignment sits in the condition, so after the loop mixer is the first Mixer found, or
    // null when the last cast failed or there were no nodes.
    for (auto& node : project.getNodes())
        if ((mixer = dynamic_cast<MixerNode*> (node.get())) != nullptr)
            break;
    if (mixer == nullptr)
        return;

    for (const auto& connection : mixer->getInputs())
    {
        auto* source = project.findNodeById (connection.sourceId);
        if (source == nullptr)
            continue;

        // The sends must exist before their levels are set, as new ones start at -100 dB and
        // updateBusSendLevel creates nothing.
        insertBusSendPlugins (source);
        const auto channel = mixer->getChannelState (connection.targetPort);
        updateBusSendLevel (source, 0, channel.bfx1Send);
        updateBusSendLevel (source, 1, channel.bfx2Send);
    }

    for (int bus = 0; bus < 2; ++bus)
    {
        if (const auto* state = mixer->getBusReturnState (bus))
        {
            master.updateBusReturnVolume (bus, state->volumeDb);
            master.updateBusReturnMute (bus, state->muted);
        }
    }
    ZARPO_LOG (LogLevel::Info, "Reconnected bus send plugins after load");
}

void NodeTrackPlugins::reconnectMixerChannelPlugins()
{
    if (project.getEdit() == nullptr)
        return;
    MixerNode* mixer = nullptr;
    for (auto& node : project.getNodes())
        if ((mixer = dynamic_cast<MixerNode*> (node.get())) != nullptr)
            break;
    if (mixer == nullptr)
        return;

    // Worked out over all inputs before the main loop, because each channel plug-in gets the same
    // flag: a solo on the last port has to be known when the first source is set up.
    bool anySolo = false;
    for (const auto& connection : mixer->getInputs())
        anySolo = anySolo || mixer->getChannelState (connection.targetPort).soloed;

    const auto inputs = mixer->getInputs();
    for (const auto& connection : inputs)
    {
        auto* source = project.findNodeById (connection.sourceId);
        if (source == nullptr || findTrackForNode (source) == nullptr)
            continue;

        const int port = connection.targetPort;
        // Does nothing when the track already has a channel, so a source connected to ports 1 and
        // 3 gets one plug-in with slots 1 and 3 filled in two rounds.
        insertMixerChannelPlugin (source);
        if (auto* channels = findMixerChannelPlugin (source))
        {
            channels->setSlotActive (port, true);
            const auto state = mixer->getChannelState (port);
            auto& slot = channels->slots[(size_t) juce::jlimit (0, MixerChannelPlugin::numSlots - 1, port)];
            // Decibels to linear gain: 0 gives 1 and -6 about 0.5. At -100 or below the gain is
            // exactly 0, not the 0.00001 the formula would give at -100.
            slot.gain = state.volumeDb > -100.0f ? std::pow (10.0f, state.volumeDb * 0.05f) : 0.0f;
            slot.pan = state.pan;
            slot.muted = state.muted;
            slot.soloed = state.soloed;
            channels->anySoloed = anySolo;
        }
        // The two ports past the channels are the bus returns: they get no sends of their own.
        if (port < mixer->getChannelCount())
            insertBusSendPlugins (source);
    }

    mixer->pruneOrphanedChannelStates();
    ZARPO_LOG (LogLevel::Debug, "Reconnected MixerChannelPlugins after load");
}

void NodeTrackPlugins::updateMonoDuplicator (engine::AudioTrack* track, bool mono)
{
    auto* edit = project.getEdit();
    if (track == nullptr || edit == nullptr)
        return;

    if (auto* duplicator = firstPluginOf<MonoDuplicatorPlugin> (*track))
    {
        // An existing duplicator is switched on or off but stays in the list, so turning mono off
        // and on again does not insert a second one.
        duplicator->setEnabled (mono);
        return;
    }
    if (! mono)
        return;

    if (auto plugin = edit->getPluginCache().createNewPlugin (MonoDuplicatorPlugin::xmlTypeName, {}))
    {
        // First in the list, so that later plug-ins get its output.
        track->pluginList.insertPlugin (plugin, 0);
        ZARPO_LOG (LogLevel::Debug, "Inserted MonoDuplicatorPlugin on track '%s'", track->getName().toRawUTF8());
    }
}
} // namespace zarpo
