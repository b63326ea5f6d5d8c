#pragma once

#include "composition/SongArrangement.h"
#include "composition/SongProjectView.h"
#include "core/ConductorState.h"
#include "core/ModulationWiring.h"
#include "core/PolyrhythmClock.h"
#include "core/ProjectSerialiser.h"
#include "core/SceneManager.h"
#include "core/project/GraphWiring.h"
#include "core/project/InputTracks.h"
#include "core/project/LinkSync.h"
#include "core/project/LoadReconnection.h"
#include "core/project/MasterBus.h"
#include "core/project/NodeTrackPlugins.h"
#include "core/project/NoteRouting.h"
#include "core/project/PlaybackGraphRebuild.h"
#include "core/project/PluginModulationTimer.h"
#include "core/project/PluginNodeTracks.h"
#include "core/project/ProjectOscControl.h"
#include "core/project/ProjectMidiOutput.h"
#include "core/project/ProjectModulation.h"
#include "core/project/ProjectTransport.h"
#include "core/project/NodeTracks.h"
#include "core/project/ScribbleTap.h"
#include "core/project/GranularTracks.h"
#include "core/project/SlicerTracks.h"
#include "core/project/WaveformTracks.h"
#include "modulation/ModulationMatrix.h"

#include "engine/AbletonLink.h"
#include "engine/Edit.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <map>
#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <vector>

namespace zarpo
{
class CompositionNode;
class Generator;
class HostMidiCollector;
class AudioInputNode;
class LinkAudioInputNode;
class Metronome;
class MidiCCBindingManager;
class MixerChannelPlugin;
class RecordingCapturePlugin;
class ScribblePlugin;
class Pattern;
class PluginNode;
class Rhythm;
class Sequencer;
class Transformer;
class Granular;
class Slicer;
class Waveform;
enum class MTSMode;
struct NoteEvent;

/** The project: sole owner of every node and of the engine edit that realises the graph, of the
    modulation matrix, the scenes, the song arrangement, the playback clock and the metronome.

    Everything here runs on the message thread unless tagged: the per-step tick, the beat-position
    callback and note routing run on the clock thread under the clock lock, which is also the lock
    of the graph handed to every node. The work of each aspect lives in its own class (in
    core/project); the shared state (the edit, the nodes, the clock and its lock) stays here and
    the aspects reach it through the project.
*/
class ZarpoProject : public SongProjectView,
                     private juce::Timer,
                     private juce::AsyncUpdater,
                     private engine::AbletonLink::Listener
{
public:
    using LinkMode = LinkSync::Mode;
    /** Told after the Link peer count or the Link mode changes. [msg] */
    using LinkListener = LinkSync::Listener;

    /** The stages of the per-step tick, in the order they run. */
    enum class TickStage
    {
        songSections,
        conductor,
        sceneCrossfade,
        clearNodeModulation,
        syncTargetBaseValues,
        syncSourceParameters,
        tempoBaseValue,
        automation,
        modulationMatrix,
        writeModulation,
        granularParameters,
        tempoModulation
    };

    /** The clock runs on the system's timer unless tests hand it an environment of their own. */
    explicit ZarpoProject (engine::Engine& audioEngine, PolyrhythmClock::Environment clockEnvironment = {});
    ~ZarpoProject() override;

    //==============================================================================
    /** Takes ownership, hands the node the clock lock and registers its parameters as targets.
        Does not wire its notes, tracks or clock track. */
    CompositionNode* addNode (std::unique_ptr<CompositionNode> node) override;
    /** Detaches and deletes the node (the pointer is invalid afterwards); null does nothing. The
        caller removes other nodes' connections to it first. */
    void removeNode (CompositionNode* node);
    CompositionNode* findNodeById (const juce::Uuid& nodeId) noexcept override;
    const CompositionNode* findNodeById (const juce::Uuid& nodeId) const noexcept;
    const std::vector<std::unique_ptr<CompositionNode>>& getNodes() const noexcept override { return nodes; }

    /** Empties the project for a new or loaded one: no nodes, a fresh edit, same Link mode. */
    void clear();
    /** Deletes every node, keeping the edit (before an undo or redo snapshot is rebuilt). */
    void resetNodes();

    /** Puts the node on the clock's "Master" track and routes its notes. Null does nothing. */
    void wireUpPattern (Pattern* pattern) { wiring.wireUpPattern (pattern); }
    void wireUpRhythm (Rhythm* rhythm) { wiring.wireUpRhythm (rhythm); }
    /** Also points the Generator at the project's conductor. */
    void wireUpGenerator (Generator* generator) { wiring.wireUpGenerator (generator); }

    /** Delivers one event from source to every node it feeds. A loop brought in by a damaged
        file ends after 32 nested or 4,096 hand-overs, with one Warn. Allocates nothing.
        [clock, msg, midi] under the clock lock */
    void routeNoteToConnectedNodes (CompositionNode* source, const NoteEvent& event) noexcept
    {
        noteRouting.routeNoteToConnectedNodes (source, event);
    }

    //==============================================================================
    // Graph wiring [msg]
    /** Records the connection in both nodes and wires it. Refuses (false, nothing recorded) null
        or equal nodes and a MIDI or control connection that would close a loop of notes. */
    bool connectNodes (CompositionNode* source, CompositionNode* target, int sourcePort = 0, int targetPort = 0)
    {
        return wiring.connectNodes (source, target, sourcePort, targetPort);
    }
    /** Whether notes could already travel from target back to source along note connections. */
    bool wouldCloseNoteCycle (const CompositionNode* source, const CompositionNode* target) const
    {
        return wiring.wouldCloseNoteCycle (source, target);
    }

    /** The engine side of a connection already recorded in both nodes. Null does nothing. */
    void wireConnection (CompositionNode* source, CompositionNode* target) override { wiring.wireConnection (source, target); }
    /** Removes the records between the two nodes (every port) and undoes the engine side. */
    void disconnectNodes (CompositionNode* source, CompositionNode* target) { wiring.disconnectNodes (source, target); }
    /** Disconnects every connection of the node, sends its former instruments to the master. */
    void detachPluginNodeConnections (PluginNode* node) { wiring.detachPluginNodeConnections (node); }

    /** Puts a source on the clock and routes its notes, or links a sequencer. Not null. */
    void wireUpNodeForPlayback (CompositionNode* node) { wiring.wireUpNodeForPlayback (node); }
    void wireUpTransformer (Transformer* transformer) { wiring.wireUpTransformer (transformer); }
    void connectSequencerToTarget (Sequencer* sequencer, CompositionNode* target) { wiring.connectSequencerToTarget (sequencer, target); }
    void wireUpSequencer (Sequencer* sequencer) { wiring.wireUpSequencer (sequencer); }
    void disconnectSequencer (Sequencer* sequencer) { wiring.disconnectSequencer (sequencer); }
    /** Grows the Mixer from 8 to 16 channels; its bus-return connections move from ports 8 and 9
        to 16 and 17 first, on both ends. */
    void growMixerChannels (MixerNode* mixer) { wiring.growMixerChannels (mixer); }

    //==============================================================================
    // Track routing [msg]
    void routeTrackToTrack (engine::AudioTrack* from, engine::AudioTrack* to) { masterBus.routeTrackToTrack (from, to); }
    /** To "~Master", or to the default device when there is none or the track is the master. */
    void routeTrackToMaster (engine::AudioTrack* track) override { masterBus.routeTrackToMaster (track); }
    /** Finds or creates "~Master" with its mastering chain and then the two bus returns. */
    void ensureMasterTrack() { masterBus.ensureMasterTrack(); }
    void ensureBusReturnTracks() { masterBus.ensureBusReturnTracks(); }
    engine::AudioTrack* getMasterTrack() const noexcept { return masterBus.getMasterTrack(); }
    /** Index 0 or 1 while the track is still in the edit; null otherwise. */
    engine::AudioTrack* getBusReturnTrack (int index) const noexcept { return masterBus.getBusReturnTrack (index); }
    /** The mastering-chain plug-in on the master track, or null. */
    engine::Plugin* getMasteringPlugin() const { return masterBus.getMasteringPlugin(); }
    /** Checks the plug-in tracks and rebuilds the playback graph, waiting (100 ms polls, at most
        80) for a hosted plug-in that still loads or an audio device without a rate. */
    void rebuildPlaybackGraphWhenReady() { graphRebuild.rebuildWhenReady(); }
    bool isPollingForGraphRebuild() const noexcept { return isTimerRunning(); }
    /** Stops or restarts the 60 Hz application of modulation to hosted plug-in parameters, which
        must not touch the edit while an export renders it. [msg] */
    void setPluginModulationPaused (bool paused);
    bool isPluginModulationPaused() const noexcept { return pluginModulationTimer.isPaused(); }
    /** Whether the 60 Hz writer ticks: while playing, and briefly after the routes changed. */
    bool isPluginModulationTicking() const noexcept { return pluginModulationTimer.isTicking(); }
    /** Something for the writer began (playback, a route change): it ticks until that is done. [msg] */
    void wakePluginModulation() { pluginModulationTimer.wake(); }
    int getGraphPollCount() const noexcept { return graphRebuild.getPollCount(); }
    /** One poll tick, as the timer gives it. */
    void pollGraphRebuild() { timerCallback(); }
    /** Whether the track belongs to the current edit and is still in it. */
    bool isLiveTrack (const engine::AudioTrack* track) const noexcept;

    //==============================================================================
    // Plug-in nodes [msg]: each returns the new node, already owned by the project, or null.
    PluginNode* loadInternalPluginAsNode (const juce::String& instrumentWord) override { return pluginNodeTracks.loadInternalPluginAsNode (instrumentWord); }
    PluginNode* loadInternalEffectAsNode (const juce::String& effectWord) { return pluginNodeTracks.loadInternalEffectAsNode (effectWord); }
    PluginNode* loadPluginAsNode (const juce::String& pluginName) { return pluginNodeTracks.loadPluginAsNode (pluginName); }
    PluginNode* loadEffectAsNode (const juce::String& pluginName) { return pluginNodeTracks.loadEffectAsNode (pluginName); }
    PluginNode* loadMidiEffectAsNode (const juce::String& pluginName) { return pluginNodeTracks.loadMidiEffectAsNode (pluginName); }
    engine::AudioTrack* getInstrumentTrack() const { return pluginNodeTracks.getInstrumentTrack(); }
    juce::StringArray getAvailableInstruments() const { return pluginNodeTracks.getAvailableInstruments(); }
    juce::StringArray getAvailableEffects() const { return pluginNodeTracks.getAvailableEffects(); }
    /** Moves the MIDI effect, and every MIDI effect feeding it, onto the instrument's track. */
    void moveMidiEffectChainToInstrumentTrack (PluginNode* midiEffect, PluginNode* instrument)
    {
        pluginNodeTracks.moveMidiEffectChainToInstrumentTrack (midiEffect, instrument);
    }
    void moveMidiEffectToInstrumentTrack (PluginNode* midiEffect, PluginNode* instrument)
    {
        pluginNodeTracks.moveMidiEffectToInstrumentTrack (midiEffect, instrument);
    }
    void moveMidiEffectToHoldingTrack (PluginNode* midiEffect) { pluginNodeTracks.moveMidiEffectToHoldingTrack (midiEffect); }

    // Offline pre-render: set and cleared by the thread that drives the clock by hand.
    bool prerendering = false;
    double prerenderTime = 0.0;
    std::map<engine::AudioTrack*, juce::MidiMessageSequence> prerenderSequences;

    /** Stops, then plays the graph offline in 1 ms steps for seconds of music on this thread and
        puts the notes meant for each track into a "_zarpo_export" clip there. [msg] */
    void prerenderMidiToClips (double seconds);
    /** Removes the clips of the last pre-render. [msg] */
    void clearTemporaryMidiClips();

    //==============================================================================
    // Modulation [msg]
    /** Registers a hosted plug-in's parameters as targets once it has finished initialising,
        testing again every 250 ms while tries are left. */
    void deferredRegisterPluginTargetsWhenReady (const juce::Uuid& nodeId, int triesLeft)
    {
        modulation.deferredRegisterPluginTargetsWhenReady (nodeId, triesLeft);
    }
    /** The 60 Hz writer: modulated values into hosted plug-in parameters, outside the clock lock. */
    void applyPluginModulationOnMessageThread() { modulation.applyPluginModulationOnMessageThread(); }
    ProjectModulation::RegistrationCounts getTargetRegistrationCounts (const juce::Uuid& nodeId) const
    {
        return modulation.getRegistrationCounts (nodeId);
    }

    //==============================================================================
    void createDefaultEdit();
    void releaseCurrentEdit (bool saveFirst);
    void disableWaveInputDevices();

    /** The plug-in builds' queue of MIDI for the host, or null. */
    void setHostMidiSink (HostMidiCollector* collector) { outgoingMidi.setHostMidiSink (collector); }
    /** The host queue set by setHostMidiSink, or null (always null in the standalone program). */
    HostMidiCollector* getHostMidiSink() const noexcept { return outgoingMidi.getHostMidiSink(); }
    /** The Link Audio controller while the project is in Link Audio mode, else null. */
    LinkAudioController* getLinkAudioController() const noexcept { return link.getLinkAudioController(); }
    void installHostSinkOnNode (CompositionNode* node) { outgoingMidi.installHostSinkOnNode (node); }
    /** Queues a message of 1 to 3 bytes for the host at the clock's beat; dropped when there is no
        sink, the queue is full or the message has another length. [clock, msg] */
    void sendToHostMidiSink (const juce::MidiMessage& message) noexcept { outgoingMidi.sendToHostMidiSink (message); }

    //==============================================================================
    void play() { transport.play(); }
    void stop() override { transport.stop(); }
    void playInternal() { transport.playInternal(); }
    /** Stops the clock and the transport and returns every node to its start, ending its notes. */
    void stopInternal() { transport.stopInternal(); }
    bool isPlaying() const noexcept { return clock.isRunning(); }

    /** Applies a seed to the project, every node and every modulation source. [msg, clock] */
    void setRandomSeed (std::uint64_t seed);
    std::uint64_t getRandomSeed() const noexcept { return projectSeed.load(); }

    void setLinkMode (LinkMode newMode) { link.setMode (newMode, transport.getBaseTempo()); }
    LinkMode getLinkMode() const noexcept { return link.getMode(); }
    static juce::String linkModeToString (LinkMode mode) { return LinkSync::modeToString (mode); }
    static LinkMode linkModeFromString (const juce::String& text) { return LinkSync::modeFromString (text); }
    void addLinkListener (LinkListener* listener) { link.addListener (listener); }
    void removeLinkListener (LinkListener* listener) { link.removeListener (listener); }

    //==============================================================================
    // Transport, tempo, seed, master key, MIDI output and microtuning [msg]
    /** Clicks `beats` beats of count-in (the clock starts at minus that beat) and then plays; 0 or
        fewer beats is a plain play. */
    void playWithCountIn (double beats) { transport.playWithCountIn (beats); }
    /** Rewinds clock, nodes, automation, tempo-synced sources and the engine transport; starts and
        stops nothing. */
    void resetPlayback() { transport.resetPlayback(); }
    /** The clock's end beat from the song arrangement in song mode, else none. */
    void updateArrangementTransport() override { transport.updateArrangementTransport(); }
    /** The tempo for clock (limited to 20..999) and edit, or proposed to Link in the Link modes. */
    void setTempo (double bpm) { transport.setTempo (bpm); }
    /** As setTempo, leaving the edit's tempo to an asynchronous update (scene crossfades). */
    void setTempoRealtime (double bpm) { transport.setTempoRealtime (bpm); }
    double getTempo() const noexcept override { return clock.getMasterTempo(); }
    /** Snaps every Waveform node to the clock's tempo and brings its lane clips in step. */
    void resyncAllWaveforms() { waveformTracks.resyncAllWaveforms(); }
    /** Puts every generator back to its seed, as after a load: the project's, each node's and the
        modulation sources' (drawn from the project's seed), with the sources at their start. [msg] */
    void restartRandomState();
    /** Draws a fresh seed from the system's random device and applies it. */
    void captureCurrentSeed();
    /** Sets the master key and hands it to every Generator and ScaleQuantizer. */
    void setMasterKey (int root, const juce::String& scaleName);
    /** Switches the master key off; root, scale and the nodes keep theirs. */
    void clearMasterKey() noexcept { masterKeyEnabled = false; }
    bool isMasterKeyEnabled() const noexcept override { return masterKeyEnabled; }
    int getMasterKeyRoot() const noexcept override { return masterKeyRoot; }
    juce::String getMasterKeyScale() const override { return masterKeyScale; }
    bool isMasterKeyMinor() const noexcept { return masterKeyIsMinorScale; }

    bool isLinkConnected() const { return link.getNumPeers() > 0; }
    /** The peers of the current mode's Link connection; 0 in LinkMode::Off or without one. */
    std::size_t getLinkNumPeers() const { return link.getNumPeers(); }
    void setLinkStartStopSync (bool shouldSync) { link.setStartStopSync (shouldSync); }
    bool isLinkStartStopSyncEnabled() const noexcept { return link.isStartStopSyncEnabled(); }

    /** The program's own MIDI output (not owned; null allowed). */
    void setMidiOutput (juce::MidiOutput* output) { outgoingMidi.setMidiOutput (output); }
    /** One note to the MIDI output and the instrument track, on channel 1, filtered and retuned
        with a pitch-wheel message in microtuning client mode. */
    void sendNoteEvent (const NoteEvent& event) { outgoingMidi.sendNoteEvent (event); }
    /** Sees every message sendNoteEvent sends, after the device and the instrument track. */
    std::function<void (const juce::MidiMessage&)> onMidiOutputMessage;
    /** Called on the message thread just before the project lets its edit go (a new project, a
        load, a host's state), and just after it has its new one: whoever holds on to the edit
        lets go of it in the first and takes the new one in the second. [msg] */
    std::function<void()> onEditWillBeReleased, onEditReplaced;

    //==============================================================================
    // Per-node plug-ins on node tracks [msg]; each does nothing without an edit or a track.
    /** Audio Input and plug-in nodes: their track; others: the track tagged with the node's id,
        else the first track named after the node; null when none. */
    engine::AudioTrack* findTrackForNode (CompositionNode* node) const { return trackPlugins.findTrackForNode (node); }
    /** Any node whose output is audio and that has a track: what a follower or a sidechain hears. */
    bool isAudioSourceNode (CompositionNode* node) const { return trackPlugins.isAudioSourceNode (node); }
    engine::LevelMeasurer* findLevelMeasurerForNode (CompositionNode* node) const { return trackPlugins.findLevelMeasurerForNode (node); }
    void insertRecordingCapturePlugin (CompositionNode* node) { trackPlugins.insertRecordingCapturePlugin (node); }
    void removeRecordingCapturePlugin (CompositionNode* node) { trackPlugins.removeRecordingCapturePlugin (node); }
    RecordingCapturePlugin* findRecordingCapturePlugin (CompositionNode* node) const { return trackPlugins.findRecordingCapturePlugin (node); }
    /** Ahead of the volume-and-pan stage, which goes to 0 dB and centre. At most one. */
    void insertMixerChannelPlugin (CompositionNode* node) override { trackPlugins.insertMixerChannelPlugin (node); }
    void removeMixerChannelPlugin (CompositionNode* node) { trackPlugins.removeMixerChannelPlugin (node); }
    MixerChannelPlugin* findMixerChannelPlugin (CompositionNode* node) const override { return trackPlugins.findMixerChannelPlugin (node); }
    /** Two silent aux sends (bus 0, then 1) ahead of the mixer channel; none when two are there. */
    void insertBusSendPlugins (CompositionNode* node) { trackPlugins.insertBusSendPlugins (node); }
    void removeBusSendPlugins (CompositionNode* node) { trackPlugins.removeBusSendPlugins (node); }
    /** Linear level to the send's gain: 20 log10 (level), -100 dB at or below 0.001. */
    void updateBusSendLevel (CompositionNode* node, int bus, float level) { trackPlugins.updateBusSendLevel (node, bus, level); }
    void updateBusReturnVolume (int bus, float gainDb) { masterBus.updateBusReturnVolume (bus, gainDb); }
    void updateBusReturnMute (int bus, bool mute) { masterBus.updateBusReturnMute (bus, mute); }
    /** Sends and bus return settings again from the Mixer node, after a load. */
    void reconnectBusSendPluginsAfterLoad() { trackPlugins.reconnectBusSendPluginsAfterLoad(); }
    /** Appends the node's track, binds its input device (the first one when it names none) with
        monitoring on, then the mono duplicator and the routing. For a node without a track. */
    void wireUpAudioInput (AudioInputNode* node) { inputTracks.wireUpAudioInput (node); }
    /** Binds the node's track to its current device, which becomes the only one feeding it. */
    void updateAudioInputDevice (AudioInputNode* node) { inputTracks.updateAudioInputDevice (node); }
    /** Muted without outputs; into the first effect it feeds, else to the master. */
    void updateAudioInputRouting (AudioInputNode* node) { inputTracks.updateAudioInputRouting (node); }
    void removeAudioInputTrack (AudioInputNode* node) { inputTracks.removeAudioInputTrack (node); }
    /** Appends the node's track with a Link Audio input at its front, subscribed when the chosen
        channel is announced. For a node without a track. */
    void wireUpLinkAudioInput (LinkAudioInputNode* node) { inputTracks.wireUpLinkAudioInput (node, link.getLinkAudioController()); }
    /** Points every Link Audio input at the current controller and its chosen channel. */
    void rebindLinkAudioInputPlugins() { inputTracks.rebindLinkAudioInputPlugins (link.getLinkAudioController()); }
    /** Switches the track's mono duplicator, adding one at the front when mono first goes on. */
    void updateMonoDuplicator (engine::AudioTrack* track, bool mono) { trackPlugins.updateMonoDuplicator (track, mono); }
    /** Mixer channels, their slots and the sends again for every input of the first Mixer. */
    void reconnectMixerChannelPlugins() { trackPlugins.reconnectMixerChannelPlugins(); }

    //==============================================================================
    // Waveform tracks [msg]: one looping lane clip per track, tagged with the node's id.
    /** Builds the node's four lane tracks afresh, muted; none when its file is missing. */
    void wireUpWaveform (Waveform* node) { waveformTracks.wireUpWaveform (node); }
    /** Through the Mixer to the master, else into the last effect it feeds, else muted. */
    void updateWaveformRouting (Waveform* node) { waveformTracks.updateWaveformRouting (node); }
    /** Speed, stretching, direction, loop range and level again on the node's lane clips. */
    void syncWaveformPlayback (Waveform* node) { waveformTracks.syncWaveformPlayback (node); }
    bool waveformTracksExist (const Waveform& node) const { return waveformTracks.waveformTracksExist (node); }
    void removeWaveformTracks (const Waveform& node) { waveformTracks.removeWaveformTracks (node); }
    void muteWaveformTracks (const Waveform& node, bool mute) { waveformTracks.muteWaveformTracks (node, mute); }
    void removeWaveformClipsFromTrack (const juce::String& nodeName, engine::AudioTrack* track)
    {
        waveformTracks.removeWaveformClipsFromTrack (nodeName, track);
    }

    // Slicer tracks [msg]: the slice player first on a track tagged with the node's id.
    /** Builds the node's track afresh with the player pointed at its audio, muted. */
    void wireUpSlicer (Slicer* node) { slicerTracks.wireUpSlicer (node); }
    /** Into the first effect the node feeds, else to the master; muted without outputs. */
    void updateSlicerRouting (Slicer* node) { slicerTracks.updateSlicerRouting (node); }
    void removeSlicerTracks (Slicer& node) { slicerTracks.removeSlicerTracks (node); }

    // The editors' audio scrubber [msg] on a Waveform's (merged lane 1) or Slicer's track.
    /** Just ahead of the level meter, with the node's audio and a capture at the device rate; a
        Waveform's other lanes are muted. At most one; none where "zarpo_scribble" is not offered. */
    void insertScribblePlugin (CompositionNode* node) { scribbleTap.insertScribblePlugin (node); }
    /** The node's tracks are routed and muted by its outputs again. */
    void removeScribblePlugin (CompositionNode* node) { scribbleTap.removeScribblePlugin (node); }
    ScribblePlugin* findScribblePlugin (CompositionNode* node) const { return scribbleTap.findScribblePlugin (node); }

    // Granular tracks [msg]: the grain player first on a track tagged with the node's id.
    /** Builds the node's track afresh with the player given its audio and settings, muted. */
    void wireUpGranular (Granular* node) { granularTracks.wireUpGranular (node); }
    /** Into the first effect the node feeds, else to the master; muted without outputs. */
    void updateGranularRouting (Granular* node) { granularTracks.updateGranularRouting (node); }
    void removeGranularTracks (Granular& node) { granularTracks.removeGranularTracks (node); }
    /** The tick's stage that copies the Granular nodes' settings into their players. [clock] under the clock lock */
    void syncGranularParams() noexcept { modulation.syncGranularParams(); }

    void setMTSMode (MTSMode mode);
    MTSMode getMTSMode() const noexcept;
    bool hasMTSTuningSource() const noexcept;
    juce::String getMTSScaleName() const;
    bool loadMTSTuning (const juce::File& sclFile);
    bool loadMTSKeyboardMapping (const juce::File& kbmFile);
    void resetMTSTuning();

    //==============================================================================
    // Saving and loading [msg]
    /** The "ZarpoProject" tree without the edit; takes no lock, so the clock may play. */
    juce::ValueTree getState() const { return serialiser.getState(); }
    /** Appends a flushed copy of the edit's tree marked "zarpoEditMarker"; no edit: nothing. */
    void appendEditStateTo (juce::ValueTree& tree) const { serialiser.appendEditStateTo (tree); }
    /** The tree and the edit as XML, through a temporary file that replaces the target; false
        (the old file untouched) on any failure. */
    bool saveToFile (const juce::File& file) const { return serialiser.saveToFile (file); }
    /** Restores the model only; reconnectNodesAfterLoad rebuilds the engine side. */
    void setState (const juce::ValueTree& tree) { serialiser.setState (tree); }
    /** A new edit from the tree's marked edit copy, else a default edit. */
    void rebuildEditFromState (const juce::ValueTree& tree) { serialiser.rebuildEditFromState (tree); }
    /** False, the project unchanged, for an unreadable, foreign or newer file; false and an empty
        project when restoring fails. */
    bool loadFromFile (const juce::File& file) { return serialiser.loadFromFile (file); }
    /** loadFromFile for the root tree of a file already read. */
    bool loadFromTree (const juce::ValueTree& root, const juce::File& file) { return serialiser.loadFromTree (root, file); }
    /** Rewires the restored nodes to the edit in one fixed order and rebuilds the playback graph
        once; the caller runs it right after a load, an undo or redo, or a host restore. */
    void reconnectNodesAfterLoad() { reconnection.reconnectNodes(); }
    /** The names of the built-in nodes the last reconnection had to give new plug-ins (their
        plug-ins were not in the edit), in node order. */
    const juce::StringArray& getRebuiltPluginNodeNames() const noexcept { return reconnection.getRebuiltNodeNames(); }
    /** Whether the last loaded file brought no usable edit, so the project started from a default one. */
    bool lastLoadHadNoEdit() const noexcept { return serialiser.lastLoadHadNoEdit(); }
    void rebuildNodeInputsFromOutputs() { reconnection.rebuildNodeInputsFromOutputs(); }
    void reconnectPluginNodesToTracks() { reconnection.reconnectPluginNodesToTracks(); }
    void reattachMeasurerModulationSources() { reconnection.reattachMeasurerModulationSources(); }
    void restorePresetAudioAfterLoad() { reconnection.restorePresetAudioAfterLoad(); }
    void restoreInternalPluginStateAfterLoad() { reconnection.restoreInternalPluginStateAfterLoad(); }
    void reconnectPlaybackStateAfterLoad() { reconnection.reconnectPlaybackStateAfterLoad(); }
    void reconnectMidiEffectsAfterLoad() { reconnection.reconnectMidiEffectsAfterLoad(); }
    void reconnectEffectTrackRoutingAfterLoad() { reconnection.reconnectEffectTrackRoutingAfterLoad(); }
    void refreshPluginModulationTargetsAfterLoad() { reconnection.refreshPluginModulationTargetsAfterLoad(); }
    void cleanupDanglingGroupsAndTracksAfterLoad() { reconnection.cleanupDanglingGroupsAndTracksAfterLoad(); }
    /** Tests build kinds of their own; null goes back to CompositionNode::createFromState. */
    void setNodeFactory (ProjectSerialiser::NodeFactory factory) { serialiser.setNodeFactory (std::move (factory)); }

    /** The project's MIDI-learn bindings, saved and restored with the project whether or not a
        window shows it; never null. The main window and the plug-in's editor install their
        callbacks on it and clear them before they go. */
    MidiCCBindingManager* getMidiCCBindingManager() noexcept { return midiCCBindings.get(); }
    const MidiCCBindingManager* getMidiCCBindingManager() const noexcept { return midiCCBindings.get(); }
    OscService* getOscService() const noexcept { return oscControl.getService(); }
    void setProjectDetails (const juce::String& details) { projectDetails = details; }
    const juce::String& getProjectDetails() const noexcept { return projectDetails; }

    //==============================================================================
    engine::Engine& getEngine() noexcept { return audioEngine; }
    engine::Edit* getEdit() noexcept override { return edit.get(); }
    PolyrhythmClock& getClock() noexcept override { return clock; }
    ModulationMatrix& getModulationMatrix() noexcept override { return modulationMatrix; }
    SceneManager& getSceneManager() noexcept override { return sceneManager; }
    void captureSceneOfProject (int slot) override { sceneManager.captureScene (slot, *this); }
    void captureModulationOfProject (int slot) override { sceneManager.captureModulation (slot, *this); }
    /** Not owned; the main window sets it. OSC transport and scene messages reach the project and
        every OSC node, held or added later, uses it; null detaches everything. [msg] */
    void setOscService (OscService* service) { oscControl.setService (service); }
    SongArrangement& getSongArrangement() noexcept override { return songArrangement; }
    Metronome* getMetronome() noexcept { return metronome.get(); }
    ConductorState& getConductorState() noexcept { return conductorState; }
    ModTarget* getTempoTarget() noexcept { return modulation.getTempoTarget(); }
    double getBaseTempo() const noexcept { return transport.getBaseTempo(); }
    /** Set while the graph is reconnected after a load: routing leaves the graph rebuild to its end. */
    bool isReconnectingAfterLoad() const noexcept { return reconnectingAfterLoad; }

    /** Diagnostics: called at the start of each tick stage. Set while the clock is stopped. [clock] */
    std::function<void (TickStage)> onTickStage;

private:
    // Reads and replaces the state below as a whole when a project is restored.
    friend class ProjectSerialiser;

    void timerCallback() override;
    void linkRequestedStartStopChange (bool isPlaying) override;
    void linkRequestedTempoChange (double bpm) override;
    void linkConnectionChanged() override;
    void linkRequestedPositionChange (double beatDifference) override;
    void handleAsyncUpdate() override;

    void tick (double seconds) noexcept;                // [clock]
    void beatPositionChanged (double beat) noexcept;    // [clock]
    void enterTickStage (TickStage stage) noexcept;
    void detachNodeCallbacks (CompositionNode& node);

    engine::Engine& audioEngine;
    std::unique_ptr<Metronome> metronome;
    std::unique_ptr<engine::Edit> edit;
    std::vector<std::unique_ptr<CompositionNode>> nodes;
    ModulationMatrix modulationMatrix;
    SceneManager sceneManager;
    SongArrangement songArrangement;
    PolyrhythmClock clock;
    std::atomic<std::uint64_t> projectSeed { 0 };
    bool masterKeyEnabled = false;
    int masterKeyRoot = 0;
    juce::String masterKeyScale { "Major" };
    ConductorState conductorState;
    std::mt19937_64 projectRng { 0x5EED5EEDull };
    std::atomic<bool> masterKeyIsMinorScale { false };  // msg writes, clock reads
    std::shared_ptr<bool> lifetimeToken = std::make_shared<bool> (true);
    juce::String projectDetails;
    std::unique_ptr<MidiCCBindingManager> midiCCBindings;   // made by the constructor, never null
    bool reconnectingAfterLoad = false;

    // The aspects, each made after what it uses and destroyed before it; they work on the state
    // above through the project.
    MasterBus masterBus { *this };
    PlaybackGraphRebuild graphRebuild { *this, *this, masterBus };
    NodeTrackPlugins trackPlugins { *this, masterBus };
    InputTracks inputTracks { *this, masterBus, trackPlugins };
    LinkSync link { *this, *this, masterBus, inputTracks };
    ProjectTransport transport { *this, *this, link, masterBus };
    ProjectMidiOutput outgoingMidi { *this };
    NoteRouting noteRouting { *this };
    ProjectModulation modulation { *this, lifetimeToken };
    PluginNodeTracks pluginNodeTracks { *this, lifetimeToken, modulation };
    GraphWiring wiring { *this, noteRouting, masterBus, graphRebuild, pluginNodeTracks };
    NodeTracks nodeTracks { *this };
    WaveformTracks waveformTracks { *this, masterBus, nodeTracks, trackPlugins };
    SlicerTracks slicerTracks { *this, masterBus, nodeTracks, trackPlugins };
    ScribbleTap scribbleTap { *this, masterBus, nodeTracks, trackPlugins };
    GranularTracks granularTracks { *this, masterBus, nodeTracks, trackPlugins, modulation };
    ProjectOscControl oscControl { *this };
    ProjectSerialiser serialiser { *this };
    LoadReconnection reconnection { *this, reconnectingAfterLoad, masterBus, trackPlugins, pluginNodeTracks, modulation };
    PluginModulationTimer pluginModulationTimer { [this] { applyPluginModulationOnMessageThread(); },
                                                  [this] { return clock.isRunning() || modulation.isRouteCacheStale(); } };

    JUCE_DECLARE_NON_COPYABLE (ZarpoProject)
};
} // namespace zarpo
