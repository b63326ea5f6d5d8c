/*
 * Gives a granular node an audio track with a player plugin and keeps the two connected. Wiring up
 * removes the node's earlier tracks, builds a new track and player, copies the settings across and
 * then stores references to both in the node. A routing update finds the existing track, renews
 * those references if they are out of date and routes by the node's outputs. The node's references
 * are swapped under the clock's lock, together with clearing the modulation's copies.
 */
#include "core/project/GranularTracks.h"

#include "audio/GranularPlugin.h"
#include "composition/Granular.h"
#include "core/Logger.h"
#include "core/ZarpoProject.h"
#include "core/project/NodeTracks.h"
#include "core/project/ProjectModulation.h"

#include "engine/Edit.h"

namespace zarpo
{
namespace
{
// Passes the addresses of the node's own buffer, lock and grain mask, so the node has to outlive
// any use the player makes of them.
void handAudioTo (GranularPlugin& player, Granular& node)
{
    player.setAudioData (&node.audioBuffer, node.audioSampleRate, &node.bufferLock);
    player.setSoundingGrainTarget (&node.activeGrainMask);
}

int sampleCount (const Granular& node)
{
    // The size is read under the same lock that the player receives with the buffer.
    const juce::SpinLock::ScopedLockType sl (node.bufferLock);
    return node.audioBuffer.getNumSamples();
}
} // namespace

void GranularTracks::copyNodeSettings (Granular& node, GranularPlugin& player)
{
    handAudioTo (player, node);
    // A changed mode makes the player drop the grains it has running.
    const auto mode = node.granularMode.load (std::memory_order_relaxed);
    // exchange() stores the new mode and returns the old one in a single step, so a reset is
    // requested only when the mode differs.
    if (player.granularMode.exchange (mode) != mode)
        player.resetRequested = true;
    player.envelopeType = node.envelopeType.load (std::memory_order_relaxed);

    // The player's current value is passed as the fallback, so a parameter the node lacks leaves
    // that setting as it was.
    const auto effective = [&node] (const char* paramId, float fallback)
    {
        const auto* param = node.findParam (paramId);
        return param != nullptr ? param->getEffectiveValue() : fallback;
    };
    player.position = effective ("position", player.position);
    player.grainSize = effective ("grainSize", player.grainSize);
    player.density = effective ("density", player.density);
    player.scatter = effective ("scatter", player.scatter);
    player.pitch = effective ("pitch", player.pitch);
    player.panSpread = effective ("panSpread", player.panSpread);
    player.reverseProb = effective ("reverseProb", player.reverseProb);
    player.gain = effective ("gain", player.gain);
}

// Points the node at the track and its player, or at nothing when the track is null.
void GranularTracks::holdPlayer (Granular& node, engine::AudioTrack* track)
{
    engine::Plugin::Ptr player;
    engine::AudioTrack::Ptr playerTrack (track);
    if (track != nullptr)
        player = track->pluginList.findFirstOfType<GranularPlugin>().get();
    {
        // After the swap the locals hold the old references. They were declared outside this
        // block, so they are released after the lock, and a player whose last reference goes is
        // not destroyed while the clock waits.
        const juce::ScopedLock sl (project.getClock().getLock());
        std::swap (node.player, player);
        std::swap (node.playerTrack, playerTrack);
        // The per-tick copy may point at the player that is going.
        modulation.forgetGranularPlugins();
    }
}

void GranularTracks::removeGranularTracks (Granular& node)
{
    modulation.markGranularCacheDirty();
    // The node lets go of its player and track before the tracks are deleted, so it is not left
    // holding removed ones.
    holdPlayer (node, nullptr);
    routing.deleteTracks (node);
}

void GranularTracks::wireUpGranular (Granular* node)
{
    if (node == nullptr)
        return;
    // Done before the edit is looked up, so the node has its clock assignment even when no edit is
    // open.
    project.getClock().assignNodeToTrack (node, 0);
    modulation.markGranularCacheDirty();
    auto* edit = project.getEdit();
    if (edit == nullptr)
    {
        ZARPO_LOG (LogLevel::Debug, "wireUpGranular: no edit");
        return;
    }

    // Clearing first means that wiring the same node again replaces its track instead of adding
    // another.
    removeGranularTracks (*node);
    auto* track = tracks.appendTrack (*node, node->name);
    if (track == nullptr)
    {
        ZARPO_LOG (LogLevel::Debug, "wireUpGranular: failed to create track");
        return;
    }

    juce::ValueTree state ("PLUGIN");
    state.setProperty ("type", GranularPlugin::xmlTypeName, nullptr);
    engine::Plugin::Ptr made (new GranularPlugin ({ *edit, state, true }));
    track->pluginList.insertPlugin (made, 0);

    // The track starts muted and this function leaves it so; routing by outputs belongs to
    // updateGranularRouting.
    track->setMute (true);
    routing.reallocateUnlessReconnecting();

    // Looking the player up in the list again confirms that the insertion took; otherwise the
    // settings are skipped.
    if (auto player = track->pluginList.findFirstOfType<GranularPlugin>())
    {
        copyNodeSettings (*node, *player);
        ZARPO_LOG (LogLevel::Info, "wireUpGranular: configured GranularPlugin on track '%s', buffer=%d samples",
                   node->name.toRawUTF8(), sampleCount (*node));
    }
    modulation.reserveGranularCache();
    // Comes after the settings are copied, so code that reads the node's player under the clock's
    // lock finds it configured.
    holdPlayer (*node, track);
    ZARPO_LOG (LogLevel::Debug, "wireUpGranular: done. Total audio tracks: %d", edit->getAudioTracks().size());
}

void GranularTracks::updateGranularRouting (Granular* node)
{
    modulation.markGranularCacheDirty();
    auto* edit = project.getEdit();
    if (node == nullptr || edit == nullptr)
        return;
    auto* track = routing.findTrack (*node);
    if (track == nullptr)
    {
        ZARPO_LOG (LogLevel::Warn, "updateGranularRouting: no track found for '%s'", node->name.toRawUTF8());
        return;
    }
    // Skips the swap and its lock when the node already refers to this track and has a player.
    if (node->playerTrack.get() != track || node->player == nullptr)
        holdPlayer (*node, track);

    auto player = track->pluginList.findFirstOfType<GranularPlugin>();
    // Done ahead of routing so that the player has its audio even when routeByOutputs() returns
    // false and the function ends early.
    if (player != nullptr)
        handAudioTo (*player, *node);

    if (! routing.routeByOutputs (*node, *track, "Granular"))
        return;
    if (player != nullptr)
        handAudioTo (*player, *node);
}
} // namespace zarpo
