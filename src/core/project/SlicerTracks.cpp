#include "core/project/SlicerTracks.h"

#include "audio/SlicerPlugin.h"
#include "composition/PluginNode.h"
#include "composition/Slicer.h"
#include "core/Logger.h"
#include "core/ZarpoProject.h"
#include "core/project/MasterBus.h"
#include "core/project/NodeTrackPlugins.h"
#include "core/project/NodeTracks.h"

#include "engine/Edit.h"

namespace zarpo
{
namespace
{
void handAudioTo (SlicerPlugin& player, Slicer& node)
{
    player.setAudioData (&node.audioBuffer, &node.sliceMarkers, node.audioSampleRate, &node.activeSliceMask, &node.bufferLock);
}

int markerCount (const Slicer& node)
{
    const juce::SpinLock::ScopedLockType sl (node.bufferLock);
    return (int) node.sliceMarkers.size();
}
} // namespace

engine::AudioTrack* SlicerTracks::findTrack (const Slicer& node) const
{
    const auto nodeName = node.name;
    const auto found = tracks.findTracks (node, [&nodeName] (const juce::String& trackName) { return trackName == nodeName; });
    return found.isEmpty() ? nullptr : found.getFirst();
}

void SlicerTracks::holdPlayer (Slicer& node, engine::AudioTrack* track)
{
    engine::Plugin::Ptr player;
    engine::AudioTrack::Ptr playerTrack (track);
    if (track != nullptr)
        player = track->pluginList.findFirstOfType<SlicerPlugin>().get();
    {
        const juce::ScopedLock sl (project.getClock().getLock());
        std::swap (node.player, player);
        std::swap (node.playerTrack, playerTrack);
    }
}

void SlicerTracks::reallocateUnlessReconnecting()
{
    if (auto* edit = project.getEdit(); edit != nullptr && ! project.isReconnectingAfterLoad())
        edit->getTransport().ensureContextAllocated (true);
}

void SlicerTracks::removeSlicerTracks (Slicer& node)
{
    holdPlayer (node, nullptr);
    const auto nodeName = node.name;
    tracks.deleteTracks (node, [&nodeName] (const juce::String& trackName) { return trackName == nodeName; });
}

void SlicerTracks::wireUpSlicer (Slicer* node)
{
    if (node == nullptr)
        return;
    project.getClock().assignNodeToTrack (node, 0);
    auto* edit = project.getEdit();
    if (edit == nullptr)
    {
        ZARPO_LOG (LogLevel::Debug, "wireUpSlicer: no edit");
        return;
    }

    removeSlicerTracks (*node);
    auto* track = tracks.appendTrack (*node, node->name);
    if (track == nullptr)
    {
        ZARPO_LOG (LogLevel::Debug, "wireUpSlicer: failed to create track");
        return;
    }

    juce::ValueTree state ("PLUGIN");
    state.setProperty ("type", SlicerPlugin::xmlTypeName, nullptr);
    engine::Plugin::Ptr made (new SlicerPlugin ({ *edit, state, true }));
    track->pluginList.insertPlugin (made, 0);

    auto player = track->pluginList.findFirstOfType<SlicerPlugin>();
    if (player == nullptr)
        ZARPO_LOG (LogLevel::Error, "wireUpSlicer: no SlicerPlugin found on track '%s' after insertion!", node->name.toRawUTF8());

    track->setMute (true);
    reallocateUnlessReconnecting();

    if (player != nullptr)
    {
        handAudioTo (*player, *node);
        ZARPO_LOG (LogLevel::Info, "wireUpSlicer: configured SlicerPlugin on track '%s', %d slices", node->name.toRawUTF8(),
                   markerCount (*node));
    }
    holdPlayer (*node, track);
    ZARPO_LOG (LogLevel::Debug, "wireUpSlicer: done. Total audio tracks: %d", edit->getAudioTracks().size());
}

void SlicerTracks::updateSlicerRouting (Slicer* node)
{
    auto* edit = project.getEdit();
    if (node == nullptr || edit == nullptr)
        return;
    auto* track = findTrack (*node);
    if (track == nullptr)
    {
        ZARPO_LOG (LogLevel::Warn, "updateSlicerRouting: no track found for '%s'", node->name.toRawUTF8());
        return;
    }
    if (node->playerTrack.get() != track || node->player == nullptr)
        holdPlayer (*node, track);

    auto player = track->pluginList.findFirstOfType<SlicerPlugin>();
    if (player != nullptr)
    {
        if (player->getNumSlices() == 0)
        {
            ZARPO_LOG (LogLevel::Warn, "updateSlicerRouting: SlicerPlugin on '%s' has 0 slices  -  re-setting audio data",
                       node->name.toRawUTF8());
            handAudioTo (*player, *node);
        }
        ZARPO_LOG (LogLevel::Info, "updateSlicerRouting: '%s' plugin has %d slices, buffer=%d samples", node->name.toRawUTF8(),
                   player->getNumSlices(), node->audioBuffer.getNumSamples());
    }

    if (node->getOutputs().empty())
    {
        ZARPO_LOG (LogLevel::Debug, "updateSlicerRouting: '%s' has no outputs  -  muting", node->name.toRawUTF8());
        track->setMute (true);
        return;
    }

    track->setMute (false);
    track->getOutput().setOutputToDefaultDevice (false);

    PluginNode* effect = nullptr;
    for (const auto& output : node->getOutputs())
        if (auto* target = dynamic_cast<PluginNode*> (project.findNodeById (output.targetId)); target != nullptr && target->isEffect)
        {
            effect = target;
            break;
        }

    if (effect != nullptr)
    {
        if (auto* effectTrack = effect->track.get(); project.isLiveTrack (effectTrack))
        {
            master.routeTrackToTrack (track, effectTrack);
            effectTrack->setMute (false);
            ZARPO_LOG (LogLevel::Debug, "Slicer routing: '%s' -> effect '%s'", node->name.toRawUTF8(), effect->name.toRawUTF8());
        }
    }
    else
    {
        master.routeTrackToMaster (track);
    }

    plugins.reconnectMixerChannelPlugins();
    reallocateUnlessReconnecting();
    if (player != nullptr)
        handAudioTo (*player, *node);
}
} // namespace zarpo
