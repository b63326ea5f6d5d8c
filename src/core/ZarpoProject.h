#pragma once

#include "composition/SongArrangement.h"
#include "core/ConductorState.h"
#include "core/ModulationWiring.h"
#include "core/PolyrhythmClock.h"
#include "core/SceneManager.h"
#include "modulation/ModulationMatrix.h"

#include "engine/AbletonLink.h"
#include "engine/Edit.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_events/juce_events.h>

#include <array>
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
class LinkAudioController;
class LinkAudioInputNode;
class Metronome;
class MixerChannelPlugin;
class RecordingCapturePlugin;
class Pattern;
class PluginNode;
class Rhythm;
class Sequencer;
class Transformer;
enum class MTSMode;
struct NodeConnection;
struct NoteEvent;

/** The project: sole owner of every node and of the engine edit that realises the graph, of the
    modulation matrix, the scenes, the song arrangement, the playback clock and the metronome.

    Everything here runs on the message thread unless tagged: the per-step tick, the beat-position
    callback and note routing run on the clock thread under the clock lock, which is also the lock
    of the graph handed to every node.
*/
class ZarpoProject : private juce::Timer,
                     private juce::AsyncUpdater,
                     private engine::AbletonLink::Listener
{
public:
    enum class LinkMode
    {
        Off = 0,
        Link = 1,
        LinkAudio = 2
    };

    /** Told after the Link peer count or the Link mode changes. [msg] */
    class LinkListener
    {
    public:
        virtual ~LinkListener() = default;
        virtual void linkStatusChanged() {}
    };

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
    CompositionNode* addNode (std::unique_ptr<CompositionNode> node);
    /** Detaches and deletes the node (the pointer is invalid afterwards); null does nothing. The
        caller removes other nodes' connections to it first. */
    void removeNode (CompositionNode* node);
    CompositionNode* findNodeById (const juce::Uuid& nodeId) noexcept;
    const CompositionNode* findNodeById (const juce::Uuid& nodeId) const noexcept;
    const std::vector<std::unique_ptr<CompositionNode>>& getNodes() const noexcept { return nodes; }

    /** Empties the project for a new or loaded one: no nodes, a fresh edit, same Link mode. */
    void clear();
    /** Deletes every node, keeping the edit (before an undo or redo snapshot is rebuilt). */
    void resetNodes();

    /** Puts the node on the clock's "Master" track and routes its notes. Null does nothing. */
    void wireUpPattern (Pattern* pattern);
    void wireUpRhythm (Rhythm* rhythm);
    /** Also points the Generator at the project's conductor. */
    void wireUpGenerator (Generator* generator);

    /** Delivers one event from source to every node it feeds. A loop brought in by a damaged
        file ends after 32 nested or 4,096 hand-overs, with one Warn. Allocates nothing.
        [clock, msg, midi] under the clock lock */
    void routeNoteToConnectedNodes (CompositionNode* source, const NoteEvent& event) noexcept;

    //==============================================================================
    // Graph wiring [msg]
    /** Records the connection in both nodes and wires it. Refuses (false, nothing recorded) null
        or equal nodes and a MIDI or control connection that would close a loop of notes. */
    bool connectNodes (CompositionNode* source, CompositionNode* target, int sourcePort = 0, int targetPort = 0);
    /** Whether notes could already travel from target back to source along note connections. */
    bool wouldCloseNoteCycle (const CompositionNode* source, const CompositionNode* target) const;

    /** The engine side of a connection already recorded in both nodes. Null does nothing. */
    void wireConnection (CompositionNode* source, CompositionNode* target);
    /** Removes the records between the two nodes (every port) and undoes the engine side. */
    void disconnectNodes (CompositionNode* source, CompositionNode* target);
    /** Disconnects every connection of the node, sends its former instruments to the master. */
    void detachPluginNodeConnections (PluginNode* node);

    /** Puts a source on the clock and routes its notes, or links a sequencer. Not null. */
    void wireUpNodeForPlayback (CompositionNode* node);
    void wireUpTransformer (Transformer* transformer);
    void connectSequencerToTarget (Sequencer* sequencer, CompositionNode* target);
    void wireUpSequencer (Sequencer* sequencer);
    void disconnectSequencer (Sequencer* sequencer);

    //==============================================================================
    // Track routing [msg]
    void routeTrackToTrack (engine::AudioTrack* from, engine::AudioTrack* to);
    /** To "~Master", or to the default device when there is none or the track is the master. */
    void routeTrackToMaster (engine::AudioTrack* track);
    /** Finds or creates "~Master" with its mastering chain and then the two bus returns. */
    void ensureMasterTrack();
    void ensureBusReturnTracks();
    engine::AudioTrack* getMasterTrack() const noexcept;
    /** Index 0 or 1 while the track is still in the edit; null otherwise. */
    engine::AudioTrack* getBusReturnTrack (int index) const noexcept;
    /** The mastering-chain plug-in on the master track, or null. */
    engine::Plugin* getMasteringPlugin() const;
    /** Checks the plug-in tracks and rebuilds the playback graph, waiting (100 ms polls, at most
        80) for a hosted plug-in that still loads or an audio device without a rate. */
    void rebuildPlaybackGraphWhenReady();
    bool isPollingForGraphRebuild() const noexcept { return isTimerRunning(); }
    int getGraphPollCount() const noexcept { return graphPollCount; }
    /** One poll tick, as the timer gives it. */
    void pollGraphRebuild() { timerCallback(); }

    //==============================================================================
    // Plug-in nodes [msg]: each returns the new node, already owned by the project, or null.
    PluginNode* loadInternalPluginAsNode (const juce::String& instrumentWord);
    PluginNode* loadInternalEffectAsNode (const juce::String& effectWord);
    PluginNode* loadPluginAsNode (const juce::String& pluginName);
    PluginNode* loadEffectAsNode (const juce::String& pluginName);
    PluginNode* loadMidiEffectAsNode (const juce::String& pluginName);
    engine::AudioTrack* getInstrumentTrack() const;
    juce::StringArray getAvailableInstruments() const;
    juce::StringArray getAvailableEffects() const;
    /** Moves the MIDI effect, and every MIDI effect feeding it, onto the instrument's track. */
    void moveMidiEffectChainToInstrumentTrack (PluginNode* midiEffect, PluginNode* instrument);
    void moveMidiEffectToInstrumentTrack (PluginNode* midiEffect, PluginNode* instrument);
    void moveMidiEffectToHoldingTrack (PluginNode* midiEffect);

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
    void deferredRegisterPluginTargetsWhenReady (const juce::Uuid& nodeId, int triesLeft);
    /** The 60 Hz writer: modulated values into hosted plug-in parameters, outside the clock lock. */
    void applyPluginModulationOnMessageThread();

    //==============================================================================
    void createDefaultEdit();
    void releaseCurrentEdit (bool saveFirst);
    void disableWaveInputDevices();

    /** The plug-in builds' queue of MIDI for the host, or null. */
    void setHostMidiSink (HostMidiCollector* collector);
    void installHostSinkOnNode (CompositionNode* node);
    /** Queues a message of 1 to 3 bytes for the host at the clock's beat; dropped when there is no
        sink, the queue is full or the message has another length. [clock, msg] */
    void sendToHostMidiSink (const juce::MidiMessage& message) noexcept;

    //==============================================================================
    void play();
    void stop();
    void playInternal();
    /** Stops the clock and the transport and returns every node to its start, ending its notes. */
    void stopInternal();
    bool isPlaying() const noexcept { return clock.isRunning(); }

    /** Applies a seed to the project, every node and every modulation source. [msg, clock] */
    void setRandomSeed (std::uint64_t seed);
    std::uint64_t getRandomSeed() const noexcept { return projectSeed.load(); }

    void setLinkMode (LinkMode newMode);
    LinkMode getLinkMode() const noexcept { return linkMode; }
    static juce::String linkModeToString (LinkMode mode);
    static LinkMode linkModeFromString (const juce::String& text);
    void addLinkListener (LinkListener* listener);
    void removeLinkListener (LinkListener* listener);

    //==============================================================================
    // Transport, tempo, seed, master key, MIDI output and microtuning [msg]
    /** Clicks `beats` beats of count-in (the clock starts at minus that beat) and then plays; 0 or
        fewer beats is a plain play. */
    void playWithCountIn (double beats);
    /** Rewinds clock, nodes, automation and the engine transport; starts and stops nothing. */
    void resetPlayback();
    /** The clock's end beat from the song arrangement in song mode, else none. */
    void updateArrangementTransport();
    /** The tempo for clock (limited to 20..999) and edit, or proposed to Link in the Link modes. */
    void setTempo (double bpm);
    /** As setTempo, leaving the edit's tempo to an asynchronous update (scene crossfades). */
    void setTempoRealtime (double bpm);
    double getTempo() const noexcept { return clock.getMasterTempo(); }
    /** Re-places every Waveform node at the clock's tempo; there are none yet. */
    void resyncAllWaveforms() {}
    /** Draws a fresh seed from the system's random device and applies it. */
    void captureCurrentSeed();
    /** Sets the master key and hands it to every Generator and ScaleQuantizer. */
    void setMasterKey (int root, const juce::String& scaleName);
    /** Switches the master key off; root, scale and the nodes keep theirs. */
    void clearMasterKey() noexcept { masterKeyEnabled = false; }
    bool isMasterKeyEnabled() const noexcept { return masterKeyEnabled; }
    int getMasterKeyRoot() const noexcept { return masterKeyRoot; }
    juce::String getMasterKeyScale() const { return masterKeyScale; }
    bool isMasterKeyMinor() const noexcept { return masterKeyIsMinorScale; }

    bool isLinkConnected() const { return getLinkNumPeers() > 0; }
    void setLinkStartStopSync (bool shouldSync);
    bool isLinkStartStopSyncEnabled() const noexcept { return linkStartStopSync; }

    /** The program's own MIDI output (not owned; null allowed). */
    void setMidiOutput (juce::MidiOutput* output);
    /** One note to the MIDI output and the instrument track, on channel 1, filtered and retuned
        with a pitch-wheel message in microtuning client mode. */
    void sendNoteEvent (const NoteEvent& event);
    /** Sees every message sendNoteEvent sends, after the device and the instrument track. */
    std::function<void (const juce::MidiMessage&)> onMidiOutputMessage;

    //==============================================================================
    // Per-node plug-ins on node tracks [msg]; each does nothing without an edit or a track.
    /** Audio Input and plug-in nodes: their track; others: the track tagged with the node's id,
        else the first track named after the node; null when none. */
    engine::AudioTrack* findTrackForNode (CompositionNode* node) const;
    void insertRecordingCapturePlugin (CompositionNode* node);
    void removeRecordingCapturePlugin (CompositionNode* node);
    RecordingCapturePlugin* findRecordingCapturePlugin (CompositionNode* node) const;
    /** Ahead of the volume-and-pan stage, which goes to 0 dB and centre. At most one. */
    void insertMixerChannelPlugin (CompositionNode* node);
    void removeMixerChannelPlugin (CompositionNode* node);
    MixerChannelPlugin* findMixerChannelPlugin (CompositionNode* node) const;
    /** Two silent aux sends (bus 0, then 1) ahead of the mixer channel; none when two are there. */
    void insertBusSendPlugins (CompositionNode* node);
    void removeBusSendPlugins (CompositionNode* node);
    /** Linear level to the send's gain: 20 log10 (level), -100 dB at or below 0.001. */
    void updateBusSendLevel (CompositionNode* node, int bus, float level);
    void updateBusReturnVolume (int bus, float gainDb);
    void updateBusReturnMute (int bus, bool mute);
    /** Sends and bus return settings again from the Mixer node, after a load. */
    void reconnectBusSendPluginsAfterLoad();
    /** Appends the node's track, binds its input device (the first one when it names none) with
        monitoring on, then the mono duplicator and the routing. For a node without a track. */
    void wireUpAudioInput (AudioInputNode* node);
    /** Binds the node's track to its current device, which becomes the only one feeding it. */
    void updateAudioInputDevice (AudioInputNode* node);
    /** Muted without outputs; into the first effect it feeds, else to the master. */
    void updateAudioInputRouting (AudioInputNode* node);
    void removeAudioInputTrack (AudioInputNode* node);
    /** Appends the node's track with a Link Audio input at its front, subscribed when the chosen
        channel is announced. For a node without a track. */
    void wireUpLinkAudioInput (LinkAudioInputNode* node);
    /** Points every Link Audio input at the current controller and its chosen channel. */
    void rebindLinkAudioInputPlugins();
    /** Switches the track's mono duplicator, adding one at the front when mono first goes on. */
    void updateMonoDuplicator (engine::AudioTrack* track, bool mono);

    void setMTSMode (MTSMode mode);
    MTSMode getMTSMode() const noexcept;
    bool hasMTSTuningSource() const noexcept;
    juce::String getMTSScaleName() const;
    bool loadMTSTuning (const juce::File& sclFile);
    bool loadMTSKeyboardMapping (const juce::File& kbmFile);
    void resetMTSTuning();

    //==============================================================================
    engine::Engine& getEngine() noexcept { return audioEngine; }
    engine::Edit* getEdit() noexcept { return edit.get(); }
    PolyrhythmClock& getClock() noexcept { return clock; }
    ModulationMatrix& getModulationMatrix() noexcept { return modulationMatrix; }
    SceneManager& getSceneManager() noexcept { return sceneManager; }
    SongArrangement& getSongArrangement() noexcept { return songArrangement; }
    Metronome* getMetronome() noexcept { return metronome.get(); }
    ConductorState& getConductorState() noexcept { return conductorState; }
    ModTarget* getTempoTarget() noexcept { return tempoTarget.get(); }
    double getBaseTempo() const noexcept { return baseTempo.load(); }

    /** Diagnostics: called at the start of each tick stage. Set while the clock is stopped. [clock] */
    std::function<void (TickStage)> onTickStage;

private:
    friend class LinkAudioController;   // reports Link tempo, start/stop and peers like the engine's Link

    /** A message-thread timer that runs one callback. */
    class CallbackTimer : public juce::Timer
    {
    public:
        ~CallbackTimer() override { stopTimer(); }
        void timerCallback() override
        {
            if (callback)
                callback();
        }
        std::function<void()> callback;
    };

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
    /** Puts a note source on the "Master" track and points its note callback at the routing. */
    void wireUpNoteSource (CompositionNode& node, std::function<void (const NoteEvent&)>& noteCallback,
                           const char* logFormat);

    // modulation wiring
    void registerGlobalTargets();
    void registerNodeTargets (CompositionNode* node);
    void unregisterNodeTargets (CompositionNode* node);
    void advanceConductor (double seconds) noexcept;
    void syncModTargetBaseValues() noexcept;
    void processAutomation() noexcept;
    void writeModulationToNodes() noexcept;
    void syncGranularParams() noexcept;
    void rebuildModulationCacheIfNeeded() noexcept;
    void rebuildGranularPluginCacheIfNeeded() noexcept;

    void notifyLinkListeners();
    void serveNoteTarget (CompositionNode& target, const NodeConnection& connection, const NoteEvent& event,
                          bool& served) noexcept;
    void resolvePluginTrack (PluginNode& node);
    void checkPluginTracks();
    bool feedsMixer (const CompositionNode& node) const;
    bool feedsEffect (const CompositionNode& node) const;
    bool isLiveTrack (const engine::AudioTrack* track) const noexcept;

    std::size_t getLinkNumPeers() const;
    /** Points the mastering chain at the metronome and stages clicks at the device's rate. */
    void prepareMetronomeForPlayback();
    /** The clock, the edit's first tempo and the Waveform nodes follow bpm. */
    void applyTempoLocally (double bpm);
    void applyTempoToEdit (double bpm);
    void installLinkAudioMasterTap();
    /** The edit that owns the input nodes' tracks is going: the nodes forget them. */
    void detachInputNodeTracks() noexcept;
    void sendToMidiOutput (const juce::MidiMessage& message);

    engine::Engine& audioEngine;
    std::unique_ptr<Metronome> metronome;
    std::unique_ptr<engine::Edit> edit;
    std::vector<std::unique_ptr<CompositionNode>> nodes;
    ModulationMatrix modulationMatrix;
    SceneManager sceneManager;
    SongArrangement songArrangement;
    PolyrhythmClock clock;
    int lastSectionIndex = -1;                          // clock
    std::atomic<std::uint64_t> projectSeed { 0 };
    juce::MidiOutput* midiOutput = nullptr;
    int midiOutputChannel = 1;
    int lastPitchWheelSent = 8192;                      // what the MIDI output's wheel was last set to
    HostMidiCollector* hostMidiSink = nullptr;
    bool masterKeyEnabled = false;
    int masterKeyRoot = 0;
    juce::String masterKeyScale { "Major" };
    ConductorState conductorState;
    std::mt19937_64 projectRng { 0x5EED5EEDull };
    bool masterKeyIsMinorScale = false;
    std::shared_ptr<bool> lifetimeToken = std::make_shared<bool> (true);
    juce::String projectDetails;
    LinkMode linkMode = LinkMode::Off;
    bool linkStartStopSync = false;
    std::vector<LinkListener*> linkListeners;
    std::unique_ptr<LinkAudioController> linkAudioController;
    engine::AudioTrack* masterTrack = nullptr;
    std::array<engine::AudioTrack*, 2> busReturnTracks {};
    int graphPollCount = 0;
    bool waitingForDevice = false;
    bool reconnectingAfterLoad = false;
    std::shared_ptr<ModTarget> tempoTarget;             // swapped under the clock lock
    std::atomic<double> baseTempo { 120.0 };
    int cachedRoutingVersion = -1;
    CallbackTimer pluginModulationTimer;
    bool modulationCacheDirty = true;
    ModulationWiring modulationWiring;                  // the node and plug-in caches, clock
    // note routing, under the clock lock: guards a loop that a damaged file may bring in
    int routingDepth = 0;
    int handOversThisEvent = 0;
    bool loopWarningLogged = false;

    JUCE_DECLARE_NON_COPYABLE (ZarpoProject)
};
} // namespace zarpo
