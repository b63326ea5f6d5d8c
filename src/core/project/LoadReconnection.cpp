#include "core/project/LoadReconnection.h"

#include "audio/GranularPlugin.h"
#include "audio/MasteringChainPlugin.h"
#include "audio/SlicerPlugin.h"
#include "composition/AudioInputNode.h"
#include "composition/Generator.h"
#include "composition/Granular.h"
#include "composition/GroupNode.h"
#include "composition/InputTrackNode.h"
#include "composition/LinkAudioInputNode.h"
#include "composition/LiveCode.h"
#include "composition/MidiOutputNode.h"
#include "composition/MixerNode.h"
#include "composition/Pattern.h"
#include "composition/PluginNode.h"
#include "composition/Rhythm.h"
#include "composition/Sequencer.h"
#include "composition/Slicer.h"
#include "composition/WaveClipLibrary.h"
#include "composition/Waveform.h"
#include "composition/transformers/Transformer.h"
#include "core/Logger.h"
#include "core/StashedPatch.h"
#include "core/ZarpoProject.h"
#include "core/project/GranularTracks.h"
#include "core/project/MasterBus.h"
#include "core/project/NodeIdText.h"
#include "core/project/MixerReach.h"
#include "core/project/NodeOutputs.h"
#include "core/project/NodeTracks.h"
#include "core/project/NodeTrackPlugins.h"
#include "core/project/PluginNodeTracks.h"
#include "core/project/ProjectModulation.h"
#include "core/project/WaveformTracks.h"
#include "modulation/AudioSidechainSource.h"
#include "modulation/EnvelopeFollowerSource.h"

#include "engine/Edit.h"
#include "engine/plugins/ExternalPlugin.h"
#include "engine/plugins/LevelMeterPlugin.h"
#include "engine/plugins/VolumeAndPanPlugin.h"

#include <algorithm>
#include <optional>
#include <set>

namespace zarpo
{
namespace
{
const char* yesNo (bool b) noexcept { return b ? "yes" : "no"; }

juce::String idTextOf (const CompositionNode& node) { return juce::String (NodeIdText (node.id).get()); }

bool hostsExternalPlugin (const engine::AudioTrack& track)
{
    for (auto* plugin : track.pluginList)
        if (dynamic_cast<engine::ExternalPlugin*> (plugin) != nullptr)
            return true;
    return false;
}

/** The first plug-in on the tracks that the node may take: unbound, and of its built-in type or
    its hosted identifier string. */
engine::Plugin* findMatch (const PluginNode& node, const juce::Array<engine::AudioTrack*>& tracks,
                           const std::set<const engine::Plugin*>& bound, engine::AudioTrack*& foundOn)
{
    const bool builtIn = node.internalType.isNotEmpty();
    for (auto* track : tracks)
        for (auto* plugin : track->pluginList)
        {
            if (bound.count (plugin) != 0)
                continue;
            const bool matches = builtIn ? plugin->getPluginType() == node.pluginIdentifier
                                         : [&]
                                           {
                                               auto* hosted = dynamic_cast<engine::ExternalPlugin*> (plugin);
                                               return hosted != nullptr && hosted->getIdentifierString() == node.pluginIdentifier;
                                           }();
            if (matches)
            {
                foundOn = track;
                return plugin;
            }
        }
    return nullptr;
}

/** The player on the node's own track as the edit was restored, or null. */
template <class Player>
Player* restoredPlayer (ZarpoProject& project, const CompositionNode& node)
{
    const auto nodeName = node.name;
    for (auto* track : NodeTracks (project).findTracks (node, [&nodeName] (const juce::String& trackName) { return trackName == nodeName; }))
        if (auto player = track->pluginList.template findFirstOfType<Player>())
            return player.get();
    return nullptr;
}

/** A track built afresh gets the capture tap back that an audio connection of its node put on
    the track it replaces, as when the connection is made. */
void restoreCaptureTap (ZarpoProject& project, CompositionNode& node)
{
    if (node.getOutputSignalType() != CompositionNode::SignalType::Audio)
        return;
    for (const auto& output : node.getOutputs())
        if (auto* target = project.findNodeById (output.targetId); target != nullptr && target->acceptsAudioInput())
        {
            project.insertRecordingCapturePlugin (&node);
            return;
        }
}
} // namespace

void LoadReconnection::reconnectNodes()
{
    JUCE_ASSERT_MESSAGE_THREAD
    auto* edit = project.getEdit();

    // 1. One batch: the playback context goes now and is built once, at the end.
    projectModulation.markNodesChanged();
    std::optional<engine::TransportControl::ReallocationInhibitor> inhibitor;
    const bool wasReconnecting = reconnectingFlag;
    if (edit != nullptr)
    {
        edit->getTransport().freePlaybackContext();
        inhibitor.emplace (edit->getTransport());
        reconnectingFlag = true;
        master.ensureMasterTrack();
    }

    rebuildNodeInputsFromOutputs();                // 2
    reconnectPluginNodesToTracks();                // 3
    restorePresetAudioAfterLoad();                 // 5
    restoreInternalPluginStateAfterLoad();         // 6
    reconnectPlaybackStateAfterLoad();             // 7
    reattachMeasurerModulationSources();           // 4 (once every player has its track)
    reconnectMidiEffectsAfterLoad();               // 8
    reconnectEffectTrackRoutingAfterLoad();        // 9
    plugins.reconnectMixerChannelPlugins();        // 10
    plugins.reconnectBusSendPluginsAfterLoad();    // 11
    refreshPluginModulationTargetsAfterLoad();     // 12

    // 13.
    if (edit != nullptr)
    {
        auto& transport = edit->getTransport();
        transport.endToEnd.setValue (true);   // writes nothing when already stored as true
        // A step that needed the context (an input device binding) made one meanwhile; the
        // bindings live in the edit, so it goes unbuilt and the one rebuild below makes the only plan.
        transport.freePlaybackContext();
        inhibitor.reset();
        reconnectingFlag = wasReconnecting;
        project.rebuildPlaybackGraphWhenReady();
    }

    cleanupDanglingGroupsAndTracksAfterLoad();     // 14
    restoreMasteringState();                       // 15
    ZARPO_LOG (LogLevel::Info, "Nodes reconnected after load");
}

//==============================================================================
void LoadReconnection::rebuildNodeInputsFromOutputs()
{
    for (auto& node : project.getNodes())
    {
        const auto outputs = node->getOutputs();
        for (const auto& output : outputs)
            if (auto* target = project.findNodeById (output.targetId))
                target->addInput ({ node->id, output.targetId, output.sourcePort, output.targetPort });
    }
}

void LoadReconnection::reconnectPluginNodesToTracks()
{
    rebuiltNodeNames.clear();
    auto* edit = project.getEdit();
    if (edit == nullptr)
        return;

    const auto tracks = edit->getAudioTracks();
    std::set<const engine::Plugin*> bound;
    std::vector<PluginNode*> unbound;

    auto bind = [&] (PluginNode& node, engine::Plugin* plugin, engine::AudioTrack* track)
    {
        {
            // The clock may be playing: a note must never see the node half bound.
            const juce::ScopedLock sl (project.getClock().getLock());
            node.setPlugin (plugin);
            node.track = track;
        }
        bound.insert (plugin);
        if (auto* hosted = dynamic_cast<engine::ExternalPlugin*> (plugin))
        {
            // Only written when it changes, so a plug-in that cannot load saves back as it came.
            if (! hosted->isEnabled())
                hosted->setEnabled (true);
            ZARPO_LOG (LogLevel::Info, "Reconnected external plugin node to: %s on track: %s (async=%s, hasInstance=%s, isSynth=%s)",
                       plugin->getName().toRawUTF8(), track->getName().toRawUTF8(), yesNo (hosted->isInitialisingAsync()),
                       yesNo (hosted->getAudioPluginInstance() != nullptr), yesNo (hosted->isSynth()));
        }
        else
        {
            ZARPO_LOG (LogLevel::Info, "Reconnected internal plugin node to: %s on track: %s", plugin->getName().toRawUTF8(),
                       track->getName().toRawUTF8());
        }
    };

    // A track tagged with a node's id is that node's: each node first looks there, so two nodes of
    // one kind keep their own plug-ins whatever order their tracks are in.
    for (auto& n : project.getNodes())
    {
        auto* node = dynamic_cast<PluginNode*> (n.get());
        if (node == nullptr || node->pluginIdentifier.isEmpty())
            continue;

        juce::Array<engine::AudioTrack*> own;
        const auto idText = idTextOf (*node);
        for (auto* track : tracks)
            if (track->getNodeId() == idText)
                own.add (track);

        engine::AudioTrack* foundOn = nullptr;
        if (auto* plugin = findMatch (*node, own, bound, foundOn))
            bind (*node, plugin, foundOn);
        else
            unbound.push_back (node);
    }

    // The rest (files without tags, a MIDI effect that sits on its instrument's track) take the
    // first free match in track order.
    std::vector<PluginNode*> builtInsToRebuild;
    for (auto* node : unbound)
    {
        engine::AudioTrack* foundOn = nullptr;
        if (auto* plugin = findMatch (*node, tracks, bound, foundOn))
        {
            bind (*node, plugin, foundOn);
            continue;
        }
        {
            const juce::ScopedLock sl (project.getClock().getLock());
            node->setPlugin (nullptr);
            node->track = nullptr;
        }
        if (node->internalType.isNotEmpty())
            builtInsToRebuild.push_back (node);
        else
            ZARPO_LOG (LogLevel::Error, "Could not find plugin for identifier: %s", node->pluginIdentifier.toRawUTF8());
    }

    // A built-in node is whole from its saved tree (an undo, a redo, a recovery, a file without its
    // edit): its kind makes the plug-in again, and step 6 gives it the node's stashed patch. This
    // comes after every match, so a new track never takes a plug-in another node was saved with.
    for (auto* node : builtInsToRebuild)
    {
        if (pluginTracks.rebuildBuiltInPlugin (*node))
            rebuiltNodeNames.add (node->name);
        else
            ZARPO_LOG (LogLevel::Error, "Could not find plugin for identifier: %s", node->pluginIdentifier.toRawUTF8());
    }
}

void LoadReconnection::reattachMeasurerModulationSources()
{
    auto measurerOf = [this] (const juce::String& followedId) -> engine::LevelMeasurer*
    {
        if (followedId.isEmpty())
            return nullptr;
        for (auto& node : project.getNodes())
            if (idTextOf (*node) == followedId)
                return project.findLevelMeasurerForNode (node.get());
        return nullptr;
    };

    for (auto& source : project.getModulationMatrix().getSourcesUnlocked())
    {
        if (auto* follower = dynamic_cast<EnvelopeFollowerSource*> (source.get()))
        {
            if (auto* measurer = measurerOf (follower->inputNodeId))
                follower->attachToMeasurer (measurer);
        }
        else if (auto* sidechain = dynamic_cast<AudioSidechainSource*> (source.get()))
        {
            if (auto* measurer = measurerOf (sidechain->inputNodeId))
                sidechain->attachToMeasurer (measurer);
        }
    }
}

void LoadReconnection::restorePresetAudioAfterLoad()
{
    // A node made from a built-in clip saves the clip's id, not its audio. The audio comes back
    // before step 7 points the players at it. The node keeps the name it was saved with: loading
    // a clip names a node after it, and a user's own name for the node would be lost at each load.
    const auto& clips = WaveClipLibrary::getClips();
    auto findClip = [&clips] (const juce::String& id) -> const WaveClipLibrary::WaveClipInfo*
    {
        const auto found = std::find_if (clips.begin(), clips.end(), [&id] (const auto& clip) { return clip.id == id; });
        return found != clips.end() ? &*found : nullptr;
    };

    for (auto& n : project.getNodes())
    {
        auto* node = n.get();
        const auto savedName = node->name;
        if (auto* waveform = dynamic_cast<Waveform*> (node); waveform != nullptr && waveform->presetWaveId.isNotEmpty())
        {
            WaveClipLibrary::restorePresetAudio (*waveform);
        }
        else if (auto* slicer = dynamic_cast<Slicer*> (node); slicer != nullptr && slicer->presetWaveId.isNotEmpty())
        {
            if (const auto* clip = findClip (slicer->presetWaveId))
                slicer->loadFromMemory (clip->data, clip->size, clip->displayName);
        }
        else if (auto* granular = dynamic_cast<Granular*> (node); granular != nullptr && granular->presetWaveId.isNotEmpty())
        {
            if (const auto* clip = findClip (granular->presetWaveId))
                granular->loadFromMemory (clip->data, clip->size, clip->displayName);
        }
        node->name = savedName;
    }
}

void LoadReconnection::restoreInternalPluginStateAfterLoad()
{
    // The saved patches of the built-in instruments and effects go into the live plug-ins bound
    // in step 3, node by node in node order.
    for (auto& n : project.getNodes())
        if (auto* node = dynamic_cast<PluginNode*> (n.get()))
            applyStashedPatchToLivePlugin (*node);
}

void LoadReconnection::reconnectPlaybackStateAfterLoad()
{
    auto& clock = project.getClock();
    for (auto& n : project.getNodes())
    {
        auto* node = n.get();
        const bool hasOutputs = ! node->getOutputs().empty();

        if (auto* pattern = dynamic_cast<Pattern*> (node))
        {
            if (hasOutputs)
                project.wireUpPattern (pattern);
        }
        else if (auto* rhythm = dynamic_cast<Rhythm*> (node))
        {
            if (hasOutputs)
                project.wireUpRhythm (rhythm);
        }
        else if (dynamic_cast<Generator*> (node) != nullptr || dynamic_cast<LiveCode*> (node) != nullptr)
        {
            project.wireUpNodeForPlayback (node);
        }
        else if (auto* transformer = dynamic_cast<Transformer*> (node))
        {
            project.wireUpTransformer (transformer);
        }
        else if (auto* pluginNode = dynamic_cast<PluginNode*> (node))
        {
            clock.assignNodeToTrack (pluginNode, 0);
            if (pluginNode->track != nullptr)
                if (auto* volume = pluginNode->track->getVolumePlugin())
                {
                    volume->setVolumeDb (pluginNode->gainDb);
                    volume->setPan (pluginNode->pan);
                }
        }
        else if (auto* waveform = dynamic_cast<Waveform*> (node))
        {
            project.wireUpWaveform (waveform);
            project.updateWaveformRouting (waveform);
            restoreCaptureTap (project, *waveform);
        }
        else if (auto* slicer = dynamic_cast<Slicer*> (node))
        {
            // The player's track is taken back where it stands: building it afresh would move it
            // behind every other track at each load, undo and redo. The routing hands the player
            // the node's audio and markers again.
            if (restoredPlayer<SlicerPlugin> (project, *slicer) != nullptr)
                clock.assignNodeToTrack (slicer, 0);
            else
                project.wireUpSlicer (slicer);
            project.updateSlicerRouting (slicer);
            restoreCaptureTap (project, *slicer);
        }
        else if (auto* granular = dynamic_cast<Granular*> (node))
        {
            // As for the Slicer; the player also takes the node's grain settings, and the per-step
            // copy gets its room before the clock next looks.
            if (auto* player = restoredPlayer<GranularPlugin> (project, *granular))
            {
                clock.assignNodeToTrack (granular, 0);
                {
                    // The clock writes the parameters' modulation while it plays.
                    const juce::ScopedLock sl (clock.getLock());
                    GranularTracks::copyNodeSettings (*granular, *player);
                }
                projectModulation.reserveGranularCache();
            }
            else
            {
                project.wireUpGranular (granular);
            }
            project.updateGranularRouting (granular);
            restoreCaptureTap (project, *granular);
        }
        else if (auto* sequencer = dynamic_cast<Sequencer*> (node))
        {
            project.wireUpSequencer (sequencer);
        }
        else if (auto* midiOutput = dynamic_cast<MidiOutputNode*> (node))
        {
            midiOutput->openDevice();
        }
        else if (auto* audioInput = dynamic_cast<AudioInputNode*> (node))
        {
            project.wireUpAudioInput (audioInput);
        }
        else if (auto* linkInput = dynamic_cast<LinkAudioInputNode*> (node))
        {
            project.wireUpLinkAudioInput (linkInput);
        }
    }
}

void LoadReconnection::reconnectMidiEffectsAfterLoad()
{
    auto* edit = project.getEdit();
    for (auto& n : project.getNodes())
    {
        auto* effect = dynamic_cast<PluginNode*> (n.get());
        if (effect == nullptr || ! effect->isMidiEffect)
            continue;

        if (effect->holdingTrack == nullptr && edit != nullptr)
        {
            // The tagged holding track first, so two effects of one name keep their own.
            const auto holdingName = effect->name + " [MIDI FX]";
            const auto idText = idTextOf (*effect);
            engine::AudioTrack* holding = nullptr;
            const auto tracks = edit->getAudioTracks();
            for (auto* track : tracks)
                if (track->getNodeId() == idText && track->getName() == holdingName)
                {
                    holding = track;
                    break;
                }
            if (holding == nullptr)
                for (auto* track : tracks)
                    if (track->getNodeId().isEmpty() && track->getName() == holdingName)
                    {
                        holding = track;
                        break;
                    }
            if (holding != nullptr)
            {
                const juce::ScopedLock sl (project.getClock().getLock());
                effect->holdingTrack = holding;
            }
        }

        if (effect->hostInstrumentNodeId.isNull())
            continue;
        if (auto* instrument = dynamic_cast<PluginNode*> (project.findNodeById (effect->hostInstrumentNodeId)))
            pluginTracks.moveMidiEffectToInstrumentTrack (effect, instrument);
    }
}

void LoadReconnection::reconnectEffectTrackRoutingAfterLoad()
{
    for (auto& n : project.getNodes())
    {
        auto* source = dynamic_cast<PluginNode*> (n.get());
        if (source == nullptr)
            continue;
        for (const auto& output : source->getOutputs())
        {
            auto* effect = dynamic_cast<PluginNode*> (project.findNodeById (output.targetId));
            if (effect == nullptr || ! effect->isEffect)
                continue;
            if (source->track != nullptr && effect->track != nullptr && source->track != effect->track)
                master.routeTrackToTrack (source->track.get(), effect->track.get());
        }
    }

    // As when the connections are made: a track is heard when its sound reaches the Mixer, so a
    // loaded project sounds as it did when it was saved.
    mixerreach::updatePluginTrackMutes (project);
}

void LoadReconnection::refreshPluginModulationTargetsAfterLoad()
{
    const juce::ScopedLock sl (project.getClock().getLock());
    for (auto& n : project.getNodes())
        if (auto* node = dynamic_cast<PluginNode*> (n.get()); node != nullptr && node->plugin != nullptr)
            projectModulation.registerNodeTargets (node);
    projectModulation.markNodesChanged();
    projectModulation.invalidateRouteCache();
}

void LoadReconnection::cleanupDanglingGroupsAndTracksAfterLoad()
{
    for (auto& n : project.getNodes())
        if (auto* group = dynamic_cast<GroupNode*> (n.get()))
        {
            const auto children = group->childIds;
            for (const auto& childId : children)
            {
                const bool exists = std::any_of (project.getNodes().begin(), project.getNodes().end(),
                                                 [&childId] (const auto& node) { return node->id.toString() == childId; });
                if (! exists)
                {
                    group->removeChild (childId);
                    ZARPO_LOG (LogLevel::Info, "Removed stale group child reference: %s", childId.toRawUTF8());
                }
            }
        }

    auto* edit = project.getEdit();
    if (edit == nullptr)
        return;

    const auto tracks = edit->getAudioTracks();
    std::set<const engine::AudioTrack*> kept { master.getMasterTrack(), master.getBusReturnTrack (0), master.getBusReturnTrack (1) };
    for (auto& n : project.getNodes())
    {
        auto* node = n.get();
        if (auto* pluginNode = dynamic_cast<PluginNode*> (node))
        {
            kept.insert (pluginNode->track.get());
            kept.insert (pluginNode->holdingTrack.get());
            continue;
        }
        // An input node's track is the one it was wired to; any older track of it is a leftover.
        if (auto* input = dynamic_cast<InputTrackNode*> (node))
        {
            kept.insert (input->track);
            continue;
        }
        // A tagged track belongs to the node of its tag; the name rule is for untagged tracks.
        const auto idText = idTextOf (*node);
        for (auto* track : tracks)
        {
            const auto tag = track->getNodeId();
            if (tag.isNotEmpty() ? tag == idText : WaveformTracks::fitsTrackRule (track->getName(), node->name))
                kept.insert (track);
        }
    }

    for (int i = tracks.size(); --i >= 0;)
    {
        auto* track = tracks[i];
        if (kept.count (track) != 0)
            continue;
        const auto name = track->getName();
        if (hostsExternalPlugin (*track))
        {
            ZARPO_LOG (LogLevel::Warn, "Keeping unmatched track '%s': it still hosts an external plugin; not deleting to avoid losing third-party plugin state",
                       name.toRawUTF8());
            continue;
        }
        ZARPO_LOG (LogLevel::Info, "Removing orphaned track: '%s'", name.toRawUTF8());
        edit->deleteTrack (track);
    }
}

void LoadReconnection::restoreMasteringState()
{
    MixerNode* mixer = nullptr;
    for (auto& n : project.getNodes())
        if ((mixer = dynamic_cast<MixerNode*> (n.get())) != nullptr)
            break;
    if (mixer == nullptr || ! mixer->masteringChainState.isValid())
        return;

    master.ensureMasterTrack();
    if (auto* chain = dynamic_cast<MasteringChainPlugin*> (master.getMasteringPlugin()))
    {
        chain->setMasteringState (mixer->masteringChainState);
        ZARPO_LOG (LogLevel::Info, "Restored mastering chain state from MixerNode");
    }
}
} // namespace zarpo
