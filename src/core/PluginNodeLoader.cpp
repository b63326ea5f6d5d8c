/*
 * Turns a built-in plugin's word or a hosted plugin's name into a plugin on a new audio track of
 * its own, represented in the project by a PluginNode. createBuiltIn does the lookup, track and
 * plugin for the two built-in loaders and for rebuildBuiltInPlugin, which binds the result to an
 * existing node; loadHosted does the like for entries of the engine's known plugin list. A failure
 * returns null or false, and a track added for a plugin that could not be created is deleted
 * again. New nodes are handed to the project first and tied to track, clock and routing
 * afterwards.
 */
#include "core/PluginNodeLoader.h"

#include "audio/InternalPluginHelpers.h"
#include "audio/MeliskPlugin.h"
#include "audio/MeliskPresets.h"
#include "audio/TulloxPlugin.h"
#include "audio/TulloxPresets.h"
#include "audio/ZelzelPlugin.h"
#include "audio/ZelzelPresets.h"
#include "composition/PluginNode.h"
#include "core/Logger.h"
#include "core/ZarpoProject.h"

#include "engine/DeviceManager.h"
#include "engine/Edit.h"
#include "engine/Engine.h"
#include "engine/plugins/ExternalPlugin.h"
#include "engine/plugins/FourOscPlugin.h"
#include "engine/plugins/LevelMeterPlugin.h"
#include "engine/plugins/SamplerPlugin.h"
#include "engine/plugins/VolumeAndPanPlugin.h"

#include <optional>

namespace zarpo
{
// projectAlive is only a weak reference: openWindowAfterDelay uses it to find out whether the
// project still exists when its timer fires.
PluginNodeLoader::PluginNodeLoader (ZarpoProject& projectToUse, std::weak_ptr<bool> projectAliveFlag)
    : project (projectToUse), projectAlive (std::move (projectAliveFlag))
{
}

namespace
{
// One built-in plugin: the word that selects it, the type name the engine creates it by, and the
// name given to its track and node. Nodes keep the word in internalType, so after a word is
// renamed here rebuildBuiltInPlugin can no longer match nodes that carry the old one.
struct InternalKind
{
    const char* word;
    const char* engineType;
    const char* displayName;
};

constexpr InternalKind internalInstruments[] = {
    { "pravino", "4osc", "Pravino" },
    { "kavrik", "sampler", "Kavrik" },
    { "zelzel", "zarpo_zelzel", "Zelzel" },
    { "melisk", "zarpo_melisk", "Melisk" },
    { "tullox", "zarpo_tullox", "Tullox" },
};

// No word may appear in both tables: rebuildBuiltInPlugin decides from the table a word is found
// in whether to build an effect.
constexpr InternalKind internalEffects[] = {
    { "reverb", "reverb", "Reverb" },
    { "delay", "delay", "Delay" },
    { "eq", "4bandEq", "EQ" },
    { "compressor", "compressor", "Compressor" },
    { "chorus", "chorus", "Chorus" },
    { "phaser", "phaser", "Phaser" },
    { "filter", "lowpass", "Multimode Filter" },
};

// Matches the whole word, case included, and takes the table by reference so that its length comes
// from the type. The result points into the static table and stays valid; null means the word is
// unknown.
template <size_t N>
const InternalKind* findKind (const InternalKind (&table)[N], const juce::String& word)
{
    for (const auto& kind : table)
        if (word == kind.word)
            return &kind;
    return nullptr;
}

// Gives the place of the first volume or meter plugin, so an effect inserted there is processed
// before both: for a list of synth, volume, meter it returns 1. With neither present it returns
// the list size, which appends.
int indexAheadOfMixStages (const engine::PluginList& list)
{
    for (int i = 0; i < list.size(); ++i)
        if (dynamic_cast<engine::VolumeAndPanPlugin*> (list[i]) != nullptr || dynamic_cast<engine::LevelMeterPlugin*> (list[i]) != nullptr)
            return i;
    return list.size();
}

// Returns a copy of the first known plugin with exactly this name that fits the kind. The name
// alone is not enough, since an instrument and an effect may share one. A plugin with 0 inputs and
// 0 outputs that is no instrument fits Effect as well as MidiEffect; one with 2 and 2 fits only
// Effect.
std::optional<juce::PluginDescription> findDescription (engine::Engine& e, const juce::String& pluginName, PluginNodeLoader::HostedKind kind)
{
    using HostedKind = PluginNodeLoader::HostedKind;
    for (const auto& description : e.getPluginManager().knownPluginList.getTypes())
    {
        if (description.name != pluginName)
            continue;
        const bool fits = kind == HostedKind::Instrument ? description.isInstrument
                        : kind == HostedKind::Effect     ? ! description.isInstrument
                                                         : (! description.isInstrument && description.numInputChannels == 0
                                                            && description.numOutputChannels == 0);
        if (fits)
            return description;
    }
    return std::nullopt;
}

// Both the class and the word must match before defaults are applied; a plugin that fits no pair
// is left as created.
void configureInstrumentDefaults (engine::Plugin& plugin, const juce::String& word)
{
    if (auto* fourOsc = dynamic_cast<engine::FourOscPlugin*> (&plugin); fourOsc != nullptr && word == "pravino")
        configurePravinoDefaults (*fourOsc);
    else if (auto* sampler = dynamic_cast<engine::SamplerPlugin*> (&plugin); sampler != nullptr && word == "kavrik")
        configureKavrikDefaults (*sampler);
    else if (auto* drums = dynamic_cast<TulloxPlugin*> (&plugin); drums != nullptr && word == "tullox")
        configureTulloxDefaults (*drums);
    else if (auto* zelzel = dynamic_cast<ZelzelPlugin*> (&plugin); zelzel != nullptr && word == "zelzel")
        configureZelzelDefaults (*zelzel);
    else if (auto* melisk = dynamic_cast<MeliskPlugin*> (&plugin); melisk != nullptr && word == "melisk")
        configureMeliskDefaults (*melisk);
}
} // namespace

// The project must have an edit, which the callers check first. The edit is asked for one track
// more than it has and the last one is taken: with 3 tracks it asks for 4, and if there are still
// only 3 the result is null.
engine::AudioTrack* PluginNodeLoader::addTrack (const juce::String& trackName)
{
    auto& edit = *project.getEdit();
    const auto count = edit.getNumAudioTracks();
    edit.ensureNumberOfAudioTracks (count + 1);
    const auto tracks = edit.getAudioTracks();
    if (tracks.size() <= count)
        return nullptr;
    auto* track = tracks.getLast();
    track->setName (trackName);
    return track;
}

// Returns the plugin already inserted in its new track, with track set to that track; on failure
// both are null. The caller still has to make or bind a node and do the routing.
engine::Plugin::Ptr PluginNodeLoader::createBuiltIn (const juce::String& word, bool effect, engine::AudioTrack*& track)
{
    track = nullptr;
    if (project.getEdit() == nullptr)
    {
        ZARPO_LOG (LogLevel::Error, "No edit available");
        return {};
    }
    auto& edit = *project.getEdit();
    // Looked up before the track is added, so an unknown word leaves the edit unchanged.
    const auto* kind = effect ? findKind (internalEffects, word) : findKind (internalInstruments, word);
    if (kind == nullptr)
    {
        ZARPO_LOG (LogLevel::Error, effect ? "Unknown internal effect type: %s" : "Unknown internal plugin type: %s", word.toRawUTF8());
        return {};
    }
    ZARPO_LOG (LogLevel::Info, effect ? "Loading internal effect: %s (%s)" : "Loading internal plugin: %s (%s)", kind->displayName,
               kind->engineType);

    auto* newTrack = addTrack (kind->displayName);
    if (newTrack == nullptr)
    {
        ZARPO_LOG (LogLevel::Error, effect ? "Failed to create track for internal effect" : "Failed to create track for internal plugin");
        return {};
    }
    auto plugin = edit.getPluginCache().createNewPlugin (kind->engineType, {});
    if (plugin == nullptr)
    {
        ZARPO_LOG (LogLevel::Error, effect ? "Failed to create internal effect: %s" : "Failed to create internal plugin: %s",
                   kind->displayName);
        edit.deleteTrack (newTrack);
        return {};
    }
    if (effect)
    {
        newTrack->pluginList.insertPlugin (plugin, indexAheadOfMixStages (newTrack->pluginList));
        configureInternalEffectDefaults (plugin, word);
    }
    else
    {
        newTrack->pluginList.insertPlugin (plugin, 0);
        configureInstrumentDefaults (*plugin, word);
    }
    track = newTrack;
    return plugin;
}

// The master track is not routed to itself, which would form a loop; without a master the output
// stays as it was and only the mute applies.
void PluginNodeLoader::routeNewEffectTrack (engine::AudioTrack& track)
{
    track.setMute (true);
    if (auto* master = project.getMasterTrack(); master != nullptr && master != &track)
        track.getOutput().setOutputToTrack (master);
}

PluginNode* PluginNodeLoader::loadInternalInstrument (const juce::String& word)
{
    engine::AudioTrack* track = nullptr;
    auto plugin = createBuiltIn (word, false, track);
    if (plugin == nullptr)
        return nullptr;
    const auto displayName = track->getName();

    auto node = std::make_unique<PluginNode>();
    node->internalType = word;
    node->setPlugin (plugin);
    node->track = track;
    node->name = displayName;
    node->posX = 500.0f;
    node->posY = 150.0f;

    // The node is moved into the project here, so the steps below work through the raw pointer,
    // which the caller also gets but does not own.
    auto* raw = static_cast<PluginNode*> (project.addNode (std::move (node)));
    track->setNodeId (raw->id.toString());
    project.getClock().assignNodeToTrack (raw, 0);
    project.getEdit()->getTransport().ensureContextAllocated (true);
    ZARPO_LOG (LogLevel::Info, "Internal plugin loaded as node: %s", displayName.toRawUTF8());
    return raw;
}

// Follows the steps of loadInternalInstrument, but marks the node as an effect, mutes and routes
// its track, and asks the project for a new playback graph instead of allocating the transport's
// context.
PluginNode* PluginNodeLoader::loadInternalEffect (const juce::String& word)
{
    engine::AudioTrack* track = nullptr;
    auto plugin = createBuiltIn (word, true, track);
    if (plugin == nullptr)
        return nullptr;
    const auto displayName = track->getName();

    auto node = std::make_unique<PluginNode>();
    node->internalType = word;
    node->setPlugin (plugin);
    node->track = track;
    node->name = displayName;
    node->isEffect = true;
    node->posX = 650.0f;
    node->posY = 150.0f;

    auto* raw = static_cast<PluginNode*> (project.addNode (std::move (node)));
    track->setNodeId (raw->id.toString());
    project.getClock().assignNodeToTrack (raw, 0);
    routeNewEffectTrack (*track);
    project.rebuildPlaybackGraphWhenReady();
    ZARPO_LOG (LogLevel::Info, "Internal effect loaded as node: %s on track '%s'", displayName.toRawUTF8(), track->getName().toRawUTF8());
    return raw;
}

// Gives a node that has a built-in word but no plugin a new plugin and track. The node itself
// stays in place, so it is not added to the project again. False means there was nothing to
// rebuild or that creation failed.
bool PluginNodeLoader::rebuildBuiltInPlugin (PluginNode& node)
{
    if (node.internalType.isEmpty() || node.plugin != nullptr)
        return false;
    // The word says which table it is from; the effect flag only settles a word in neither.
    const bool effect = findKind (internalEffects, node.internalType) != nullptr
                     || (findKind (internalInstruments, node.internalType) == nullptr && node.isEffect);
    engine::AudioTrack* track = nullptr;
    // Done before the lock is taken, so the clock is held up only for the two assignments below. A
    // word in neither table fails here, so for such a word the effect flag only picks the wording
    // of the error.
    auto plugin = createBuiltIn (node.internalType, effect, track);
    if (plugin == nullptr)
        return false;

    {
        // The clock may be playing: a note must never see the node half bound.
        const juce::ScopedLock sl (project.getClock().getLock());
        node.setPlugin (plugin);
        node.track = track;
    }
    track->setNodeId (node.id.toString());
    if (node.isEffect)
        routeNewEffectTrack (*track);
    ZARPO_LOG (LogLevel::Info, "Rebuilt internal plugin for node '%s' from its saved settings", node.name.toRawUTF8());
    return true;
}

PluginNode* PluginNodeLoader::loadHosted (const juce::String& pluginName, HostedKind kind)
{
    if (project.getEdit() == nullptr)
    {
        ZARPO_LOG (LogLevel::Error, "No edit available");
        return nullptr;
    }
    auto& edit = *project.getEdit();

    const auto description = findDescription (project.getEngine(), pluginName, kind);
    if (! description.has_value())
    {
        ZARPO_LOG (LogLevel::Error, kind == HostedKind::Instrument ? "Plugin not found: %s"
                                    : kind == HostedKind::Effect   ? "Effect not found: %s"
                                                                   : "MIDI effect not found: %s",
                   pluginName.toRawUTF8());
        return nullptr;
    }

    // The suffix marks only the track; the node further down keeps the plain plugin name.
    const auto trackName = kind == HostedKind::MidiEffect ? pluginName + " [MIDI FX]" : pluginName;
    auto* track = addTrack (trackName);
    if (track == nullptr)
    {
        ZARPO_LOG (LogLevel::Error, kind == HostedKind::Instrument ? "Failed to create track for plugin"
                                    : kind == HostedKind::Effect   ? "Failed to create track for effect"
                                                                   : "Failed to create holding track for MIDI effect");
        return nullptr;
    }
    if (kind == HostedKind::Instrument)
        ZARPO_LOG (LogLevel::Info, "  DeviceManager: sampleRate=%.0f, blockSize=%d",
                   project.getEngine().getDeviceManager().getSampleRate(), project.getEngine().getDeviceManager().getBlockSize());
    else if (kind == HostedKind::Effect)
        ZARPO_LOG (LogLevel::Info, "Loading effect: %s onto track: %s", pluginName.toRawUTF8(), trackName.toRawUTF8());

    auto plugin = edit.getPluginCache().createNewPlugin (engine::ExternalPlugin::xmlTypeName, *description);
    if (plugin == nullptr)
    {
        ZARPO_LOG (LogLevel::Error, kind == HostedKind::Instrument ? "Failed to create plugin: %s"
                                    : kind == HostedKind::Effect   ? "Failed to create effect: %s"
                                                                   : "Failed to create MIDI effect: %s",
                   pluginName.toRawUTF8());
        edit.deleteTrack (track);
        return nullptr;
    }

    track->pluginList.insertPlugin (plugin, kind == HostedKind::Effect ? indexAheadOfMixStages (track->pluginList) : 0);
    plugin->setEnabled (true);

    auto node = std::make_unique<PluginNode>();
    node->setPlugin (plugin);
    node->track = track;
    node->name = pluginName;
    node->isEffect = kind == HostedKind::Effect;
    node->isMidiEffect = kind == HostedKind::MidiEffect;
    if (node->isMidiEffect)
        node->holdingTrack = track;
    node->posX = kind == HostedKind::Effect ? 650.0f : 500.0f;
    node->posY = 150.0f;

    auto* raw = static_cast<PluginNode*> (project.addNode (std::move (node)));
    track->setNodeId (raw->id.toString());
    project.getClock().assignNodeToTrack (raw, 0);

    // An instrument is sent to the master and made audible. The other kinds start muted, and of
    // these only an effect is sent to the master.
    if (kind == HostedKind::Instrument)
    {
        project.routeTrackToMaster (track);
        track->setMute (false);
    }
    else
    {
        track->setMute (true);
        if (auto* master = project.getMasterTrack(); kind == HostedKind::Effect && master != nullptr && master != track)
            track->getOutput().setOutputToTrack (master);
    }
    project.rebuildPlaybackGraphWhenReady();

    auto yesNo = [] (bool b) { return b ? "yes" : "no"; };
    const auto format = description->pluginFormatName;
    // MIDI effects and CLAP plugins, however the format name is capitalised, do not get their
    // window opened here.
    if (kind != HostedKind::MidiEffect && ! format.equalsIgnoreCase ("CLAP"))
        openWindowAfterDelay (plugin);

    if (kind == HostedKind::Instrument)
    {
        ZARPO_LOG (LogLevel::Info, "Plugin loaded as node: %s (format=%s)", pluginName.toRawUTF8(), format.toRawUTF8());
        ZARPO_LOG (LogLevel::Info, "  Track: '%s', muted=%s, processing=%s, output='%s'", track->getName().toRawUTF8(),
                   yesNo (track->isMuted()), yesNo (track->isProcessing()), track->getOutput().getOutputDeviceID().toRawUTF8());
        if (auto* external = dynamic_cast<engine::ExternalPlugin*> (plugin.get()))
            ZARPO_LOG (LogLevel::Info, "  ExternalPlugin: isSynth=%s, enabled=%s, hasInstance=%s, asyncInit=%s, desc.isInstrument=%s",
                       yesNo (external->isSynth()), yesNo (external->isEnabled()), yesNo (external->getAudioPluginInstance() != nullptr),
                       yesNo (external->isInitialisingAsync()), yesNo (external->getPluginDescription().isInstrument));
    }
    else if (kind == HostedKind::Effect)
    {
        ZARPO_LOG (LogLevel::Info, "Effect loaded as standalone node: %s on track '%s' (format=%s)", pluginName.toRawUTF8(),
                   track->getName().toRawUTF8(), format.toRawUTF8());
    }
    else
    {
        ZARPO_LOG (LogLevel::Info, "MIDI effect loaded as node: %s", pluginName.toRawUTF8());
    }
    return raw;
}

// Opens the window half a second later without using this loader, which may be gone by then. The
// captured plugin pointer is counted and keeps the plugin alive. The project flag is tested first,
// so the plugin is not asked for its track once the project is gone; a plugin that has left its
// track by then is skipped too.
void PluginNodeLoader::openWindowAfterDelay (engine::Plugin::Ptr plugin)
{
    auto alive = projectAlive;
    juce::Timer::callAfterDelay (500, [plugin, alive]
    {
        if (alive.expired() || plugin->getOwnerTrack() == nullptr
            || dynamic_cast<engine::ExternalPlugin*> (plugin.get()) == nullptr)
            return;
        plugin->showWindowExplicitly();
    });
}

// With instruments false this lists every plugin that is not an instrument, MIDI effects included.
// A name known in several formats appears once for each, and the sort ignores case.
juce::StringArray PluginNodeLoader::getKnownNames (bool instruments) const
{
    juce::StringArray names;
    for (const auto& d : project.getEngine().getPluginManager().knownPluginList.getTypes())
        if (d.isInstrument == instruments)
            names.add (d.name);
    names.sort (true);
    return names;
}
} // namespace zarpo
