/*
 * Loads plug-ins as nodes and moves MIDI effects between their holding track and the chain of the
 * instrument they play into. Loading goes through a PluginNodeLoader made for each call; hosted
 * instruments and effects that are still initialising are also booked for a later registration of
 * their modulation targets. A move takes the plug-in off its present track, inserts it on the new
 * one, updates the node under the clock lock, and then has the playback context allocated. Note
 * routing reads a node's track under that same lock.
 */
#include "core/project/PluginNodeTracks.h"

#include "composition/PluginNode.h"
#include "core/Logger.h"
#include "core/PluginNodeLoader.h"
#include "core/ZarpoProject.h"
#include "core/project/ProjectModulation.h"

#include "engine/Edit.h"
#include "engine/plugins/ExternalPlugin.h"

#include <algorithm>
#include <functional>
#include <vector>

namespace zarpo
{
PluginNode* PluginNodeTracks::loadInternalPluginAsNode (const juce::String& word)
{
    return PluginNodeLoader (project, alive).loadInternalInstrument (word);
}

PluginNode* PluginNodeTracks::loadInternalEffectAsNode (const juce::String& word)
{
    return PluginNodeLoader (project, alive).loadInternalEffect (word);
}

bool PluginNodeTracks::rebuildBuiltInPlugin (PluginNode& node)
{
    return PluginNodeLoader (project, alive).rebuildBuiltInPlugin (node);
}

// Returns the node it was given, so it can wrap a load call directly; a failed load passes through
// as null. The later registration is given the node's id, not its pointer.
PluginNode* PluginNodeTracks::registerWhenReady (PluginNode* node)
{
    // Adding the node registered the targets of a ready instance already; only one still
    // initialising gets them later.
    if (node != nullptr)
        if (auto* hosted = dynamic_cast<engine::ExternalPlugin*> (node->plugin.get()); hosted != nullptr && hosted->isInitialisingAsync())
            modulation.deferredRegisterPluginTargetsWhenReady (node->id, 40);
    return node;
}

PluginNode* PluginNodeTracks::loadPluginAsNode (const juce::String& pluginName)
{
    return registerWhenReady (PluginNodeLoader (project, alive).loadHosted (pluginName, PluginNodeLoader::HostedKind::Instrument));
}

PluginNode* PluginNodeTracks::loadEffectAsNode (const juce::String& pluginName)
{
    return registerWhenReady (PluginNodeLoader (project, alive).loadHosted (pluginName, PluginNodeLoader::HostedKind::Effect));
}

PluginNode* PluginNodeTracks::loadMidiEffectAsNode (const juce::String& pluginName)
{
    // A MIDI effect's parameters are no modulation targets that need a later registration.
    return PluginNodeLoader (project, alive).loadHosted (pluginName, PluginNodeLoader::HostedKind::MidiEffect);
}

// The first audio track in edit order, whatever it carries; null without an edit or without audio
// tracks.
engine::AudioTrack* PluginNodeTracks::getInstrumentTrack() const
{
    auto* edit = project.getEdit();
    if (edit == nullptr)
        return nullptr;
    const auto tracks = edit->getAudioTracks();
    return tracks.isEmpty() ? nullptr : tracks.getFirst();
}

juce::StringArray PluginNodeTracks::getAvailableInstruments() const
{
    // True asks the loader for instruments, and false, in the method below, for effects.
    return PluginNodeLoader (project, {}).getKnownNames (true);
}

juce::StringArray PluginNodeTracks::getAvailableEffects() const
{
    return PluginNodeLoader (project, {}).getKnownNames (false);
}

//==============================================================================
void PluginNodeTracks::resolvePluginTrack (PluginNode& node)
{
    // Fills in a missing track only; a track already set is kept, even if the plug-in sits
    // elsewhere. When the plug-in has no owner track either, the node's track stays null and
    // callers must check it.
    if (node.track == nullptr && node.plugin != nullptr)
        if (auto* owner = node.plugin->getOwnerTrack())
        {
            const juce::ScopedLock sl (project.getClock().getLock());
            node.track = owner;
        }
}

void PluginNodeTracks::moveMidiEffectChainToInstrumentTrack (PluginNode* midiEffect, PluginNode* instrument)
{
    if (midiEffect == nullptr || instrument == nullptr)
        return;

    // Depth first, the furthest upstream first and the given effect last: A -> B -> instrument
    // sits as A, B, instrument. Each node is visited once, so a loaded loop of effects ends.
    std::vector<PluginNode*> chain;
    // The chain cannot serve as the visited list, because a node joins it only after its feeders.
    // If A and B feed each other, A must be known as visited while B is still being collected, or
    // the recursion would not end.
    std::vector<PluginNode*> visited;
    // A std::function, because the lambda has to call itself by name.
    std::function<void (PluginNode&)> collect = [&] (PluginNode& node)
    {
        visited.push_back (&node);
        for (const auto& c : node.getInputs())
            if (auto* feeder = dynamic_cast<PluginNode*> (project.findNodeById (c.sourceId));
                feeder != nullptr && feeder->isMidiEffect && std::find (visited.begin(), visited.end(), feeder) == visited.end())
                collect (*feeder);
        chain.push_back (&node);
    };
    collect (*midiEffect);

    // Each effect goes in directly ahead of the instrument, so the order of calls is the order in
    // the chain: A gives A, instrument; then B gives A, B, instrument.
    for (auto* node : chain)
        moveMidiEffectToInstrumentTrack (node, instrument);
}

// Does nothing unless there is an edit, the effect has a plug-in and the instrument has a track.
// All of this is checked before the plug-in leaves its old place, so an early return leaves it
// where it was.
void PluginNodeTracks::moveMidiEffectToInstrumentTrack (PluginNode* midiEffect, PluginNode* instrument)
{
    auto* edit = project.getEdit();
    if (midiEffect == nullptr || instrument == nullptr || edit == nullptr || midiEffect->plugin == nullptr)
        return;
    resolvePluginTrack (*instrument);
    auto* target = instrument->track.get();
    if (target == nullptr)
        return;

    const auto plugin = midiEffect->plugin;
    // Must come before the position is looked up. If the effect already sits at 0 and the
    // instrument at 1, removal moves the instrument to 0 and the effect returns to 0; an index of
    // 1 taken earlier would put it behind the instrument.
    plugin->deleteFromParent();

    // An instrument node without a plug-in gets the effect at the front of its track; one whose
    // plug-in is not on that track gets it at the end.
    auto position = 0;
    if (instrument->plugin != nullptr)
    {
        position = target->pluginList.indexOf (instrument->plugin.get());
        if (position < 0)
            position = target->pluginList.size();
    }
    target->pluginList.insertPlugin (plugin, position);
    {
        // Track and host id change under one lock, so code holding the clock lock sees both old or
        // both new.
        const juce::ScopedLock sl (project.getClock().getLock());
        midiEffect->track = target;
        midiEffect->hostInstrumentNodeId = instrument->id;
    }
    edit->getTransport().ensureContextAllocated (true);
    ZARPO_LOG (LogLevel::Info, "Moved MIDI effect '%s' to instrument track '%s'", midiEffect->name.toRawUTF8(),
               target->getName().toRawUTF8());
}

// The reverse move, for an effect that no longer plays into an instrument. The holding track is
// muted, and the host id goes back to null. Setting track equal to holdingTrack matters beyond
// this class: PlaybackGraphRebuild compares the two to tell a parked effect from one inside an
// instrument's chain.
void PluginNodeTracks::moveMidiEffectToHoldingTrack (PluginNode* midiEffect)
{
    auto* edit = project.getEdit();
    if (midiEffect == nullptr || edit == nullptr || midiEffect->plugin == nullptr || midiEffect->holdingTrack == nullptr)
        return;

    const auto plugin = midiEffect->plugin;
    plugin->deleteFromParent();
    midiEffect->holdingTrack->pluginList.insertPlugin (plugin, 0);
    midiEffect->holdingTrack->setMute (true);
    {
        const juce::ScopedLock sl (project.getClock().getLock());
        midiEffect->track = midiEffect->holdingTrack;
        midiEffect->hostInstrumentNodeId = juce::Uuid::null();
    }
    edit->getTransport().ensureContextAllocated (true);
    ZARPO_LOG (LogLevel::Info, "Moved MIDI effect '%s' back to holding track", midiEffect->name.toRawUTF8());
}
} // namespace zarpo
