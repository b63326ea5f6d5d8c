/*
 * Gives each input node a track in the edit and keeps that track fed. appendTrackFor finds or adds
 * the track for both kinds of node. An audio input then has a wave device targeted at it and is
 * routed to an effect or the master, while a Link Audio input gets a plugin subscribed to a
 * channel. The node's raw track pointer is the shared state: the edit owns the track, so the later
 * updates check that it is live before using it.
 */
#include "core/project/InputTracks.h"

#include "audio/LinkAudioController.h"
#include "audio/LinkAudioInputPlugin.h"
#include "composition/AudioInputNode.h"
#include "composition/LinkAudioInputNode.h"
#include "composition/PluginNode.h"
#include "core/Logger.h"
#include "core/ZarpoProject.h"
#include "core/project/MasterBus.h"
#include "core/project/NodeTrackPlugins.h"
#include "core/project/PluginLookup.h"

#include "engine/DeviceManager.h"
#include "engine/Edit.h"
#include "engine/EditPlaybackContext.h"
#include "engine/Engine.h"

namespace zarpo
{
using pluginlookup::firstPluginOf;

namespace
{
// An exact match on the name, where the first one wins. Null tells the caller that the device is
// not present.
engine::WaveInputDevice* findWaveInput (engine::Engine& audioEngine, const juce::String& name)
{
    for (auto* device : audioEngine.getDeviceManager().getWaveInputDevices())
        if (device->getName() == name)
            return device;
    return nullptr;
}

/** Feeds the device into the track, adding the device's input instance when it has none. */
engine::InputDeviceInstance* targetDeviceAtTrack (engine::EditPlaybackContext& context, engine::WaveInputDevice& device,
                                                  engine::AudioTrack& track)
{
    // Another device that fed this track stops doing so: one device per input track.
    for (auto* other : context.edit.engine.getDeviceManager().getWaveInputDevices())
        if (other != &device)
            if (auto* instance = context.getInputFor (other); instance != nullptr && instance->getTarget() == track.itemID)
                instance->removeTarget (track.itemID);

    // The instance lives in the playback context, so a new context may need one added again. It
    // can still be null after the attempt, and it is not yet aimed at the track: callers test it
    // and then call setTarget.
    if (context.getInputFor (&device) == nullptr)
        context.addWaveInputDeviceInstance (device);
    return context.getInputFor (&device);
}

/** The id of the first announced channel of that peer and name, both exact; 0 for none. */
std::uint64_t resolveChannel (LinkAudioController& controller, const juce::String& peer, const juce::String& channel)
{
    // Both empty means no channel was chosen. Without this test, an announced channel with two
    // empty names would match.
    if (peer.isEmpty() && channel.isEmpty())
        return 0;

    for (const auto& c : controller.getChannels())
        if (c.peerName == peer && c.name == channel)
            return c.id;
    return 0;
}

// Ends with the plugin either subscribed to the exact channel or unsubscribed; a similar channel
// is never taken instead. The node keeps its peer and channel names, so a later rebind can find
// the channel once it is announced.
void bindLinkAudioInput (LinkAudioInputPlugin& plugin, LinkAudioController* controller, const LinkAudioInputNode& node)
{
    plugin.setController (controller);
    if (controller != nullptr && (node.linkPeer.isNotEmpty() || node.linkChannel.isNotEmpty()))
        if (const auto id = resolveChannel (*controller, node.linkPeer, node.linkChannel); id != 0)
        {
            plugin.subscribe (id);
            return;
        }
    plugin.unsubscribe();
}
} // namespace

// Drops only the pointers and deletes no track. A later wire-up finds a track that still exists
// through its node id.
void InputTracks::detachInputNodeTracks() noexcept
{
    for (auto& node : project.getNodes())
        if (auto* input = dynamic_cast<InputTrackNode*> (node.get()))
            input->track = nullptr;
}

engine::AudioTrack* InputTracks::appendTrackFor (InputTrackNode* node, const char* nodeKind)
{
    auto* edit = project.getEdit();
    if (node == nullptr || edit == nullptr)
        return nullptr;

    // A track already tagged with the node's id is its own (a loaded or restored project): the
    // node takes it back in its place, so a reload never adds a second one.
    const auto idText = node->id.toString();
    for (auto* existing : edit->getAudioTracks())
        if (existing->getNodeId() == idText)
        {
            node->track = existing;
            return existing;
        }

    // Asks for one more than there are and takes the last: with 3 tracks it asks for 4 and uses
    // the fourth. The list is read again because the earlier one does not hold the new track.
    edit->ensureNumberOfAudioTracks (edit->getAudioTracks().size() + 1);
    const auto tracks = edit->getAudioTracks();
    auto* track = tracks.isEmpty() ? nullptr : tracks.getLast();
    if (track == nullptr)
    {
        ZARPO_LOG (LogLevel::Error, "Failed to create track for %s", nodeKind);
        return nullptr;
    }

    track->setName (node->name);
    // This tag is what the search above matches, so wiring the node again returns this track.
    track->setNodeId (node->id.toString());
    node->track = track;
    return track;
}

//==============================================================================
// Audio input tracks

void InputTracks::wireUpAudioInput (AudioInputNode* node)
{
    // Null covers a missing node, a missing edit and a failed track, so node and edit can be used
    // below without another test.
    auto* track = appendTrackFor (node, "AudioInputNode");
    if (track == nullptr)
        return;
    auto* edit = project.getEdit();

    auto& audioEngine = project.getEngine();
    engine::WaveInputDevice* device = nullptr;
    const auto devices = audioEngine.getDeviceManager().getWaveInputDevices();
    // An empty name takes the first device, if there is one. A saved name that is not found leaves
    // device null: the node still gets its track and routing, but no input.
    if (node->inputDevice.isEmpty())
        device = devices.isEmpty() ? nullptr : devices.getFirst();
    else if ((device = findWaveInput (audioEngine, node->inputDevice)) == nullptr)
        ZARPO_LOG (LogLevel::Warn, "Saved audio input '%s' not found; leaving AudioInput node unconfigured instead of recording a different device",
                   node->inputDevice.toRawUTF8());

    if (device != nullptr)
    {
        device->setEnabled (true);
        device->setMonitorMode (engine::InputDevice::MonitorMode::on);
        // The default choice is written into the node, so later wiring looks for this same device
        // by name and not for whichever comes first.
        if (node->inputDevice.isEmpty())
            node->inputDevice = device->getName();

        edit->getTransport().ensureContextAllocated (false);
        if (auto* context = edit->getTransport().getCurrentPlaybackContext())
        {
            if (auto* instance = targetDeviceAtTrack (*context, *device, *track))
            {
                // A failure is only logged. The track stays, and the mono setting and routing
                // below are still applied.
                const auto result = instance->setTarget (track->itemID, true, nullptr);
                if (result.wasOk())
                    ZARPO_LOG (LogLevel::Info, "wireUpAudioInput: setTarget SUCCESS for track '%s'", track->getName().toRawUTF8());
                else
                    ZARPO_LOG (LogLevel::Error, "wireUpAudioInput: setTarget FAILED: %s", result.getErrorMessage().toRawUTF8());
            }
            else
            {
                ZARPO_LOG (LogLevel::Error, "wireUpAudioInput: no input device instance after addWaveInputDeviceInstance");
            }
        }
    }
    else
    {
        edit->getTransport().ensureContextAllocated (false);
    }

    applyMonoAndRouting (*node, "wired");
}

// Changes the device of a node that is already wired. If the name matches no device it returns
// early, so the previous device stays bound and the routing is untouched.
void InputTracks::updateAudioInputDevice (AudioInputNode* node)
{
    auto* edit = project.getEdit();
    if (node == nullptr || edit == nullptr || ! project.isLiveTrack (node->track))
        return;

    auto* device = findWaveInput (project.getEngine(), node->inputDevice);
    if (device == nullptr)
        return;

    device->setEnabled (true);
    device->setMonitorMode (engine::InputDevice::MonitorMode::on);
    // The helper first takes the track away from any other device, so the old input does not go on
    // sounding beside the new one.
    if (auto* context = edit->getTransport().getCurrentPlaybackContext())
        if (auto* instance = targetDeviceAtTrack (*context, *device, *node->track))
            instance->setTarget (node->track->itemID, true, nullptr);

    applyMonoAndRouting (*node, "device updated");
}

void InputTracks::applyMonoAndRouting (AudioInputNode& node, const char* whatHappened)
{
    plugins.updateMonoDuplicator (node.track, node.monoInput);
    updateAudioInputRouting (&node);
    ZARPO_LOG (LogLevel::Info, "AudioInputNode %s: '%s' device='%s' mono=%d", whatHappened, node.name.toRawUTF8(),
               node.inputDevice.toRawUTF8(), node.monoInput ? 1 : 0);
}

// Derives the whole route from the recorded outputs, so it can run after any change to them. No
// outputs means muted; otherwise the track goes to the first effect, or to the master when no
// effect is fed.
void InputTracks::updateAudioInputRouting (AudioInputNode* node)
{
    auto* edit = project.getEdit();
    if (node == nullptr || edit == nullptr || ! project.isLiveTrack (node->track))
        return;

    auto* track = node->track;
    if (node->getOutputs().empty())
    {
        track->setMute (true);
    }
    else
    {
        PluginNode* effect = nullptr;
        // The first effect in output order wins: with outputs to a Mixer, effect A and effect B,
        // the track feeds A.
        for (const auto& output : node->getOutputs())
            if (auto* target = dynamic_cast<PluginNode*> (project.findNodeById (output.targetId)); target != nullptr && target->isEffect)
            {
                effect = target;
                break;
            }

        if (effect != nullptr)
        {
            // If the effect has no live track yet, the input track's route and mute stay as they
            // were.
            if (auto* effectTrack = effect->track.get(); project.isLiveTrack (effectTrack))
            {
                // The input track was muted while it had no outputs; muted, it would feed the effect silence.
                master.routeTrackToTrack (track, effectTrack);
                track->setMute (false);
                effectTrack->setMute (false);
            }
            ZARPO_LOG (LogLevel::Debug, "Audio input routing: '%s' -> effect '%s'", node->name.toRawUTF8(), effect->name.toRawUTF8());
        }
        else
        {
            master.routeTrackToMaster (track);
            track->setMute (false);
        }
    }

    project.reconnectMixerChannelPlugins();
    // Skipped while a loaded project is being reconnected, so the playback context is not asked
    // for once per node.
    if (! project.isReconnectingAfterLoad())
        edit->getTransport().ensureContextAllocated (true);
}

void InputTracks::removeAudioInputTrack (AudioInputNode* node)
{
    auto* edit = project.getEdit();
    if (node == nullptr || edit == nullptr)
        return;

    if (project.isLiveTrack (node->track))
    {
        // The binding lives in the edit, apart from the track: it goes first, so no device keeps
        // feeding (and monitoring through) an id that no longer names a track.
        if (auto* context = edit->getTransport().getCurrentPlaybackContext())
            for (auto* device : project.getEngine().getDeviceManager().getWaveInputDevices())
                if (auto* instance = context->getInputFor (device); instance != nullptr && instance->getTarget() == node->track->itemID)
                    instance->removeTarget (node->track->itemID);
        edit->deleteTrack (node->track);
    }
    // Cleared even when the track was no longer live, so the node is not left with a stale
    // pointer.
    node->track = nullptr;
}

//==============================================================================
// Link Audio input tracks

void InputTracks::wireUpLinkAudioInput (LinkAudioInputNode* node, LinkAudioController* controller)
{
    auto* track = appendTrackFor (node, "LinkAudioInputNode");
    if (track == nullptr)
        return;
    auto* edit = project.getEdit();

    // A track taken back by its id may already hold the plugin, and a second one must not be
    // added. It goes in at index 0, ahead of the track's other plugins, because it supplies the
    // audio they work on.
    if (firstPluginOf<LinkAudioInputPlugin> (*track) == nullptr)
        if (auto plugin = edit->getPluginCache().createNewPlugin (LinkAudioInputPlugin::xmlTypeName, {}))
            track->pluginList.insertPlugin (plugin, 0);

    // Looked up again, which covers both a plugin found and one just inserted. If creation failed,
    // the track simply stays without a source.
    if (auto* plugin = firstPluginOf<LinkAudioInputPlugin> (*track))
        bindLinkAudioInput (*plugin, controller, *node);

    ZARPO_LOG (LogLevel::Info, "LinkAudioInputNode wired: '%s'", node->name.toRawUTF8());
}

// Repeats the lookup by name for each Link Audio node with a live track. A null controller
// detaches and unsubscribes them all.
void InputTracks::rebindLinkAudioInputPlugins (LinkAudioController* controller)
{
    for (auto& n : project.getNodes())
        if (auto* node = dynamic_cast<LinkAudioInputNode*> (n.get()); node != nullptr && project.isLiveTrack (node->track))
            if (auto* plugin = firstPluginOf<LinkAudioInputPlugin> (*node->track))
                bindLinkAudioInput (*plugin, controller, *node);
}
} // namespace zarpo
