#include "core/ZarpoProject.h"

#include "audio/LinkAudioController.h"
#include "audio/Metronome.h"
#include "composition/CompositionNode.h"
#include "composition/Pattern.h"
#include "core/HostMidiCollector.h"
#include "core/Logger.h"

#include "engine/DeviceManager.h"
#include "engine/EditPlaybackContext.h"
#include "engine/Engine.h"

#include <algorithm>
#include <optional>

namespace zarpo
{
namespace
{
constexpr int maxNestedHandOvers = 32;
constexpr int maxHandOversPerEvent = 4096;

/** A node id as the 32 lower-case hexadecimal digits of its saved form, without allocating. */
struct NodeIdText
{
    explicit NodeIdText (const juce::Uuid& id) noexcept
    {
        static constexpr char digits[] = "0123456789abcdef";
        const auto* raw = id.getRawData();
        for (int i = 0; i < 16; ++i)
        {
            text[2 * i] = digits[raw[i] >> 4];
            text[2 * i + 1] = digits[raw[i] & 15];
        }
        text[32] = 0;
    }

    juce::StringRef get() const noexcept { return juce::StringRef (text); }

    char text[33];
};
} // namespace

//==============================================================================
ZarpoProject::ZarpoProject (engine::Engine& e, PolyrhythmClock::Environment clockEnvironment)
    : audioEngine (e), clock (120.0, std::move (clockEnvironment))
{
    metronome = std::make_unique<Metronome>();
    metronome->beatsPerBar = std::max (1, clock.getBeatsPerBar());

    createDefaultEdit();
    registerGlobalTargets();

    clock.onBeatPosition = [this] (double beat) { beatPositionChanged (beat); };
    clock.onTick = [this] (double seconds) { tick (seconds); };
    // The end of the song stops the whole project, so every sounding note is ended.
    clock.onEndBeatReached = [this] { stopInternal(); };

    pluginModulationTimer.callback = [this] { applyPluginModulationOnMessageThread(); };
    pluginModulationTimer.startTimerHz (60);
}

ZarpoProject::~ZarpoProject()
{
    clock.stop();
    pluginModulationTimer.stopTimer();
    sceneManager.cancelPendingDeferredWork();
    stopTimer();
    cancelPendingUpdate();

    if (linkMode != LinkMode::Off)
        setLinkMode (LinkMode::Off);

    if (edit != nullptr)
    {
        edit->getTransport().stop (false, false, true);
        edit->getTransport().freePlaybackContext();
    }

    clock.removeAllNodes();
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

    auto* raw = node.get();
    raw->connectionLock = &clock.getLock();
    {
        const juce::ScopedLock sl (clock.getLock());
        nodes.push_back (std::move (node));
    }

    installHostSinkOnNode (raw);
    registerNodeTargets (raw);
    modulationCacheDirty = true;
    return raw;
}

void ZarpoProject::removeNode (CompositionNode* node)
{
    if (node == nullptr)
        return;

    modulationCacheDirty = true;

    {
        const juce::ScopedLock sl (clock.getLock());
        unregisterNodeTargets (node);
    }
    clock.removeNodeFromTrack (node);

    if (auto* pattern = dynamic_cast<Pattern*> (node))
    {
        const juce::ScopedLock sl (clock.getLock());
        pattern->onNoteEvent = nullptr;
    }

    if (edit != nullptr)
    {
        {
            // The tracks and plug-ins of the node kinds that own them go under this one inhibitor,
            // so the playback graph is rebuilt once.
            const engine::TransportControl::ReallocationInhibitor inhibitor (edit->getTransport());
        }
        edit->getTransport().ensureContextAllocated (true);
    }

    const juce::ScopedLock sl (clock.getLock());
    const auto found = std::find_if (nodes.begin(), nodes.end(), [node] (const auto& n) { return n.get() == node; });
    if (found != nodes.end())
        nodes.erase (found);
    modulationCacheDirty = true;
    cachedRoutingVersion = -1;
}

CompositionNode* ZarpoProject::findNodeById (const juce::Uuid& nodeId) noexcept
{
    if (nodeId.isNull())
        return nullptr;

    for (auto& node : nodes)
        if (node->id == nodeId)
            return node.get();

    return nullptr;
}

const CompositionNode* ZarpoProject::findNodeById (const juce::Uuid& nodeId) const noexcept
{
    return const_cast<ZarpoProject*> (this)->findNodeById (nodeId);
}

void ZarpoProject::detachNodeCallbacks (CompositionNode& node)
{
    if (auto* pattern = dynamic_cast<Pattern*> (&node))
        pattern->onNoteEvent = nullptr;

    node.onLoopComplete = nullptr;
}

void ZarpoProject::clear()
{
    stopTimer();
    stopInternal();
    clock.reset();

    const auto rememberedLinkMode = linkMode;
    if (linkMode != LinkMode::Off)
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

    modulationCacheDirty = true;
    modulationMatrix.clear();
    registerGlobalTargets();

    masterKeyEnabled = false;
    masterKeyRoot = 0;
    masterKeyScale = "Major";
    masterKeyIsMinorScale = false;

    projectDetails.clear();
    masterTrack = nullptr;
    busReturnTracks = {};

    createDefaultEdit();

    if (rememberedLinkMode != LinkMode::Off)
        setLinkMode (rememberedLinkMode);

    ZARPO_LOG (LogLevel::Info, "Project cleared");
}

void ZarpoProject::resetNodes()
{
    stopInternal();

    std::optional<engine::TransportControl::ReallocationInhibitor> inhibitor;
    if (edit != nullptr)
    {
        edit->getTransport().freePlaybackContext();
        inhibitor.emplace (edit->getTransport());
    }

    for (auto& node : nodes)
    {
        detachNodeCallbacks (*node);
        clock.removeNodeFromTrack (node.get());
    }

    {
        const juce::ScopedLock sl (clock.getLock());
        nodes.clear();
    }

    modulationCacheDirty = true;
    modulationMatrix.clear();
    registerGlobalTargets();
}

void ZarpoProject::wireUpPattern (Pattern* pattern)
{
    if (pattern != nullptr)
        wireUpNoteSource (*pattern, pattern->onNoteEvent, "Wired up pattern: %s");
}

void ZarpoProject::wireUpNoteSource (CompositionNode& node, std::function<void (const NoteEvent&)>& noteCallback,
                                     const char* logFormat)
{
    clock.assignNodeToTrack (&node, 0);
    {
        const juce::ScopedLock sl (clock.getLock());
        noteCallback = [this, &node] (const NoteEvent& event) { routeNoteToConnectedNodes (&node, event); };
    }
    ZARPO_LOG (LogLevel::Debug, logFormat, node.name.toRawUTF8());
}

//==============================================================================
void ZarpoProject::routeNoteToConnectedNodes (CompositionNode* source, const NoteEvent& event) noexcept
{
    if (source == nullptr)
        return;

    // Every caller holds the clock lock, so these counters are never shared between threads.
    if (routingDepth == 0)
    {
        handOversThisEvent = 0;
        loopWarningLogged = false;
    }

    modulationMatrix.triggerEnvelopeSources (NodeIdText (source->id).get(), event.noteOn);

    int outputRouting = 0;
    if (auto* pattern = dynamic_cast<Pattern*> (source))
        outputRouting = pattern->states[(size_t) pattern->activeState].outputRouting;

    ++routingDepth;
    for (const auto& connection : source->getOutputs())
    {
        if (outputRouting == 1 && connection.sourcePort != event.port)
            continue;

        auto* target = findNodeById (connection.targetId);
        if (target == nullptr)
            continue;

        // A loop in the graph (possible only in a damaged file) would never end.
        if (routingDepth > maxNestedHandOvers || ++handOversThisEvent > maxHandOversPerEvent)
        {
            if (! loopWarningLogged)
            {
                loopWarningLogged = true;
                ZARPO_LOG (LogLevel::Warn, "Note routing stopped: the graph loops back through %s",
                           source->name.toRawUTF8());
            }
            break;
        }

        // The receiving node kinds (instruments, effects, transformers, outputs and players) take
        // the event here as each of them joins the graph.
        juce::ignoreUnused (target);
    }
    --routingDepth;
}

//==============================================================================
// Real-time: [clock] -------------------------------------------------------
void ZarpoProject::enterTickStage (TickStage stage) noexcept
{
    if (onTickStage)
        onTickStage (stage);
}

void ZarpoProject::tick (double seconds) noexcept
{
    enterTickStage (TickStage::songSections);
    if (songArrangement.isSongMode() && songArrangement.getNumSections() > 0)
    {
        const auto bar = (int) (clock.getCurrentBeat() / (double) std::max (1, clock.getBeatsPerBar()));
        const auto index = songArrangement.getSectionIndexAtBar (bar);
        if (index >= 0 && index != lastSectionIndex)
        {
            lastSectionIndex = index;
            if (const auto* section = songArrangement.getSection (index))
            {
                if (section->sceneIndex >= 0)
                    sceneManager.recallScene (section->sceneIndex, *this, section->crossfadeBeats);
                if (section->randomSeed != 0)
                    setRandomSeed (section->randomSeed);
                if (conductorState.enabled)
                    conductorState.targetEnergy = section->energy;
            }
        }
    }

    enterTickStage (TickStage::conductor);
    advanceConductor (seconds);

    enterTickStage (TickStage::sceneCrossfade);
    sceneManager.processCrossfadeTick (seconds, clock.getMasterTempo(), *this);

    enterTickStage (TickStage::clearNodeModulation);
    for (auto& node : nodes)
        node->clearModulation();

    enterTickStage (TickStage::syncTargetBaseValues);
    syncModTargetBaseValues();

    enterTickStage (TickStage::syncSourceParameters);
    modulationMatrix.syncSourceParamBaseValues();

    enterTickStage (TickStage::tempoBaseValue);
    if (tempoTarget != nullptr)
        tempoTarget->setBaseValue ((float) baseTempo.load());

    enterTickStage (TickStage::automation);
    processAutomation();

    enterTickStage (TickStage::modulationMatrix);
    modulationMatrix.process (seconds);

    enterTickStage (TickStage::writeModulation);
    writeModulationToNodes();

    enterTickStage (TickStage::granularParameters);
    syncGranularParams();

    enterTickStage (TickStage::tempoModulation);
    if (tempoTarget != nullptr && linkMode == LinkMode::Off)
    {
        const auto modulatedTempo = (double) tempoTarget->getValue();
        if (std::abs (modulatedTempo - clock.getMasterTempo()) > 0.01)
            clock.setMasterTempo (modulatedTempo);
    }
}

void ZarpoProject::beatPositionChanged (double beat) noexcept
{
    if (metronome == nullptr)
        return;

    const auto tempo = clock.getMasterTempo();
    metronome->beatPosition = beat;
    metronome->tempoBpm = tempo > 0.0 ? tempo : 120.0;
    metronome->playing = true;
}

void ZarpoProject::advanceConductor (double seconds) noexcept
{
    if (! conductorState.enabled)
        return;

    // The energy glides toward its target; chord changes join with the conductor's harmony.
    const auto t = (float) juce::jlimit (0.0, 1.0, 0.5 * seconds);
    const auto energy = conductorState.energy.load();
    conductorState.energy = energy + (conductorState.targetEnergy - energy) * t;
}

// Node parameters reach their targets through the route caches, which join with the routes.
void ZarpoProject::syncModTargetBaseValues() noexcept {}
void ZarpoProject::writeModulationToNodes() noexcept {}
void ZarpoProject::syncGranularParams() noexcept {}

void ZarpoProject::processAutomation() noexcept
{
    modulationMatrix.processAutomationSources (clock.getCurrentBeat(), clock.getMasterTempo());
}

//==============================================================================
void ZarpoProject::registerGlobalTargets()
{
    auto target = std::make_shared<ModTarget> ("global:tempo", "Global:Tempo (BPM)", 20.0f, 300.0f, 120.0f);
    {
        const juce::ScopedLock sl (clock.getLock());
        std::swap (tempoTarget, target);
    }
    tempoTarget->setBaseValue ((float) baseTempo.load());
    modulationMatrix.registerTarget (tempoTarget);
}

void ZarpoProject::registerNodeTargets (CompositionNode* node)
{
    if (node == nullptr)
        return;

    const auto idText = node->id.toString();
    const auto nodeName = node->name;
    for (const auto& p : node->getParameters())
    {
        auto target = std::make_shared<ModTarget> (idText + ":" + p.id, nodeName + ":" + p.name,
                                                   p.minValue, p.maxValue, p.defaultValue);
        target->setBaseValue (p.value);
        modulationMatrix.registerTarget (std::move (target));
    }
}

void ZarpoProject::unregisterNodeTargets (CompositionNode* node)
{
    if (node == nullptr)
        return;

    const auto idText = node->id.toString();
    for (const auto& p : node->getParameters())
        modulationMatrix.unregisterTarget (idText + ":" + p.id);
}

void ZarpoProject::applyPluginModulationOnMessageThread()
{
    // Hosted plug-in parameters are written here once plug-in nodes are modulated.
}

//==============================================================================
void ZarpoProject::createDefaultEdit()
{
    releaseCurrentEdit (false);

    engine::Edit::Options options;
    const auto tempFolder = audioEngine.getTemporaryFileManager().getTempDirectory();
    options.editFileRetriever = [tempFolder]
    {
        return tempFolder == juce::File() ? juce::File() : tempFolder.getChildFile ("Untitled.tracktionedit");
    };
    options.filePathResolver = [] (const juce::String& path)
    {
        return juce::File::isAbsolutePath (path) ? juce::File (path) : juce::File();
    };

    edit = engine::Edit::createEmpty (audioEngine, std::move (options));
    edit->getTransport().endToEnd.setValue (true);
    disableWaveInputDevices();
    edit->getTransport().ensureContextAllocated (false);
}

void ZarpoProject::releaseCurrentEdit (bool saveFirst)
{
    if (edit == nullptr)
        return;

    if (linkMode == LinkMode::Link)
        edit->getAbletonLink().removeListener (this);

    edit->getTransport().stop (false, false, true);
    edit->getTransport().freePlaybackContext();

    if (saveFirst)
    {
        const auto file = edit->getFile();
        if (file != juce::File() && file.getParentDirectory().isDirectory())
            edit->saveToFile (file, true);
    }

    masterTrack = nullptr;
    busReturnTracks = {};
    edit.reset();
}

void ZarpoProject::disableWaveInputDevices()
{
    for (auto* device : audioEngine.getDeviceManager().getWaveInputDevices())
        device->setEnabled (false);
}

//==============================================================================
void ZarpoProject::setHostMidiSink (HostMidiCollector* collector)
{
    hostMidiSink = collector;
    for (auto& node : nodes)
        installHostSinkOnNode (node.get());
}

void ZarpoProject::installHostSinkOnNode (CompositionNode* node)
{
    // Only MIDI output nodes send to the host; they take sendToHostMidiSink as their sink when
    // a collector is set, and lose it otherwise.
    juce::ignoreUnused (node);
}

void ZarpoProject::sendToHostMidiSink (const juce::MidiMessage& message) noexcept
{
    if (hostMidiSink != nullptr)
        hostMidiSink->push (message.getRawData(), message.getRawDataSize(), clock.getCurrentBeat());
}

//==============================================================================
void ZarpoProject::play()
{
    if (linkMode == LinkMode::Link && linkStartStopSync && edit != nullptr)
        edit->getAbletonLink().requestStartStopChange (true);
    else
        playInternal();
}

void ZarpoProject::stop()
{
    if (linkMode == LinkMode::Link && linkStartStopSync && edit != nullptr)
        edit->getAbletonLink().requestStartStopChange (false);
    else
        stopInternal();
}

void ZarpoProject::playInternal()
{
    ZARPO_LOG (LogLevel::Info, "Play");
    clock.start();
    if (edit != nullptr)
        edit->getTransport().play (false);
}

void ZarpoProject::stopInternal()
{
    ZARPO_LOG (LogLevel::Info, "Stop");
    if (edit != nullptr)
        edit->getTransport().stop (false, false, true);

    // The clock's thread is stopped before any node is reset, so no step runs during the reset.
    clock.stop();

    if (metronome != nullptr)
        metronome->playing = false;

    sceneManager.cancelPendingDeferredWork();
    sceneManager.cancelCrossfade();
    cancelPendingUpdate();

    for (auto& node : nodes)
        node->reset();
}

void ZarpoProject::setRandomSeed (std::uint64_t seed)
{
    projectSeed = seed;
    projectRng.seed (seed ^ 0xC0FFEEull);
    for (auto& node : nodes)
        node->setRandomSeed (seed);
    modulationMatrix.reseedSources (seed);
}

//==============================================================================
juce::String ZarpoProject::linkModeToString (LinkMode mode)
{
    switch (mode)
    {
        case LinkMode::Link:        return "Link";
        case LinkMode::LinkAudio:   return "LinkAudio";
        case LinkMode::Off:         break;
    }
    return "Off";
}

ZarpoProject::LinkMode ZarpoProject::linkModeFromString (const juce::String& text)
{
    if (text == "Link")
        return LinkMode::Link;
    if (text == "LinkAudio")
        return LinkMode::LinkAudio;
    return LinkMode::Off;
}

void ZarpoProject::setLinkMode (LinkMode newMode)
{
    if (newMode == linkMode)
        return;

    if (linkMode == LinkMode::Link && edit != nullptr)
    {
        edit->getAbletonLink().setEnabled (false);
        edit->getAbletonLink().removeListener (this);
        ZARPO_LOG (LogLevel::Info, "Ableton Link disabled");
    }

    if (linkMode == LinkMode::LinkAudio && linkAudioController != nullptr)
    {
        linkAudioController.reset();
        ZARPO_LOG (LogLevel::Info, "Ableton Link Audio disabled");
    }

    linkMode = newMode;

    if (linkMode == LinkMode::Link && edit != nullptr)
    {
        edit->getAbletonLink().addListener (this);
        edit->getAbletonLink().setEnabled (true);
        if (linkStartStopSync)
            edit->getAbletonLink().enableStartStopSync (true);
        ZARPO_LOG (LogLevel::Info, "Ableton Link enabled");
    }

    if (linkMode == LinkMode::LinkAudio)
    {
        linkAudioController = std::make_unique<LinkAudioController> (*this, baseTempo.load());
        linkAudioController->enableStartStopSync (linkStartStopSync);
        // The master tap needs the mastering chain on the master track, which comes with track routing.
        ZARPO_LOG (LogLevel::Warn, "LinkAudio: no mastering plugin available - channel will not announce");
        ZARPO_LOG (LogLevel::Info, "Ableton Link Audio enabled");
    }

    notifyLinkListeners();
}

void ZarpoProject::addLinkListener (LinkListener* listener)
{
    linkListeners.push_back (listener);
}

void ZarpoProject::removeLinkListener (LinkListener* listener)
{
    linkListeners.erase (std::remove (linkListeners.begin(), linkListeners.end(), listener), linkListeners.end());
}

void ZarpoProject::notifyLinkListeners()
{
    const auto listeners = linkListeners;   // a listener may remove itself
    for (auto* listener : listeners)
        if (listener != nullptr)
            listener->linkStatusChanged();
}

std::size_t ZarpoProject::getLinkNumPeers() const
{
    if (linkMode == LinkMode::Link && edit != nullptr)
        return (std::size_t) edit->getAbletonLink().getNumPeers();
    if (linkMode == LinkMode::LinkAudio && linkAudioController != nullptr)
        return linkAudioController->getNumPeers();
    return 0;
}

void ZarpoProject::linkRequestedStartStopChange (bool shouldPlay)
{
    ZARPO_LOG (LogLevel::Info, "Link start/stop change: %s", shouldPlay ? "play" : "stop");
    if (shouldPlay)
        playInternal();
    else
        stopInternal();
}

void ZarpoProject::linkRequestedTempoChange (double bpm)
{
    baseTempo = bpm;
    ZARPO_LOG (LogLevel::Info, "Link tempo change: %.1f BPM", bpm);
    clock.setMasterTempo (bpm);
    if (edit != nullptr)
        edit->tempoSequence.getTempo (0)->setBpm (bpm);
}

void ZarpoProject::linkConnectionChanged()
{
    ZARPO_LOG (LogLevel::Info, "Link connection changed: %zu peers", getLinkNumPeers());
    notifyLinkListeners();
}

void ZarpoProject::linkRequestedPositionChange (double beatDifference)
{
    if (edit == nullptr)
        return;

    if (auto* context = edit->getTransport().getCurrentPlaybackContext())
    {
        const auto beats = edit->tempoSequence.toBeats (context->getPosition()) + beatDifference;
        context->postPosition (edit->tempoSequence.toTime (beats));
    }
}

void ZarpoProject::handleAsyncUpdate()
{
    // The realtime tempo hand-off to the edit arrives here once scene crossfades move the tempo.
}

//==============================================================================
void ZarpoProject::timerCallback()
{
    ++graphPollCount;
    rebuildPlaybackGraphWhenReady();
}

void ZarpoProject::rebuildPlaybackGraphWhenReady()
{
    stopTimer();
    if (edit != nullptr)
        edit->getTransport().ensureContextAllocated (true);
}
} // namespace zarpo
