/*
 * Holds a project together: its nodes, the clock that plays them, the modulation over them and the
 * edit whose tracks and plug-ins some of them use. The clock calls back into tick, which runs the
 * song, the conductor and the modulation in a fixed order. Nodes enter through addNode and leave
 * through removeNode, clear or resetNodes, which change the list under the clock's lock.
 * createDefaultEdit replaces the edit, and first has releaseCurrentEdit take away the pointers
 * that nodes hold into the old one.
 */
#include "core/ZarpoProject.h"
#include "core/project/MixerReach.h"

#include "audio/Metronome.h"
#include "composition/AudioInputNode.h"
#include "composition/Granular.h"
#include "composition/Slicer.h"
#include "composition/Waveform.h"
#include "composition/CompositionNode.h"
#include "composition/Generator.h"
#include "composition/LiveCode.h"
#include "composition/MidiOutputNode.h"
#include "composition/Pattern.h"
#include "composition/PluginNode.h"
#include "composition/Rhythm.h"
#include "composition/Sequencer.h"
#include "composition/transformers/MarkovChain.h"
#include "composition/transformers/ScaleQuantizer.h"
#include "composition/transformers/Transformer.h"
#include "core/Conductor.h"
#include "core/Logger.h"
#include "core/MessageThread.h"
#include "core/MidiCCBindingManager.h"
#include "core/MTSManager.h"
#include "core/ModulationWiring.h"
#include "core/PrerenderClips.h"

#include "engine/DeviceManager.h"
#include "engine/EditPlaybackContext.h"
#include "engine/Engine.h"
#include "engine/plugins/LevelMeterPlugin.h"
#include "engine/plugins/VolumeAndPanPlugin.h"
#include "modulation/AudioSidechainSource.h"
#include "modulation/EnvelopeFollowerSource.h"

#include <algorithm>
#include <optional>

namespace zarpo
{
namespace
{
/** The node's channel, sends and taps leave with the node; anything else keeps the track. */
bool carriesOnlyMixStages (const engine::AudioTrack& track)
{
    return NodeTrackPlugins::carriesOnlyNodeStages (track);
}
} // namespace

//==============================================================================
ZarpoProject::ZarpoProject (engine::Engine& e, PolyrhythmClock::Environment clockEnvironment)
    : audioEngine (e), clock (120.0, std::move (clockEnvironment)), midiCCBindings (std::make_unique<MidiCCBindingManager>())
{
    metronome = std::make_unique<Metronome>();
    metronome->beatsPerBar = std::max (1, clock.getBeatsPerBar());

    // The edit and the global targets are made before the clock gets its callbacks, so no tick can
    // reach a half-built project.
    createDefaultEdit();
    modulation.registerGlobalTargets (transport.getBaseTempo());
    Conductor::prepare();

    clock.onBeatPosition = [this] (double beat) { beatPositionChanged (beat); };
    clock.onTick = [this] (double seconds) { tick (seconds); };
    // The end of the song stops the whole project, so every sounding note is ended.
    clock.onEndBeatReached = [this] { stopInternal(); };

    // A route change made here is written by the next ticks; off this thread (the clock's own
    // changes) the writer is ticking anyway.
    modulationMatrix.setRoutingChangeHandler ([this]
    {
        if (messagethread::isCurrent())
            pluginModulationTimer.wake();
    });
}

void ZarpoProject::setPluginModulationPaused (bool paused)
{
    pluginModulationTimer.setPaused (paused);
}

// Takes the callers away before what they call: OSC, the routing handler that holds this, the
// clock, the timers and the pending update. Playback is freed next, then the nodes go, and the
// edit last, since nodes can hold its tracks and plug-ins.
ZarpoProject::~ZarpoProject()
{
    oscControl.setService (nullptr);
    modulationMatrix.setRoutingChangeHandler (nullptr);
    clock.stop();
    pluginModulationTimer.setPaused (true);
    sceneManager.cancelPendingDeferredWork();
    stopTimer();
    cancelPendingUpdate();

    if (link.getMode() != LinkMode::Off)
        setLinkMode (LinkMode::Off);

    if (edit != nullptr)
    {
        edit->getTransport().stop (false, false, true);
        edit->getTransport().freePlaybackContext();
    }

    clock.removeAllNodes();
    // This reset is the pointer's own: it destroys the nodes one by one in list order, unlike
    // node->reset() elsewhere, which is a call on a node that lives on.
    for (auto& node : nodes)
        node.reset();
    nodes.clear();

    modulationMatrix.clear();
    releaseCurrentEdit (true);
}

//==============================================================================
CompositionNode* ZarpoProject::addNode (std::unique_ptr<CompositionNode> node)
{
    if (node == nullptr)
        return nullptr;

    // Ownership moves into the list below, so the plain pointer is taken first; it is also what
    // the caller gets back, and it stays valid until the node is removed.
    auto* raw = node.get();

    // A copy of a node already in the project becomes a node of its own: a fresh id, and none of
    // the original's callbacks, which would route its notes as if they were the original's.
    if (raw->id.isNull() || findNodeById (raw->id) != nullptr)
    {
        raw->id = juce::Uuid();
        detachNodeCallbacks (*raw);
    }

    // Both pointers are set before the node joins the list, because the clock can walk over it
    // from then on. The lock is the clock's own, and the conductor state is one object that the
    // project's Generators share.
    raw->connectionLock = &clock.getLock();
    if (auto* generator = dynamic_cast<Generator*> (raw))
        generator->conductor = &conductorState;
    {
        const juce::ScopedLock sl (clock.getLock());
        nodes.push_back (std::move (node));
    }

    installHostSinkOnNode (raw);
    oscControl.attachNode (*raw);
    modulation.registerNodeTargets (raw);
    modulation.markNodesChanged();
    return raw;
}

// The node must not be used after this, as the erase near the end destroys it. Before that it is
// taken from its users in turn: modulation, its clock track, its note callbacks, the edit and the
// Sequencers that follow it. A pointer that is not in the list still goes through these steps, but
// nothing is erased.
void ZarpoProject::removeNode (CompositionNode* node)
{
    if (node == nullptr)
        return;

    modulation.markNodesChanged();

    // Followers of a plug-in node's level would keep reading a meter that goes with its track.
    if (dynamic_cast<PluginNode*> (node) != nullptr)
    {
        const auto idText = ModulationWiring::nodeIdText (*node);
        for (auto& source : modulationMatrix.getSourcesUnlocked())
        {
            if (auto* follower = dynamic_cast<EnvelopeFollowerSource*> (source.get()); follower != nullptr && follower->inputNodeId == idText)
                follower->detachFromMeasurer();
            else if (auto* sidechain = dynamic_cast<AudioSidechainSource*> (source.get()); sidechain != nullptr && sidechain->inputNodeId == idText)
                sidechain->detachFromMeasurer();
        }
    }

    {
        const juce::ScopedLock sl (clock.getLock());
        modulation.unregisterNodeTargets (node);
    }
    clock.removeNodeFromTrack (node);

    {
        const juce::ScopedLock sl (clock.getLock());
        detachNodeCallbacks (*node);
    }

    if (edit != nullptr)
    {
        {
            // The tracks and plug-ins of the node kinds that own them go under this one inhibitor,
            // so the playback graph is rebuilt once.
            const engine::TransportControl::ReallocationInhibitor inhibitor (edit->getTransport());
            if (auto* pluginNode = dynamic_cast<PluginNode*> (node))
            {
                engine::Plugin::Ptr plugin;
                engine::AudioTrack::Ptr ownTrack;
                {
                    // The clock thread must never see the node half detached; a held note ends here.
                    const juce::ScopedLock sl (clock.getLock());
                    pluginNode->reset();
                    // The local pointers keep the plug-in and the track alive past the lock, so
                    // the slower work of deleting them from the edit does not hold up the clock.
                    plugin = std::move (pluginNode->plugin);
                    // A MIDI effect with a holding track gives up that one, and the track it plays
                    // on stays. In the other cases the node's track is the one that may go.
                    ownTrack = pluginNode->isMidiEffect && pluginNode->holdingTrack != nullptr ? pluginNode->holdingTrack
                                                                                              : pluginNode->track;
                    pluginNode->track = nullptr;
                    pluginNode->holdingTrack = nullptr;
                }
                if (plugin != nullptr)
                    plugin->deleteFromParent();
                // Asked only after the plug-in has left the track, so that what remains decides.
                // The track must also still be in the current edit, as the pointer alone would
                // keep a removed track alive.
                if (ownTrack != nullptr && isLiveTrack (ownTrack.get()) && carriesOnlyMixStages (*ownTrack))
                    edit->deleteTrack (ownTrack.get());
            }
            else if (auto* audioInput = dynamic_cast<AudioInputNode*> (node))
            {
                // The track goes with its input binding, so the device stops monitoring into the edit.
                removeAudioInputTrack (audioInput);
            }
            else if (auto* waveform = dynamic_cast<Waveform*> (node))
            {
                removeWaveformTracks (*waveform);
            }
            else if (auto* slicer = dynamic_cast<Slicer*> (node))
            {
                removeSlicerTracks (*slicer);
            }
            else if (auto* granular = dynamic_cast<Granular*> (node))
            {
                removeGranularTracks (*granular);
            }
        }
        // This stands outside the inhibitor's scope on purpose: a rebuild asked for while the
        // inhibitor lives would be held back.
        edit->getTransport().ensureContextAllocated (true);
    }

    // The node takes the clock lock itself while it ends its notes.
    if (auto* midiOutputNode = dynamic_cast<MidiOutputNode*> (node))
    {
        midiOutputNode->reset();
        // Closed after the reset, so the device is still open while the held notes are ended.
        midiOutputNode->closeDevice();
    }

    // No Sequencer may keep following the node, nor save its id.
    if (auto* sequencer = dynamic_cast<Sequencer*> (node))
        disconnectSequencer (sequencer);
    // The loop covers Sequencers that target the removed node by id; the lines above cover the
    // node being a Sequencer itself. Both must run while the node still exists, as its id is read
    // here.
    for (auto& other : nodes)
        if (auto* sequencer = dynamic_cast<Sequencer*> (other.get()); sequencer != nullptr && sequencer->targetNodeId == node->id)
            disconnectSequencer (sequencer);

    {
        const juce::ScopedLock sl (clock.getLock());
        const auto found = std::find_if (nodes.begin(), nodes.end(), [node] (const auto& n) { return n.get() == node; });
        if (found != nodes.end())
            nodes.erase (found);
        // Done under the same lock as the erase: whoever takes the lock next finds neither the
        // node nor a cached route that leads to it.
        modulation.markNodesChanged();
        modulation.invalidateRouteCache();
    }
    // Comes last, so the mutes are worked out from a project that no longer has the node.
    mixerreach::updatePluginTrackMutes (*this);
}

CompositionNode* ZarpoProject::findNodeById (const juce::Uuid& nodeId) noexcept
{
    // A null id matches nothing, not even a node whose own id is null. Otherwise the first match
    // in list order is given; addNode renews duplicate ids, so there should be just one.
    if (nodeId.isNull())
        return nullptr;

    for (auto& node : nodes)
        if (node->id == nodeId)
            return node.get();

    return nullptr;
}

const CompositionNode* ZarpoProject::findNodeById (const juce::Uuid& nodeId) const noexcept
{
    // The search changes nothing, so the const form borrows it and hands the result back as const.
    return const_cast<ZarpoProject*> (this)->findNodeById (nodeId);
}

// A counted pointer can keep a track after it was removed, or after its edit was replaced. Such a
// track is not null but must not be deleted or used again, so both its edit and its place in that
// edit are checked.
bool ZarpoProject::isLiveTrack (const engine::AudioTrack* track) const noexcept
{
    return track != nullptr && edit != nullptr && track->getEdit() == edit.get() && track->isInEdit();
}

// onNoteEvent is reached through each node kind, while onLoopComplete sits on the base. A new kind
// with its own onNoteEvent needs a branch here, or its notes would still be routed after it was
// copied or removed. Only the first matching branch runs.
void ZarpoProject::detachNodeCallbacks (CompositionNode& node)
{
    if (auto* pattern = dynamic_cast<Pattern*> (&node))
        pattern->onNoteEvent = nullptr;
    else if (auto* rhythm = dynamic_cast<Rhythm*> (&node))
        rhythm->onNoteEvent = nullptr;
    else if (auto* liveCode = dynamic_cast<LiveCode*> (&node))
        liveCode->onNoteEvent = nullptr;
    else if (auto* transformer = dynamic_cast<Transformer*> (&node))
        transformer->onNoteEvent = nullptr;
    else if (auto* generator = dynamic_cast<Generator*> (&node))
        generator->onNoteEvent = nullptr;

    node.onLoopComplete = nullptr;
}

// Brings the project back to an empty state with a new edit. The nodes go before
// createDefaultEdit, so releasing the old edit finds no node pointers left to take away, and the
// old edit is not saved.
void ZarpoProject::clear()
{
    stopTimer();
    stopInternal();
    clock.reset();

    // Link is off while the edit is exchanged and gets its former mode back once the new edit
    // stands.
    const auto rememberedLinkMode = link.getMode();
    if (rememberedLinkMode != LinkMode::Off)
        setLinkMode (LinkMode::Off);

    for (auto& node : nodes)
    {
        detachNodeCallbacks (*node);
        clock.removeNodeFromTrack (node.get());
    }

    if (edit != nullptr)
    {
        edit->getTransport().stop (false, false, true);
        edit->getTransport().freePlaybackContext();
    }

    {
        const juce::ScopedLock sl (clock.getLock());
        nodes.clear();
    }

    modulation.markNodesChanged();
    modulationMatrix.clear();
    modulation.registerGlobalTargets (transport.getBaseTempo());

    masterKeyEnabled = false;
    masterKeyRoot = 0;
    masterKeyScale = "Major";
    // Set by hand along with the scale name, since only setMasterKey derives one from the other;
    // the two must agree.
    masterKeyIsMinorScale = false;

    projectDetails.clear();
    masterBus.forgetTracks();

    createDefaultEdit();

    if (rememberedLinkMode != LinkMode::Off)
        setLinkMode (rememberedLinkMode);

    ZARPO_LOG (LogLevel::Info, "Project cleared");
}

// Empties the node list but, unlike clear, keeps the edit, the master key and the project details.
// The tracks of Waveform, Slicer and Granular nodes are removed along with them.
void ZarpoProject::resetNodes()
{
    stopInternal();

    // Optional, so that it can be made only when there is an edit, yet last until the function
    // returns. Removing many tracks then does not rebuild the playback graph each time.
    std::optional<engine::TransportControl::ReallocationInhibitor> inhibitor;
    if (edit != nullptr)
    {
        edit->getTransport().freePlaybackContext();
        inhibitor.emplace (edit->getTransport());
    }

    for (auto& node : nodes)
    {
        detachNodeCallbacks (*node);
        if (auto* waveform = dynamic_cast<Waveform*> (node.get()); waveform != nullptr && edit != nullptr)
            removeWaveformTracks (*waveform);
        if (auto* slicer = dynamic_cast<Slicer*> (node.get()); slicer != nullptr && edit != nullptr)
            removeSlicerTracks (*slicer);
        if (auto* granular = dynamic_cast<Granular*> (node.get()); granular != nullptr && edit != nullptr)
            removeGranularTracks (*granular);
        clock.removeNodeFromTrack (node.get());
    }

    {
        const juce::ScopedLock sl (clock.getLock());
        nodes.clear();
    }

    modulation.markNodesChanged();
    modulationMatrix.clear();
    modulation.registerGlobalTargets (transport.getBaseTempo());
}

//==============================================================================
// Real-time: [clock] -------------------------------------------------------
void ZarpoProject::enterTickStage (TickStage stage) noexcept
{
    // Reported ahead of the work it names, so the last stage reported is the one still running or
    // just done.
    if (onTickStage)
        onTickStage (stage);
}

// The order of the stages matters. Song sections and the conductor come first, as they can change
// what the rest works on. Old modulation is cleared and base values are read before automation and
// the matrix run, and only then are the results written to the nodes. Moving the write earlier
// would play the values of the tick before.
void ZarpoProject::tick (double seconds) noexcept
{
    enterTickStage (TickStage::songSections);
    transport.followSongSections();

    enterTickStage (TickStage::conductor);
    Conductor::advance (conductorState, seconds, clock.getCurrentBeat(), clock.getBeatsPerBar(), masterKeyIsMinorScale,
                        projectRng);

    enterTickStage (TickStage::sceneCrossfade);
    sceneManager.processCrossfadeTick (seconds, clock.getMasterTempo(), *this);

    enterTickStage (TickStage::clearNodeModulation);
    for (auto& node : nodes)
        node->clearModulation();

    enterTickStage (TickStage::syncTargetBaseValues);
    modulation.syncModTargetBaseValues();

    enterTickStage (TickStage::syncSourceParameters);
    modulationMatrix.syncSourceParamBaseValues();

    enterTickStage (TickStage::tempoBaseValue);
    // The base tempo goes in here, not the clock's current one, so tempo modulation starts from
    // the same unmodulated value on every tick instead of building on its own result.
    modulation.setTempoBaseValue (transport.getBaseTempo());

    enterTickStage (TickStage::automation);
    modulation.processAutomation();

    enterTickStage (TickStage::modulationMatrix);
    modulationMatrix.setSourceTempo (clock.getMasterTempo());
    modulationMatrix.process (seconds);

    enterTickStage (TickStage::writeModulation);
    modulation.writeModulationToNodes();

    enterTickStage (TickStage::granularParameters);
    modulation.syncGranularParams();

    enterTickStage (TickStage::tempoModulation);
    // With Link on, the tempo is shared with other programs, so modulation leaves it alone.
    if (link.getMode() == LinkMode::Off)
        modulation.applyTempoModulation (transport.getBaseTempo());
}

void ZarpoProject::beatPositionChanged (double beat) noexcept
{
    if (metronome == nullptr)
        return;

    const auto tempo = clock.getMasterTempo();
    metronome->beatPosition = beat;
    // A tempo that is zero, negative or NaN becomes 120, the tempo the clock is made with.
    metronome->tempoBpm = tempo > 0.0 ? tempo : 120.0;
    metronome->playing = true;
}

//==============================================================================
void ZarpoProject::prerenderMidiToClips (double seconds)
{
    ZARPO_LOG (LogLevel::Info, "Pre-rendering MIDI for %.1f seconds", seconds);
    // Live play ends first, so that only the loop below moves the clock forward.
    stopInternal();
    // A model that learns while it plays is put back afterwards, so the next export starts from it too.
    std::vector<std::pair<MarkovChain*, juce::ValueTree>> learned;
    // Taken before restartRandomState, which resets the nodes and could change what they have
    // learned.
    for (auto& node : nodes)
        if (auto* chain = dynamic_cast<MarkovChain*> (node.get()))
            learned.emplace_back (chain, chain->getState());

    // An export is the song the seeds make, however long the project played live before.
    transport.resetPlayback();
    restartRandomState();

    prerendering = true;
    prerenderTime = 0.0;
    prerenderSequences.clear();

    // A length that is not finite would never end the loop below.
    const auto totalMs = seconds * 1000.0;
    if (std::isfinite (totalMs) && totalMs > 0.0)
    {
        // Each step is one millisecond, and prerenderTime holds its start in seconds: step 1500
        // stands for 1.5. Two seconds make 2000 steps, 0 to 1999; a length of 2.5 ms makes three,
        // as the last part still gets a step.
        for (double t = 0.0; t < totalMs; t += 1.0)
        {
            prerenderTime = t / 1000.0;
            clock.advanceManually (1.0);
        }
        // Switched off before the clips are made, as they are built from finished sequences. The
        // second switch below serves a length that skipped the loop.
        prerendering = false;
        PrerenderClips::createClips (edit.get(), prerenderSequences, seconds);
    }
    prerendering = false;

    for (auto& node : nodes)
        node->reset();

    // The learned states go back after the nodes' reset, so that the reset cannot undo them, and
    // under the lock, because the clock reads the same chains.
    const juce::ScopedLock sl (clock.getLock());
    for (auto& [chain, state] : learned)
        chain->setState (state);
}

void ZarpoProject::clearTemporaryMidiClips()
{
    PrerenderClips::clearClips (edit.get(), prerenderSequences);
}

//==============================================================================
void ZarpoProject::createDefaultEdit()
{
    // Does nothing on the first call, from the constructor, when there is no edit yet. Later the
    // old edit goes without being saved.
    releaseCurrentEdit (false);

    engine::Edit::Options options;
    const auto tempFolder = audioEngine.getTemporaryFileManager().getTempDirectory();
    // The folder is copied into the function, which the edit may call long after this method has
    // returned. Without a temporary folder the edit gets an empty file.
    options.editFileRetriever = [tempFolder]
    {
        return tempFolder == juce::File() ? juce::File() : tempFolder.getChildFile ("Untitled.tracktionedit");
    };
    // The new edit has no folder of its own to resolve against, so a relative path gives an empty
    // file instead of one in the working directory.
    options.filePathResolver = [] (const juce::String& path)
    {
        return juce::File::isAbsolutePath (path) ? juce::File (path) : juce::File();
    };

    edit = engine::Edit::createEmpty (audioEngine, std::move (options));
    edit->getTransport().endToEnd.setValue (true);
    // Inputs are switched off before the playback context is allocated, so it starts without them.
    // Link and the listener follow once the edit is ready for use.
    disableWaveInputDevices();
    edit->getTransport().ensureContextAllocated (false);
    link.attachToNewEdit();
    if (onEditReplaced)
        onEditReplaced();
}

// Tells the listener while the edit is still whole, then detaches Link, ends playback, saves if
// asked, and clears the pointers into the edit before destroying it. Skipping a step would leave
// its user with a pointer to something gone.
void ZarpoProject::releaseCurrentEdit (bool saveFirst)
{
    if (edit == nullptr)
        return;
    if (onEditWillBeReleased)
        onEditWillBeReleased();

    link.detachFromEdit();

    edit->getTransport().stop (false, false, true);
    edit->getTransport().freePlaybackContext();

    if (saveFirst)
    {
        const auto file = edit->getFile();
        // An edit without a file, or whose folder is missing, is dropped unsaved; no folder is
        // made for it.
        if (file != juce::File() && file.getParentDirectory().isDirectory())
            edit->saveToFile (file, true);
    }

    // No note on the clock thread may reach a track or plug-in of the edit that is going.
    {
        const juce::ScopedLock sl (clock.getLock());
        for (auto& node : nodes)
            if (auto* pluginNode = dynamic_cast<PluginNode*> (node.get()))
            {
                pluginNode->track = nullptr;
                pluginNode->holdingTrack = nullptr;
                pluginNode->plugin = nullptr;
            }
            else if (auto* slicer = dynamic_cast<Slicer*> (node.get()))
            {
                slicer->player = nullptr;
                slicer->playerTrack = nullptr;
            }
            else if (auto* granular = dynamic_cast<Granular*> (node.get()))
            {
                granular->player = nullptr;
                granular->playerTrack = nullptr;
            }
        modulation.forgetGranularPlugins();
        inputTracks.detachInputNodeTracks();
        // The plug-in cache points into those plug-ins: no one may use it before the clock rebuilds it.
        modulation.invalidateRouteCache();
    }

    // The master bus lets go of its tracks while they still exist, just before the edit is
    // destroyed.
    masterBus.forgetTracks();
    edit.reset();
}

void ZarpoProject::disableWaveInputDevices()
{
    // The devices belong to the engine, not to the edit, so the change reaches beyond this one
    // edit.
    for (auto* device : audioEngine.getDeviceManager().getWaveInputDevices())
        device->setEnabled (false);
}

//==============================================================================
void ZarpoProject::setRandomSeed (std::uint64_t seed)
{
    // The clock draws from these generators; a section start reseeds them already under the lock.
    const juce::ScopedLock sl (clock.getLock());
    projectSeed = seed;
    // Gives the project's own generator a different start from the nodes, which get the plain
    // seed: seed 1 becomes 0xC0FFEF here. restartRandomState must use the same formula, or a
    // restart would not repeat the song.
    projectRng.seed (seed ^ 0xC0FFEEull);
    for (auto& node : nodes)
        node->setRandomSeed (seed);
    modulationMatrix.reseedSources (seed);
}

// Puts the random parts back to where the seeds start, without choosing new ones.
// prerenderMidiToClips relies on this to give the same notes on each export.
void ZarpoProject::restartRandomState()
{
    const juce::ScopedLock sl (clock.getLock());
    projectRng.seed (projectSeed ^ 0xC0FFEEull);
    // Reseeded first: a node's reset may already draw (a Generator makes its first motive).
    for (auto& node : nodes)
    {
        // A mutating Pattern plays its own notes again, not those the last play left behind.
        if (auto* pattern = dynamic_cast<Pattern*> (node.get()))
            pattern->resetToBaseline();
        // Each node is seeded again with its own seed, not the project's, so a node that was given
        // a different one keeps it.
        node->setRandomSeed (node->getRandomSeed());
        node->reset();
    }
    // Sources start again, and those that draw do so from the project's seed.
    modulationMatrix.reset();
    modulationMatrix.reseedSources (projectSeed);
    // Follows the reset and the seeding, so the sources take their place at the very start with a
    // fresh state.
    modulationMatrix.syncToPosition (0.0, clock.getMasterTempo());
}

void ZarpoProject::captureCurrentSeed()
{
    std::random_device device ("default");
    // Draws a new seed rather than reading the present one. The device gives 32 bits, so such
    // seeds lie between 0 and 4294967295, although setRandomSeed takes 64.
    setRandomSeed ((std::uint64_t) (std::uint32_t) device());
}

void ZarpoProject::setMasterKey (int root, const juce::String& scaleName)
{
    masterKeyEnabled = true;
    masterKeyRoot = root;
    masterKeyScale = scaleName;
    // Whatever is not "Major", in upper or lower case, counts as minor, so "Dorian" does too.
    // Worked out once here, so that tick only hands on a flag.
    masterKeyIsMinorScale = ! scaleName.equalsIgnoreCase ("Major");

    // Generators read their states' scales while they step.
    const juce::ScopedLock sl (clock.getLock());
    for (auto& node : nodes)
    {
        // Generators take the root as a MIDI note in the octave from middle C, so root 2 becomes
        // 62.
        if (auto* generator = dynamic_cast<Generator*> (node.get()))
            generator->applyScaleToAllStates (scaleName, root + 60);
        else if (auto* quantizer = dynamic_cast<ScaleQuantizer*> (node.get()))
        {
            quantizer->scaleName = scaleName;
            // The quantizer wants a pitch class from 0 to 11. In C++ the remainder of a negative
            // number is negative, hence the second step: 14 gives 2, and -1 gives 11.
            quantizer->rootNote = ((root % 12) + 12) % 12;
        }
    }
}

//==============================================================================
// What the engine's Link (or the Link Audio connection) and the project's timers report [msg]
void ZarpoProject::linkRequestedStartStopChange (bool shouldPlay)
{
    ZARPO_LOG (LogLevel::Info, "Link start/stop change: %s", shouldPlay ? "play" : "stop");
    if (shouldPlay)
        playInternal();
    else
        stopInternal();
}

void ZarpoProject::linkRequestedTempoChange (double bpm) { transport.followLinkTempo (bpm); }

void ZarpoProject::linkConnectionChanged()
{
    ZARPO_LOG (LogLevel::Info, "Link connection changed: %zu peers", link.getNumPeers());
    link.notifyListeners();
}

// [audio] posts the shifted position to the playback context; never blocks.
void ZarpoProject::linkRequestedPositionChange (double beatDifference)
{
    if (edit == nullptr)
        return;

    if (auto* context = edit->getTransport().getCurrentPlaybackContext())
    {
        // The shift is added in beats, not seconds, so it is right at any tempo. At a steady 120
        // bpm, 3.0 s is beat 6; a difference of 0.5 makes 6.5, posted as 3.25 s.
        const auto beats = edit->tempoSequence.toBeats (context->getPosition()) + beatDifference;
        context->postPosition (edit->tempoSequence.toTime (beats));
    }
}

// Runs later on the message thread, and several requests can end in one call, so the edit is
// checked again and the tempo is read now. Waveforms are synced after the edit has that tempo.
void ZarpoProject::handleAsyncUpdate()
{
    if (edit == nullptr)
        return;

    transport.applyTempoToEdit (transport.getBaseTempo());
    resyncAllWaveforms();
}

void ZarpoProject::timerCallback() { graphRebuild.poll(); }

//==============================================================================
void ZarpoProject::setMTSMode (MTSMode mode) { MTSManager::getInstance().setMode (mode); }
// The tuning lives in one manager for the whole program, not in the project, so a change made
// through one project holds for any other as well.
MTSMode ZarpoProject::getMTSMode() const noexcept { return MTSManager::getInstance().getMode(); }
bool ZarpoProject::hasMTSTuningSource() const noexcept { return MTSManager::getInstance().hasTuningSource(); }
juce::String ZarpoProject::getMTSScaleName() const { return MTSManager::getInstance().getScaleName(); }
bool ZarpoProject::loadMTSTuning (const juce::File& file) { return MTSManager::getInstance().loadSCLFile (file); }
bool ZarpoProject::loadMTSKeyboardMapping (const juce::File& file) { return MTSManager::getInstance().loadKBMFile (file); }
void ZarpoProject::resetMTSTuning() { MTSManager::getInstance().resetTuning(); }
} // namespace zarpo
