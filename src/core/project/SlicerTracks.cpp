/*
 * Gives a Slicer node its track in the edit, with a SlicerPlugin in slot 0 that plays the node's
 * audio, and keeps the node's own references to both in step. wireUpSlicer rebuilds the track from
 * nothing and leaves it muted; updateSlicerRouting later unmutes and routes it by the node's
 * outputs. The node's references change through holdPlayer under the clock lock, and are dropped
 * before the track is deleted.
 */
#include "core/project/SlicerTracks.h"

#include "audio/SlicerPlugin.h"
#include "composition/Slicer.h"
#include "core/Logger.h"
#include "core/ZarpoProject.h"
#include "core/project/NodeTracks.h"

#include "engine/Edit.h"

namespace zarpo
{
namespace
{
void handAudioTo (SlicerPlugin& player, Slicer& node)
{
    // Addresses of the node's own members go over, among them bufferLock, the lock markerCount
    // takes before it reads the markers.
    player.setAudioData (&node.audioBuffer, &node.sliceMarkers, node.audioSampleRate, &node.activeSliceMask, &node.bufferLock);
}

int markerCount (const Slicer& node)
{
    const juce::SpinLock::ScopedLockType sl (node.bufferLock);
    return (int) node.sliceMarkers.size();
}
} // namespace

void SlicerTracks::holdPlayer (Slicer& node, engine::AudioTrack* track)
{
    // These locals sit outside the locked block: the swap puts the old references in them and they
    // are released on return, so a last release never destroys a plug-in or track while the clock
    // is held. A null track leaves both node fields null.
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

void SlicerTracks::removeSlicerTracks (Slicer& node)
{
    holdPlayer (node, nullptr);
    routing.deleteTracks (node);
}

void SlicerTracks::wireUpSlicer (Slicer* node)
{
    if (node == nullptr)
        return;
    // Comes before the edit check, so the clock gets the node even when no track can be made.
    project.getClock().assignNodeToTrack (node, 0);
    auto* edit = project.getEdit();
    if (edit == nullptr)
    {
        ZARPO_LOG (LogLevel::Debug, "wireUpSlicer: no edit");
        return;
    }

    // Earlier tracks go first, so wiring the same node twice does not leave two of them.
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
    routing.reallocateUnlessReconnecting();

    if (player != nullptr)
    {
        handAudioTo (*player, *node);
        ZARPO_LOG (LogLevel::Info, "wireUpSlicer: configured SlicerPlugin on track '%s', %d slices", node->name.toRawUTF8(),
                   markerCount (*node));
    }
    // Also runs when no player was found: the node then holds the track with a null player, which
    // makes updateSlicerRouting try again.
    holdPlayer (*node, track);
    ZARPO_LOG (LogLevel::Debug, "wireUpSlicer: done. Total audio tracks: %d", edit->getAudioTracks().size());
}

void SlicerTracks::updateSlicerRouting (Slicer* node)
{
    auto* edit = project.getEdit();
    if (node == nullptr || edit == nullptr)
        return;
    auto* track = routing.findTrack (*node);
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
        // Filled here even for a node without outputs, since the hand-over at the end is reached
        // only when routeByOutputs answers true.
        if (player->getNumSlices() == 0)
        {
            ZARPO_LOG (LogLevel::Warn, "updateSlicerRouting: SlicerPlugin on '%s' has 0 slices  -  re-setting audio data",
                       node->name.toRawUTF8());
            handAudioTo (*player, *node);
        }
        ZARPO_LOG (LogLevel::Info, "updateSlicerRouting: '%s' plugin has %d slices, buffer=%d samples", node->name.toRawUTF8(),
                   player->getNumSlices(), node->audioBuffer.getNumSamples());
    }

    if (! routing.routeByOutputs (*node, *track, "Slicer"))
        return;
    if (player != nullptr)
        handAudioTo (*player, *node);
}
} // namespace zarpo
