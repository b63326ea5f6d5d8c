#include "core/ZarpoProject.h"

#include "audio/LinkAudioController.h"
#include "audio/LinkAudioInputPlugin.h"
#include "audio/LinkAudioMasterTap.h"
#include "audio/MasteringChainPlugin.h"
#include "audio/Metronome.h"
#include "audio/MixerChannelPlugin.h"
#include "audio/MonoDuplicatorPlugin.h"
#include "audio/RecordingCapturePlugin.h"
#include "composition/AudioInputNode.h"
#include "composition/LinkAudioInputNode.h"
#include "composition/CompositionNode.h"
#include "composition/Generator.h"
#include "composition/LiveCode.h"
#include "composition/MidiOutputNode.h"
#include "composition/OscOutputNode.h"
#include "composition/MixerNode.h"
#include "composition/Pattern.h"
#include "composition/PluginNode.h"
#include "composition/Sequencer.h"
#include "composition/transformers/ScaleQuantizer.h"
#include "composition/transformers/Transformer.h"
#include "composition/Rhythm.h"
#include "core/Conductor.h"
#include "core/HostMidiCollector.h"
#include "core/Logger.h"
#include "core/MTSManager.h"
#include "core/PluginNodeLoader.h"
#include "core/PrerenderClips.h"

#include "engine/DeviceManager.h"
#include "engine/EditPlaybackContext.h"
#include "engine/Engine.h"
#include "engine/plugins/AuxReturnPlugin.h"
#include "engine/plugins/AuxSendPlugin.h"
#include "engine/plugins/ExternalPlugin.h"
#include "engine/plugins/LevelMeterPlugin.h"
#include "engine/plugins/VolumeAndPanPlugin.h"
#include "modulation/AutomationSource.h"

#include <algorithm>
#include <optional>

namespace zarpo
{
namespace
{
constexpr int maxNestedHandOvers = 32;
constexpr int maxHandOversPerEvent = 4096;
const char* const masteringChainType = "zarpo_mastering_chain";

bool carriesOnlyMixStages (const engine::AudioTrack& track)
{
    for (auto* plugin : track.pluginList)
        if (dynamic_cast<engine::VolumeAndPanPlugin*> (plugin) == nullptr && dynamic_cast<engine::LevelMeterPlugin*> (plugin) == nullptr)
            return false;
    return true;
}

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
    Conductor::prepare();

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

    // A copy of a node already in the project becomes a node of its own: a fresh id, and none of
    // the original's callbacks, which would route its notes as if they were the original's.
    if (raw->id.isNull() || findNodeById (raw->id) != nullptr)
    {
        raw->id = juce::Uuid();
        detachNodeCallbacks (*raw);
    }

    raw->connectionLock = &clock.getLock();
    if (auto* generator = dynamic_cast<Generator*> (raw))
        generator->conductor = &conductorState;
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

    if (auto* sequencer = dynamic_cast<Sequencer*> (node))
        disconnectSequencer (sequencer);
    if (auto* midiOutput = dynamic_cast<MidiOutputNode*> (node))
        midiOutput->closeDevice();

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
                    // The clock thread must never see the node half detached.
                    const juce::ScopedLock sl (clock.getLock());
                    plugin = std::move (pluginNode->plugin);
                    ownTrack = pluginNode->isMidiEffect && pluginNode->holdingTrack != nullptr ? pluginNode->holdingTrack
                                                                                              : pluginNode->track;
                    pluginNode->track = nullptr;
                    pluginNode->holdingTrack = nullptr;
                }
                if (plugin != nullptr)
                    plugin->deleteFromParent();
                if (ownTrack != nullptr && isLiveTrack (ownTrack.get()) && carriesOnlyMixStages (*ownTrack))
                    edit->deleteTrack (ownTrack.get());
            }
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

void ZarpoProject::wireUpRhythm (Rhythm* rhythm)
{
    if (rhythm != nullptr)
        wireUpNoteSource (*rhythm, rhythm->onNoteEvent, "Wired up rhythm: %s");
}

void ZarpoProject::wireUpGenerator (Generator* generator)
{
    if (generator == nullptr)
        return;
    generator->conductor = &conductorState;
    wireUpNoteSource (*generator, generator->onNoteEvent, "Wired up generator: %s");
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
// Real-time: [clock, msg, midi] under the clock lock ------------------------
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
    else if (auto* rhythm = dynamic_cast<Rhythm*> (source))
        outputRouting = rhythm->states[(size_t) rhythm->activeState].outputRouting;

    bool served = false;
    ++routingDepth;
    const auto& outputs = source->getOutputs();
    for (size_t i = 0; i < outputs.size(); ++i)
    {
        const auto& connection = outputs[i];
        if (outputRouting == 1 && connection.sourcePort != event.port)
            continue;

        auto* target = findNodeById (connection.targetId);
        if (target == nullptr)
            continue;

        // A loop in the graph (possible only through a damaged file) would never end.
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

        serveNoteTarget (*target, connection, event, served);
    }
    --routingDepth;

    if (event.noteOn && served)
        ZARPO_LOG (LogLevel::Debug, "Routed note %d from %s to target(s)", event.note.pitch, source->name.toRawUTF8());
}

void ZarpoProject::serveNoteTarget (CompositionNode& target, const NodeConnection& connection,
                                    const NoteEvent& event, bool& served) noexcept
{
    if (auto* plugin = dynamic_cast<PluginNode*> (&target))
    {
        served = true;
        if (plugin->isMidiEffect)
        {
            // The MIDI-effect plug-in plays inside the instrument's chain; the note goes on to it.
            plugin->receiveNoteEvent (event);
            routeNoteToConnectedNodes (plugin, event);
            return;
        }

        if (prerendering && plugin->track != nullptr)
        {
            const auto velocity = juce::jlimit (0, 127, (int) (event.note.velocity * 127.0f));
            auto message = event.noteOn ? juce::MidiMessage::noteOn (1, juce::jlimit (0, 127, event.note.pitch), (juce::uint8) velocity)
                                        : juce::MidiMessage::noteOff (1, juce::jlimit (0, 127, event.note.pitch), (juce::uint8) 0);
            message.setTimeStamp (prerenderTime);
            prerenderSequences[plugin->track.get()].addEvent (message);
            return;
        }

        plugin->receiveNoteEvent (event);
        return;
    }

    if (auto* transformer = dynamic_cast<Transformer*> (&target))
    {
        served = true;
        if (connection.targetPort == 1)
            transformer->receiveLearnNoteEvent (event);
        else
            transformer->receiveNoteEvent (event);
        return;
    }

    // Outputs stay silent while notes are pre-rendered; they count as served either way.
    if (auto* midiOutput = dynamic_cast<MidiOutputNode*> (&target))
    {
        served = true;
        if (! prerendering)
            midiOutput->receiveNoteEvent (event);
        return;
    }

    if (auto* oscOutput = dynamic_cast<OscOutputNode*> (&target))
    {
        served = true;
        if (! prerendering)
            oscOutput->receiveNoteEvent (event);
    }
}

//==============================================================================
namespace
{
/** Whether notes that reach this node can leave it along its outputs. */
bool passesNotesOn (const CompositionNode& node)
{
    if (auto* plugin = dynamic_cast<const PluginNode*> (&node))
        return plugin->isMidiEffect;
    return node.getType() != CompositionNode::Type::Mixer;
}
} // namespace

bool ZarpoProject::wouldCloseNoteCycle (const CompositionNode* source, const CompositionNode* target) const
{
    if (source == nullptr || target == nullptr)
        return false;
    if (source == target)
        return true;

    std::vector<const CompositionNode*> toVisit { target };
    std::vector<juce::Uuid> visited;
    while (! toVisit.empty())
    {
        const auto* node = toVisit.back();
        toVisit.pop_back();
        if (node == source)
            return true;
        if (std::find (visited.begin(), visited.end(), node->id) != visited.end())
            continue;
        visited.push_back (node->id);
        if (! passesNotesOn (*node))
            continue;
        for (const auto& c : node->getOutputs())
            if (const auto* next = findNodeById (c.targetId))
                toVisit.push_back (next);
    }
    return false;
}

bool ZarpoProject::connectNodes (CompositionNode* source, CompositionNode* target, int sourcePort, int targetPort)
{
    if (source == nullptr || target == nullptr || source == target)
        return false;

    const bool carriesNotes = source->getOutputSignalType() != CompositionNode::SignalType::Audio;
    if (carriesNotes && wouldCloseNoteCycle (source, target))
    {
        ZARPO_LOG (LogLevel::Info, "Connection refused: %s -> %s would close a loop of notes",
                   source->name.toRawUTF8(), target->name.toRawUTF8());
        return false;
    }

    NodeConnection connection { source->id, target->id, sourcePort, targetPort };
    source->addOutput (connection);
    target->addInput (connection);
    wireConnection (source, target);
    return true;
}

namespace
{
bool isNoteReceiver (const CompositionNode& node)
{
    switch (node.getType())
    {
        case CompositionNode::Type::Plugin:
        case CompositionNode::Type::Transformer:
        case CompositionNode::Type::Slicer:
        case CompositionNode::Type::Granular:
        case CompositionNode::Type::MidiOutput:
        case CompositionNode::Type::OscOutput:
            return true;
        default:
            return false;
    }
}

bool isInstrument (const PluginNode& node) { return ! node.isEffect && ! node.isMidiEffect; }
} // namespace

void ZarpoProject::wireConnection (CompositionNode* source, CompositionNode* target)
{
    if (source == nullptr || target == nullptr)
        return;

    using Type = CompositionNode::Type;

    // Group pins stand for the nodes behind them: wire every pair they join.
    if (source->getType() == Type::GroupInput || source->getType() == Type::GroupOutput)
    {
        const auto inputs = source->getInputs();
        for (const auto& c : inputs)
            if (auto* feeder = findNodeById (c.sourceId); feeder != nullptr && feeder != source)
                wireConnection (feeder, target);
        return;
    }
    if (target->getType() == Type::GroupOutput || target->getType() == Type::GroupInput)
    {
        const auto outputs = target->getOutputs();
        for (const auto& c : outputs)
            if (auto* fed = findNodeById (c.targetId); fed != nullptr && fed != target)
                wireConnection (source, fed);
        return;
    }

    switch (source->getType())
    {
        case Type::Pattern:
            if (isNoteReceiver (*target))
                wireUpPattern (static_cast<Pattern*> (source));
            break;
        case Type::Rhythm:
            if (isNoteReceiver (*target))
                wireUpRhythm (static_cast<Rhythm*> (source));
            break;
        case Type::Generator:
        case Type::LiveCode:
            wireUpNodeForPlayback (source);
            break;
        case Type::Transformer:
            wireUpTransformer (dynamic_cast<Transformer*> (source));
            break;
        case Type::Sequencer:
            if (target->acceptsControlInput())
                connectSequencerToTarget (static_cast<Sequencer*> (source), target);
            break;
        case Type::Plugin:
        {
            auto& s = static_cast<PluginNode&> (*source);
            auto* t = dynamic_cast<PluginNode*> (target);
            if (s.isMidiEffect)
            {
                if (t != nullptr && isInstrument (*t))
                    moveMidiEffectChainToInstrumentTrack (&s, t);
            }
            else if (t != nullptr && t->isEffect)
            {
                resolvePluginTrack (s);
                resolvePluginTrack (*t);
                if (s.track != nullptr && t->track != nullptr)
                {
                    routeTrackToTrack (s.track.get(), t->track.get());
                    if (feedsMixer (*t))
                    {
                        s.track->setMute (false);
                        t->track->setMute (false);
                    }
                    rebuildPlaybackGraphWhenReady();
                }
            }
            break;
        }
        default:
            break;
    }

    ZARPO_LOG (LogLevel::Info, "Wired connection: %s -> %s", source->name.toRawUTF8(), target->name.toRawUTF8());
}

void ZarpoProject::disconnectNodes (CompositionNode* source, CompositionNode* target)
{
    if (source == nullptr || target == nullptr)
        return;

    using Type = CompositionNode::Type;

    if (source->getType() == Type::GroupInput || source->getType() == Type::GroupOutput)
    {
        const auto inputs = source->getInputs();
        for (const auto& c : inputs)
            if (auto* feeder = findNodeById (c.sourceId); feeder != nullptr && feeder != source)
                disconnectNodes (feeder, target);
        return;
    }
    if (target->getType() == Type::GroupOutput || target->getType() == Type::GroupInput)
    {
        const auto outputs = target->getOutputs();
        for (const auto& c : outputs)
            if (auto* fed = findNodeById (c.targetId); fed != nullptr && fed != target)
                disconnectNodes (source, fed);
        return;
    }

    if (auto* sequencer = dynamic_cast<Sequencer*> (source))
        disconnectSequencer (sequencer);

    if (auto* mixer = dynamic_cast<MixerNode*> (target))
    {
        std::vector<int> ports;
        for (const auto& c : mixer->getInputs())
            if (c.sourceId == source->id)
                ports.push_back (c.targetPort);
        source->removeOutput (target->id);
        target->removeInput (source->id);
        for (auto port : ports)
            mixer->removeChannelState (port);
    }
    else
    {
        source->removeOutput (target->id);
        target->removeInput (source->id);
    }

    if (auto* midiEffect = dynamic_cast<PluginNode*> (source);
        midiEffect != nullptr && midiEffect->isMidiEffect && ! midiEffect->hostInstrumentNodeId.isNull())
    {
        bool stillHosted = false;
        for (const auto& c : midiEffect->getOutputs())
            if (auto* next = dynamic_cast<PluginNode*> (findNodeById (c.targetId)))
                if (isInstrument (*next) || (next->isMidiEffect && ! next->hostInstrumentNodeId.isNull()))
                    stillHosted = true;
        if (! stillHosted)
            moveMidiEffectToHoldingTrack (midiEffect);
    }

    ZARPO_LOG (LogLevel::Info, "Disconnected: %s -> %s", source->name.toRawUTF8(), target->name.toRawUTF8());
}

void ZarpoProject::detachPluginNodeConnections (PluginNode* node)
{
    if (node == nullptr)
        return;

    const auto inputs = node->getInputs();
    const auto outputs = node->getOutputs();
    std::vector<juce::Uuid> formerSources;

    for (const auto& c : inputs)
        if (auto* from = findNodeById (c.sourceId))
        {
            disconnectNodes (from, node);
            formerSources.push_back (c.sourceId);
        }
    for (const auto& c : outputs)
        if (auto* to = findNodeById (c.targetId))
            disconnectNodes (node, to);

    for (const auto& id : formerSources)
        if (auto* instrument = dynamic_cast<PluginNode*> (findNodeById (id)))
            if (isInstrument (*instrument) && instrument->track != nullptr && ! feedsEffect (*instrument))
            {
                routeTrackToMaster (instrument->track.get());
                instrument->track->setMute (false);
            }

    rebuildPlaybackGraphWhenReady();
}

bool ZarpoProject::feedsMixer (const CompositionNode& node) const
{
    for (const auto& c : node.getOutputs())
        if (auto* to = findNodeById (c.targetId); to != nullptr && to->getType() == CompositionNode::Type::Mixer)
            return true;
    return false;
}

bool ZarpoProject::feedsEffect (const CompositionNode& node) const
{
    for (const auto& c : node.getOutputs())
        if (auto* to = dynamic_cast<const PluginNode*> (findNodeById (c.targetId)); to != nullptr && to->isEffect)
            return true;
    return false;
}

void ZarpoProject::resolvePluginTrack (PluginNode& node)
{
    if (node.track == nullptr && node.plugin != nullptr)
        if (auto* owner = node.plugin->getOwnerTrack())
        {
            const juce::ScopedLock sl (clock.getLock());
            node.track = owner;
        }
}

//==============================================================================
void ZarpoProject::wireUpNodeForPlayback (CompositionNode* node)
{
    jassert (node != nullptr);
    if (node == nullptr)
        return;

    if (auto* sequencer = dynamic_cast<Sequencer*> (node))
    {
        clock.assignNodeToTrack (node, 0);
        wireUpSequencer (sequencer);
        return;
    }

    if (auto* pattern = dynamic_cast<Pattern*> (node))
        wireUpNoteSource (*pattern, pattern->onNoteEvent, "Wired up node: %s");
    else if (auto* rhythm = dynamic_cast<Rhythm*> (node))
        wireUpNoteSource (*rhythm, rhythm->onNoteEvent, "Wired up node: %s");
    else if (auto* liveCode = dynamic_cast<LiveCode*> (node))
        wireUpNoteSource (*liveCode, liveCode->onNoteEvent, "Wired up node: %s");
    else if (auto* generator = dynamic_cast<Generator*> (node))
        wireUpGenerator (generator);
    else
    {
        clock.assignNodeToTrack (node, 0);
        ZARPO_LOG (LogLevel::Debug, "Wired up node: %s", node->name.toRawUTF8());
    }
}

void ZarpoProject::wireUpTransformer (Transformer* transformer)
{
    if (transformer != nullptr)
        wireUpNoteSource (*transformer, transformer->onNoteEvent, "Wired up transformer: %s");
}

void ZarpoProject::connectSequencerToTarget (Sequencer* sequencer, CompositionNode* target)
{
    if (sequencer == nullptr || target == nullptr)
        return;

    sequencer->targetNodeId = target->id;
    sequencer->targetStateCount = target->getNumStates();
    {
        const juce::ScopedLock sl (clock.getLock());
        target->onLoopComplete = [sequencer, target]
        {
            sequencer->targetStateCount = target->getNumStates();
            sequencer->advanceStep();
            const auto step = sequencer->getStep (sequencer->currentStep);
            if (step >= 0 && step < target->getNumStates())
                target->setActiveState (step);
        };
    }
    ZARPO_LOG (LogLevel::Debug, "Connected sequencer %s to target %s", sequencer->name.toRawUTF8(), target->name.toRawUTF8());
}

void ZarpoProject::wireUpSequencer (Sequencer* sequencer)
{
    if (sequencer == nullptr)
        return;
    if (! sequencer->targetNodeId.isNull())
        if (auto* target = findNodeById (sequencer->targetNodeId))
            connectSequencerToTarget (sequencer, target);
    ZARPO_LOG (LogLevel::Debug, "Wired up sequencer: %s", sequencer->name.toRawUTF8());
}

void ZarpoProject::disconnectSequencer (Sequencer* sequencer)
{
    if (sequencer == nullptr)
        return;
    if (! sequencer->targetNodeId.isNull())
        if (auto* target = findNodeById (sequencer->targetNodeId))
        {
            const juce::ScopedLock sl (clock.getLock());
            target->onLoopComplete = nullptr;
        }
    sequencer->targetNodeId = juce::Uuid::null();
    sequencer->targetStateCount = 0;
}

//==============================================================================
bool ZarpoProject::isLiveTrack (const engine::AudioTrack* track) const noexcept
{
    return track != nullptr && edit != nullptr && track->getEdit() == edit.get() && track->isInEdit();
}

void ZarpoProject::routeTrackToTrack (engine::AudioTrack* from, engine::AudioTrack* to)
{
    if (from == nullptr || to == nullptr)
        return;
    from->getOutput().setOutputToTrack (to);
    ZARPO_LOG (LogLevel::Debug, "Routed track '%s' -> '%s'", from->getName().toRawUTF8(), to->getName().toRawUTF8());
}

void ZarpoProject::routeTrackToMaster (engine::AudioTrack* track)
{
    if (track == nullptr)
        return;

    if (masterTrack != nullptr && masterTrack != track && isLiveTrack (masterTrack))
    {
        track->getOutput().setOutputToTrack (masterTrack);
        ZARPO_LOG (LogLevel::Debug, "Routed track '%s' -> ~Master track", track->getName().toRawUTF8());
    }
    else
    {
        track->getOutput().setOutputToDefaultDevice();
        ZARPO_LOG (LogLevel::Debug, "Routed track '%s' -> device (no master track)", track->getName().toRawUTF8());
    }
}

engine::AudioTrack* ZarpoProject::getMasterTrack() const noexcept
{
    return isLiveTrack (masterTrack) ? masterTrack : nullptr;
}

engine::Plugin* ZarpoProject::getMasteringPlugin() const
{
    if (auto* master = getMasterTrack())
        for (auto* plugin : master->pluginList)
            if (plugin->getPluginType() == masteringChainType)
                return plugin;
    return nullptr;
}

void ZarpoProject::ensureMasterTrack()
{
    if (edit == nullptr)
        return;

    const auto tracks = edit->getAudioTracks();
    auto insertMasteringChain = [this] (engine::AudioTrack& track)
    {
        if (auto chain = edit->getPluginCache().createNewPlugin (masteringChainType, {}))
            track.pluginList.insertPlugin (chain, std::max (0, track.pluginList.size() - 1));
        else
            ZARPO_LOG (LogLevel::Warn, "Failed to create MasteringChainPlugin");
    };

    if (auto existing = edit->findAudioTrackNamed ("~Master"))
    {
        masterTrack = existing.get();
        if (getMasteringPlugin() != nullptr)
            ZARPO_LOG (LogLevel::Info, "Found existing ~Master track with MasteringChainPlugin");
        else
        {
            insertMasteringChain (*masterTrack);
            ZARPO_LOG (LogLevel::Info, "Inserted MasteringChainPlugin on existing ~Master track");
        }
    }
    else
    {
        auto* track = edit->insertNewAudioTrack();
        if (track == nullptr)
        {
            ZARPO_LOG (LogLevel::Warn, "Failed to create ~Master track");
            return;
        }
        masterTrack = track;
        track->setName ("~Master");
        track->getOutput().setOutputToDefaultDevice();
        insertMasteringChain (*track);

        for (auto* other : tracks)
            if (other != masterTrack && ! other->getName().startsWith ("~")
                && other->getOutput().getOutputDeviceID().isNotEmpty())
                routeTrackToMaster (other);

        edit->getTransport().ensureContextAllocated (true);
        ZARPO_LOG (LogLevel::Info, "Created ~Master track with MasteringChainPlugin");
    }

    // The mastering chain renders the metronome into the master output once it takes one.
    ensureBusReturnTracks();
}

void ZarpoProject::ensureBusReturnTracks()
{
    if (edit == nullptr)
        return;
    if (getMasterTrack() == nullptr)
    {
        ensureMasterTrack();
        if (getMasterTrack() == nullptr)
            return;
    }

    const char* names[] = { "~BusReturn1", "~BusReturn2" };
    for (int bus = 0; bus < 2; ++bus)
    {
        const juce::String trackName (names[bus]);
        if (auto existing = edit->findAudioTrackNamed (trackName))
        {
            busReturnTracks[(size_t) bus] = existing.get();
            if (auto auxReturn = existing->pluginList.findFirstOfType<engine::AuxReturnPlugin>())
            {
                if (auxReturn->busNumber.get() != bus)
                {
                    ZARPO_LOG (LogLevel::Warn, "%s: AuxReturnPlugin has bus %d, expected %d  -  fixing",
                               trackName.toRawUTF8(), auxReturn->busNumber.get(), bus);
                    auxReturn->setBusNumber (bus);
                }
            }
            else
            {
                ZARPO_LOG (LogLevel::Warn, "%s: missing AuxReturnPlugin  -  inserting", trackName.toRawUTF8());
                if (auto created = edit->getPluginCache().createNewPlugin (engine::AuxReturnPlugin::xmlTypeName, {}))
                {
                    existing->pluginList.insertPlugin (created, 0);
                    if (auto* r = dynamic_cast<engine::AuxReturnPlugin*> (created.get()))
                        r->setBusNumber (bus);
                }
            }
            ZARPO_LOG (LogLevel::Info, "Found existing %s track (muted=%s)", trackName.toRawUTF8(),
                       existing->isMuted() ? "yes" : "no");
            continue;
        }

        auto* track = edit->insertNewAudioTrack();
        if (track == nullptr)
        {
            ZARPO_LOG (LogLevel::Warn, "Failed to create %s track", trackName.toRawUTF8());
            continue;
        }
        busReturnTracks[(size_t) bus] = track;
        track->setName (trackName);
        if (auto created = edit->getPluginCache().createNewPlugin (engine::AuxReturnPlugin::xmlTypeName, {}))
        {
            track->pluginList.insertPlugin (created, 0);
            auto* r = dynamic_cast<engine::AuxReturnPlugin*> (created.get());
            if (r != nullptr)
                r->setBusNumber (bus);
            ZARPO_LOG (LogLevel::Info, "  AuxReturn bus %d: actual busNum=%d enabled=%s", bus,
                       r != nullptr ? r->busNumber.get() : -1, created->isEnabled() ? "yes" : "no");
        }
        else
        {
            ZARPO_LOG (LogLevel::Warn, "Failed to create AuxReturnPlugin for bus %d", bus);
        }
        routeTrackToMaster (track);
        ZARPO_LOG (LogLevel::Info, "Plugin chain on '%s':", trackName.toRawUTF8());
        int index = 0;
        for (auto* plugin : track->pluginList)
            ZARPO_LOG (LogLevel::Info, "  [%d] %s", index++, plugin->getName().toRawUTF8());
        ZARPO_LOG (LogLevel::Info, "Created %s track with AuxReturnPlugin (bus %d)", trackName.toRawUTF8(), bus);
    }

    edit->getTransport().ensureContextAllocated (true);
}

engine::AudioTrack* ZarpoProject::getBusReturnTrack (int index) const noexcept
{
    if (index < 0 || index > 1)
        return nullptr;
    auto* track = busReturnTracks[(size_t) index];
    return isLiveTrack (track) ? track : nullptr;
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
            modulationMatrix.syncToPosition (clock.getCurrentBeat(), clock.getMasterTempo());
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
    modulationMatrix.setSourceTempo (clock.getMasterTempo());
    modulationMatrix.process (seconds);

    enterTickStage (TickStage::writeModulation);
    writeModulationToNodes();

    enterTickStage (TickStage::granularParameters);
    syncGranularParams();

    enterTickStage (TickStage::tempoModulation);
    if (tempoTarget != nullptr && linkMode == LinkMode::Off)
    {
        // The tempo target's range ends at 300 BPM, the clock's at 999: while nothing modulates the
        // tempo, the project's own tempo holds, not the target's clamped copy of it.
        const auto modulatedTempo = (double) tempoTarget->getValue();
        const bool isModulated = std::abs (modulatedTempo - (double) tempoTarget->getBaseValue()) > 1.0e-7;
        const auto tempo = isModulated ? modulatedTempo : baseTempo.load();
        if (std::abs (tempo - clock.getMasterTempo()) > 0.01)
            clock.setMasterTempo (tempo);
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
    Conductor::advance (conductorState, seconds, clock.getCurrentBeat(), clock.getBeatsPerBar(), masterKeyIsMinorScale,
                        projectRng);
}

void ZarpoProject::rebuildModulationCacheIfNeeded() noexcept
{
    const auto version = modulationMatrix.getRoutingVersion();
    if (cachedRoutingVersion == version)
        return;

    modulationWiring.rebuildCaches (modulationMatrix, nodes, [] (CompositionNode& node) -> engine::Plugin*
    {
        auto* pluginNode = dynamic_cast<PluginNode*> (&node);
        return pluginNode != nullptr ? pluginNode->plugin.get() : nullptr;
    });
    cachedRoutingVersion = version;
}

void ZarpoProject::syncModTargetBaseValues() noexcept
{
    rebuildModulationCacheIfNeeded();
    modulationWiring.syncBaseValues();
}

void ZarpoProject::writeModulationToNodes() noexcept
{
    rebuildModulationCacheIfNeeded();
    modulationWiring.writeModulationToNodes();
}

// The grain players come with the Granular nodes; until then the cache has nothing to hold.
void ZarpoProject::rebuildGranularPluginCacheIfNeeded() noexcept
{
    if (modulationCacheDirty)
        modulationCacheDirty = false;
}

void ZarpoProject::syncGranularParams() noexcept
{
    rebuildGranularPluginCacheIfNeeded();
}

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

    auto* pluginNode = dynamic_cast<PluginNode*> (node);
    ModulationWiring::registerNodeTargets (modulationMatrix, *node, pluginNode != nullptr ? pluginNode->plugin.get() : nullptr);
}

void ZarpoProject::unregisterNodeTargets (CompositionNode* node)
{
    if (node == nullptr)
        return;

    auto* pluginNode = dynamic_cast<PluginNode*> (node);
    ModulationWiring::unregisterNodeTargets (modulationMatrix, *node, pluginNode != nullptr ? pluginNode->plugin.get() : nullptr);
}

void ZarpoProject::deferredRegisterPluginTargetsWhenReady (const juce::Uuid& nodeId, int triesLeft)
{
    if (triesLeft <= 0)
        return;

    auto* pluginNode = dynamic_cast<PluginNode*> (findNodeById (nodeId));
    if (pluginNode == nullptr)
        return;
    auto* hosted = dynamic_cast<engine::ExternalPlugin*> (pluginNode->plugin.get());
    if (hosted == nullptr)
        return;

    if (hosted->getAudioPluginInstance() == nullptr || hosted->isInitialisingAsync())
    {
        std::weak_ptr<bool> alive = lifetimeToken;
        juce::Timer::callAfterDelay (250, [this, alive, nodeId, triesLeft]
        {
            if (! alive.expired())
                deferredRegisterPluginTargetsWhenReady (nodeId, triesLeft - 1);
        });
        return;
    }

    const juce::ScopedLock sl (clock.getLock());
    registerNodeTargets (pluginNode);
    cachedRoutingVersion = -1;
}

void ZarpoProject::applyPluginModulationOnMessageThread()
{
    {
        const juce::ScopedLock sl (clock.getLock());
        modulationWiring.collectPluginWrites (cachedRoutingVersion == modulationMatrix.getRoutingVersion());
    }
    // Outside the clock lock, so no plug-in parameter listener runs under it.
    modulationWiring.writeCollectedPluginValues();
}

//==============================================================================
void ZarpoProject::prerenderMidiToClips (double seconds)
{
    ZARPO_LOG (LogLevel::Info, "Pre-rendering MIDI for %.1f seconds", seconds);
    stopInternal();
    clock.reset();
    for (auto& node : nodes)
        node->reset();

    prerendering = true;
    prerenderTime = 0.0;
    prerenderSequences.clear();

    // A length that is not finite would never end the loop below.
    const auto totalMs = seconds * 1000.0;
    if (std::isfinite (totalMs) && totalMs > 0.0)
    {
        for (double t = 0.0; t < totalMs; t += 1.0)
        {
            prerenderTime = t / 1000.0;
            clock.advanceManually (1.0);
        }
        prerendering = false;
        PrerenderClips::createClips (edit.get(), prerenderSequences, seconds);
    }
    prerendering = false;

    for (auto& node : nodes)
        node->reset();
}

void ZarpoProject::clearTemporaryMidiClips()
{
    PrerenderClips::clearClips (edit.get(), prerenderSequences);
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
        detachInputNodeTracks();
        // The plug-in cache points into those plug-ins: no one may use it before the clock rebuilds it.
        cachedRoutingVersion = -1;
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
    if (auto* midiOutput = dynamic_cast<MidiOutputNode*> (node))
    {
        const juce::ScopedLock sl (clock.getLock());
        if (hostMidiSink != nullptr)
            midiOutput->hostSink = [this] (const juce::MidiMessage& message) { sendToHostMidiSink (message); };
        else
            midiOutput->hostSink = nullptr;
    }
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
    // The master track with its mastering chain and bus returns is made on first need.
    if (edit != nullptr && getMasterTrack() == nullptr)
        ensureMasterTrack();
    prepareMetronomeForPlayback();
    clock.start();
    modulationMatrix.syncToPosition (clock.getCurrentBeat(), clock.getMasterTempo());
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

    for (auto& source : modulationMatrix.getSourcesUnlocked())
        if (auto* automation = dynamic_cast<AutomationSource*> (source.get()); automation != nullptr && automation->isRecording())
            automation->stopRecording();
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
        if (auto* chain = dynamic_cast<MasteringChainPlugin*> (getMasteringPlugin()))
            chain->setLinkAudioTap (nullptr);
        linkAudioController.reset();
        rebindLinkAudioInputPlugins();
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
        installLinkAudioMasterTap();
        rebindLinkAudioInputPlugins();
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
    applyTempoLocally (bpm);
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
    if (edit == nullptr)
        return;

    applyTempoToEdit (baseTempo.load());
    resyncAllWaveforms();
}

//==============================================================================
void ZarpoProject::timerCallback()
{
    ++graphPollCount;
    rebuildPlaybackGraphWhenReady();
}

void ZarpoProject::rebuildPlaybackGraphWhenReady()
{
    if (edit == nullptr)
        return;

    constexpr int maxPolls = 80;
    bool asyncStillPending = false;

    for (auto& node : nodes)
    {
        auto* pluginNode = dynamic_cast<PluginNode*> (node.get());
        auto* external = pluginNode != nullptr ? dynamic_cast<engine::ExternalPlugin*> (pluginNode->plugin.get()) : nullptr;
        if (external == nullptr)
            continue;

        if (external->isInitialisingAsync())
        {
            if (! isTimerRunning())
            {
                graphPollCount = 0;
                ZARPO_LOG (LogLevel::Info, "Plugin '%s' still loading async  -  polling for completion", pluginNode->name.toRawUTF8());
                startTimer (100);
            }
            if (graphPollCount < maxPolls)
                return;
            ZARPO_LOG (LogLevel::Warn, "Plugin '%s' async init timed out after %d polls  -  forcing graph rebuild",
                       pluginNode->name.toRawUTF8(), graphPollCount);
            asyncStillPending = true;
            break;
        }

        if (external->getAudioPluginInstance() == nullptr)
            ZARPO_LOG (LogLevel::Warn, "Plugin '%s' async init completed but instance is null", pluginNode->name.toRawUTF8());
    }

    if (! waitingForDevice)
    {
        stopTimer();
        graphPollCount = 0;
    }

    checkPluginTracks();

    auto& devices = audioEngine.getDeviceManager();
    if (devices.getSampleRate() <= 0.0 || devices.getBlockSize() < 1)
    {
        if (! waitingForDevice)
        {
            waitingForDevice = true;
            graphPollCount = 0;
            ZARPO_LOG (LogLevel::Warn, "Audio device not ready (sampleRate=0)  -  deferring graph rebuild");
            startTimer (100);
        }
        if (graphPollCount < maxPolls)
            return;
        ZARPO_LOG (LogLevel::Warn, "Audio device wait timed out  -  forcing graph rebuild");
    }

    if (waitingForDevice)
    {
        waitingForDevice = false;
        stopTimer();
        graphPollCount = 0;
    }

    edit->getTransport().ensureContextAllocated (true);
    ZARPO_LOG (LogLevel::Info, "Playback graph rebuilt (asyncStillPending=%s)", asyncStillPending ? "yes" : "no");
}

void ZarpoProject::checkPluginTracks()
{
    auto yesNo = [] (bool b) { return b ? "yes" : "no"; };

    for (auto& node : nodes)
    {
        auto* pluginNode = dynamic_cast<PluginNode*> (node.get());
        if (pluginNode == nullptr || pluginNode->track == nullptr)
            continue;
        auto& track = *pluginNode->track;

        if (pluginNode->isEffect || pluginNode->isMidiEffect)
        {
            if (! feedsMixer (*pluginNode) && pluginNode->getInputs().empty() && ! track.isMuted())
            {
                ZARPO_LOG (LogLevel::Warn, "Effect '%s' track was unexpectedly unmuted with no connections  -  re-muting",
                           pluginNode->name.toRawUTF8());
                track.setMute (true);
            }
        }
        else
        {
            if (pluginNode->isHostedPlugin())
                pluginNode->plugin->setEnabled (true);
            if (! feedsEffect (*pluginNode))
            {
                if (track.getOutput().getOutputDeviceID().isEmpty())
                {
                    ZARPO_LOG (LogLevel::Debug, "Plugin '%s' track has no output  -  re-routing to master", pluginNode->name.toRawUTF8());
                    routeTrackToMaster (&track);
                }
                if (track.isMuted())
                {
                    ZARPO_LOG (LogLevel::Warn, "Plugin '%s' track was muted  -  unmuting", pluginNode->name.toRawUTF8());
                    track.setMute (false);
                }
            }
        }
    }

    for (auto& node : nodes)
    {
        auto* pluginNode = dynamic_cast<PluginNode*> (node.get());
        if (pluginNode == nullptr)
            continue;
        auto* track = pluginNode->track.get();
        auto* plugin = pluginNode->plugin.get();
        ZARPO_LOG (LogLevel::Info, "  Plugin '%s': track=%s, hasInstance=%s, enabled=%s, isSynth=%s, muted=%s, output='%s'",
                   pluginNode->name.toRawUTF8(), track != nullptr ? track->getName().toRawUTF8() : "null",
                   yesNo (plugin != nullptr), yesNo (plugin != nullptr && plugin->isEnabled()),
                   yesNo (plugin != nullptr && plugin->isSynth()), yesNo (track != nullptr && track->isMuted()),
                   track != nullptr ? track->getOutput().getOutputDeviceID().toRawUTF8() : "n/a");
        if (auto* external = dynamic_cast<engine::ExternalPlugin*> (plugin))
            if (auto* instance = external->getAudioPluginInstance())
                ZARPO_LOG (LogLevel::Info, "    Plugin instance: acceptsMidi=%s, producesMidi=%s, outCh=%d, sampleRate=%.0f, latency=%d",
                           yesNo (instance->acceptsMidi()), yesNo (instance->producesMidi()),
                           instance->getTotalNumOutputChannels(), instance->getSampleRate(), instance->getLatencySamples());
    }
}

//==============================================================================
PluginNode* ZarpoProject::loadInternalPluginAsNode (const juce::String& word)
{
    return PluginNodeLoader (*this, lifetimeToken).loadInternalInstrument (word);
}

PluginNode* ZarpoProject::loadInternalEffectAsNode (const juce::String& word)
{
    return PluginNodeLoader (*this, lifetimeToken).loadInternalEffect (word);
}

PluginNode* ZarpoProject::loadPluginAsNode (const juce::String& pluginName)
{
    auto* node = PluginNodeLoader (*this, lifetimeToken).loadHosted (pluginName, PluginNodeLoader::HostedKind::Instrument);
    if (node != nullptr)
        deferredRegisterPluginTargetsWhenReady (node->id, 40);
    return node;
}

PluginNode* ZarpoProject::loadEffectAsNode (const juce::String& pluginName)
{
    auto* node = PluginNodeLoader (*this, lifetimeToken).loadHosted (pluginName, PluginNodeLoader::HostedKind::Effect);
    if (node != nullptr)
        deferredRegisterPluginTargetsWhenReady (node->id, 40);
    return node;
}

PluginNode* ZarpoProject::loadMidiEffectAsNode (const juce::String& pluginName)
{
    auto* node = PluginNodeLoader (*this, lifetimeToken).loadHosted (pluginName, PluginNodeLoader::HostedKind::MidiEffect);
    if (node != nullptr)
        deferredRegisterPluginTargetsWhenReady (node->id, 40);
    return node;
}

engine::AudioTrack* ZarpoProject::getInstrumentTrack() const
{
    if (edit == nullptr)
        return nullptr;
    const auto tracks = edit->getAudioTracks();
    return tracks.isEmpty() ? nullptr : tracks.getFirst();
}

juce::StringArray ZarpoProject::getAvailableInstruments() const
{
    return PluginNodeLoader (const_cast<ZarpoProject&> (*this), {}).getKnownNames (true);
}

juce::StringArray ZarpoProject::getAvailableEffects() const
{
    return PluginNodeLoader (const_cast<ZarpoProject&> (*this), {}).getKnownNames (false);
}

//==============================================================================
void ZarpoProject::moveMidiEffectChainToInstrumentTrack (PluginNode* midiEffect, PluginNode* instrument)
{
    if (midiEffect == nullptr || instrument == nullptr)
        return;

    // Depth first, the furthest upstream first and the given effect last: A -> B -> instrument
    // sits as A, B, instrument. Each node is visited once, so a loaded loop of effects ends.
    std::vector<PluginNode*> chain;
    std::vector<PluginNode*> visited;
    std::function<void (PluginNode&)> collect = [&] (PluginNode& node)
    {
        visited.push_back (&node);
        for (const auto& c : node.getInputs())
            if (auto* feeder = dynamic_cast<PluginNode*> (findNodeById (c.sourceId));
                feeder != nullptr && feeder->isMidiEffect && std::find (visited.begin(), visited.end(), feeder) == visited.end())
                collect (*feeder);
        chain.push_back (&node);
    };
    collect (*midiEffect);

    for (auto* node : chain)
        moveMidiEffectToInstrumentTrack (node, instrument);
}

void ZarpoProject::moveMidiEffectToInstrumentTrack (PluginNode* midiEffect, PluginNode* instrument)
{
    if (midiEffect == nullptr || instrument == nullptr || edit == nullptr || midiEffect->plugin == nullptr)
        return;
    resolvePluginTrack (*instrument);
    auto* target = instrument->track.get();
    if (target == nullptr)
        return;

    const auto plugin = midiEffect->plugin;
    plugin->deleteFromParent();

    auto position = 0;
    if (instrument->plugin != nullptr)
    {
        position = target->pluginList.indexOf (instrument->plugin.get());
        if (position < 0)
            position = target->pluginList.size();
    }
    target->pluginList.insertPlugin (plugin, position);
    {
        const juce::ScopedLock sl (clock.getLock());
        midiEffect->track = target;
        midiEffect->hostInstrumentNodeId = instrument->id;
    }
    edit->getTransport().ensureContextAllocated (true);
    ZARPO_LOG (LogLevel::Info, "Moved MIDI effect '%s' to instrument track '%s'", midiEffect->name.toRawUTF8(),
               target->getName().toRawUTF8());
}

void ZarpoProject::moveMidiEffectToHoldingTrack (PluginNode* midiEffect)
{
    if (midiEffect == nullptr || edit == nullptr || midiEffect->plugin == nullptr || midiEffect->holdingTrack == nullptr)
        return;

    const auto plugin = midiEffect->plugin;
    plugin->deleteFromParent();
    midiEffect->holdingTrack->pluginList.insertPlugin (plugin, 0);
    midiEffect->holdingTrack->setMute (true);
    {
        const juce::ScopedLock sl (clock.getLock());
        midiEffect->track = midiEffect->holdingTrack;
        midiEffect->hostInstrumentNodeId = juce::Uuid::null();
    }
    edit->getTransport().ensureContextAllocated (true);
    ZARPO_LOG (LogLevel::Info, "Moved MIDI effect '%s' back to holding track", midiEffect->name.toRawUTF8());
}
//==============================================================================
// Transport, tempo, seed, master key, MIDI output and microtuning

void ZarpoProject::prepareMetronomeForPlayback()
{
    if (auto* chain = dynamic_cast<MasteringChainPlugin*> (getMasteringPlugin()))
        chain->metronome = metronome.get();

    const auto rate = audioEngine.getDeviceManager().getSampleRate();
    if (metronome != nullptr && rate > 0.0)
        metronome->stageClicks (rate);
}

void ZarpoProject::playWithCountIn (double beats)
{
    if (! (beats > 0.0))
    {
        play();
        return;
    }

    if (linkMode == LinkMode::Link && linkStartStopSync && edit != nullptr)
    {
        edit->getAbletonLink().requestStartStopChange (true);
        return;
    }

    ZARPO_LOG (LogLevel::Info, "Play (count-in)");
    if (edit != nullptr && getMasterTrack() == nullptr)
        ensureMasterTrack();
    prepareMetronomeForPlayback();
    if (metronome != nullptr)
        metronome->beatsPerBar = std::max (1, clock.getBeatsPerBar());

    lastSectionIndex = -1;
    conductorState.lastChordStep = -1.0;
    clock.startAtBeat (-beats);
    if (edit != nullptr)
        edit->getTransport().play (false);
}

void ZarpoProject::resetPlayback()
{
    clock.reset();
    lastSectionIndex = -1;
    conductorState.lastChordStep = -1.0;
    for (auto& node : nodes)
        node->reset();
    for (auto& source : modulationMatrix.getSourcesUnlocked())
        if (auto* automation = dynamic_cast<AutomationSource*> (source.get()))
            automation->reset();
    if (edit != nullptr)
        edit->getTransport().setPosition (0.0);
}

void ZarpoProject::updateArrangementTransport()
{
    if (songArrangement.isSongMode() && songArrangement.getNumSections() > 0)
        clock.setEndBeat (songArrangement.getTotalBeats (clock.getBeatsPerBar()));
    else
        clock.setEndBeat (-1.0);
}

void ZarpoProject::applyTempoToEdit (double bpm)
{
    if (edit == nullptr)
        return;

    // The edit takes the tempo as asked; only the clock limits it.
    edit->tempoSequence.insertTempo (0.0);
    edit->tempoSequence.getTempo (0)->setBpm (bpm);
}

void ZarpoProject::applyTempoLocally (double bpm)
{
    clock.setMasterTempo (bpm);
    applyTempoToEdit (bpm);
    resyncAllWaveforms();
}

void ZarpoProject::setTempo (double bpm)
{
    baseTempo = bpm;
    if (linkMode == LinkMode::Link && edit != nullptr)
    {
        edit->getAbletonLink().requestTempoChange (bpm);
        return;
    }
    if (linkMode == LinkMode::LinkAudio && linkAudioController != nullptr)
    {
        linkAudioController->requestTempoChange (bpm);
        return;
    }
    applyTempoLocally (bpm);
}

void ZarpoProject::setTempoRealtime (double bpm)
{
    baseTempo = bpm;
    if (linkMode == LinkMode::Link && edit != nullptr)
    {
        edit->getAbletonLink().requestTempoChange (bpm);
        return;
    }
    if (linkMode == LinkMode::LinkAudio && linkAudioController != nullptr)
    {
        linkAudioController->requestTempoChange (bpm);
        return;
    }
    clock.setMasterTempo (bpm);
    triggerAsyncUpdate();
}

void ZarpoProject::captureCurrentSeed()
{
    std::random_device device ("default");
    setRandomSeed ((std::uint64_t) (std::uint32_t) device());
}

void ZarpoProject::setMasterKey (int root, const juce::String& scaleName)
{
    masterKeyEnabled = true;
    masterKeyRoot = root;
    masterKeyScale = scaleName;
    masterKeyIsMinorScale = ! scaleName.equalsIgnoreCase ("Major");

    for (auto& node : nodes)
    {
        if (auto* generator = dynamic_cast<Generator*> (node.get()))
            generator->applyScaleToAllStates (scaleName, root + 60);
        else if (auto* quantizer = dynamic_cast<ScaleQuantizer*> (node.get()))
        {
            const juce::ScopedLock sl (clock.getLock());
            quantizer->scaleName = scaleName;
            quantizer->rootNote = ((root % 12) + 12) % 12;
        }
    }
}

void ZarpoProject::installLinkAudioMasterTap()
{
    ensureMasterTrack();
    auto* chain = dynamic_cast<MasteringChainPlugin*> (getMasteringPlugin());
    if (chain == nullptr || linkAudioController == nullptr)
    {
        ZARPO_LOG (LogLevel::Warn, "LinkAudio: no mastering plugin available - channel will not announce");
        return;
    }

    chain->setLinkAudioTap (std::make_unique<LinkAudioMasterTap> (*linkAudioController, "Zarpo", (size_t) 16384));
    ZARPO_LOG (LogLevel::Info, "LinkAudio: master tap installed");
}

void ZarpoProject::setLinkStartStopSync (bool shouldSync)
{
    linkStartStopSync = shouldSync;
    if (linkMode == LinkMode::Link && edit != nullptr)
        edit->getAbletonLink().enableStartStopSync (shouldSync);
    else if (linkMode == LinkMode::LinkAudio && linkAudioController != nullptr)
        linkAudioController->enableStartStopSync (shouldSync);
}

void ZarpoProject::setMidiOutput (juce::MidiOutput* output)
{
    midiOutput = output;
    if (output != nullptr)
        ZARPO_LOG (LogLevel::Info, "MIDI output set: %s", output->getName().toRawUTF8());
}

void ZarpoProject::sendToMidiOutput (const juce::MidiMessage& message)
{
    if (midiOutput != nullptr)
        midiOutput->sendMessageNow (message);
    if (auto* track = getInstrumentTrack())
        track->injectLiveMidiMessage (message);
    if (onMidiOutputMessage)
        onMidiOutputMessage (message);
}

void ZarpoProject::sendNoteEvent (const NoteEvent& event)
{
    auto& tuning = MTSManager::getInstance();
    const auto mode = tuning.getMode();
    const int pitch = juce::jlimit (0, 127, event.note.pitch);

    if (event.noteOn && mode != MTSMode::Off && tuning.shouldFilterNote (pitch, -1))
        return;

    if (event.noteOn && mode == MTSMode::Client)
    {
        const double retune = tuning.getRetuningInSemitones (pitch, -1);
        const int wheel = std::abs (retune) > 0.001 ? juce::jlimit (0, 16383, 8192 + (int) (retune * 4096.0)) : 8192;
        // The wheel stays where the last note left it, so an untuned note after a retuned one
        // has to bring it back to the centre.
        if (wheel != lastPitchWheelSent)
        {
            sendToMidiOutput (juce::MidiMessage::pitchWheel (midiOutputChannel, wheel));
            lastPitchWheelSent = wheel;
        }
    }

    if (event.noteOn)
    {
        const auto velocity = (juce::uint8) juce::jlimit (0, 127, (int) (127.0f * event.note.velocity));
        sendToMidiOutput (juce::MidiMessage::noteOn (midiOutputChannel, pitch, velocity));
        ZARPO_LOG (LogLevel::Debug, "Note ON: %d vel=%.2f", pitch, (double) event.note.velocity);
    }
    else
    {
        sendToMidiOutput (juce::MidiMessage::noteOff (midiOutputChannel, pitch));
    }
}

void ZarpoProject::setMTSMode (MTSMode mode) { MTSManager::getInstance().setMode (mode); }
MTSMode ZarpoProject::getMTSMode() const noexcept { return MTSManager::getInstance().getMode(); }
bool ZarpoProject::hasMTSTuningSource() const noexcept { return MTSManager::getInstance().hasTuningSource(); }
juce::String ZarpoProject::getMTSScaleName() const { return MTSManager::getInstance().getScaleName(); }
bool ZarpoProject::loadMTSTuning (const juce::File& file) { return MTSManager::getInstance().loadSCLFile (file); }
bool ZarpoProject::loadMTSKeyboardMapping (const juce::File& file) { return MTSManager::getInstance().loadKBMFile (file); }
void ZarpoProject::resetMTSTuning() { MTSManager::getInstance().resetTuning(); }

//==============================================================================
// Per-node plug-ins on node tracks

namespace
{
template <class PluginType>
PluginType* firstPluginOf (engine::AudioTrack& track)
{
    for (auto* plugin : track.pluginList)
        if (auto* p = dynamic_cast<PluginType*> (plugin))
            return p;
    return nullptr;
}

/** The first plug-in of the type on the track, or nullptr; a null track has none. */
template <class PluginType>
PluginType* firstPluginOf (engine::AudioTrack* track)
{
    return track != nullptr ? firstPluginOf<PluginType> (*track) : nullptr;
}

/** Takes the first plug-in of the type off the track and logs it; nothing without one. */
template <class PluginType>
void removeFirstPluginOf (engine::AudioTrack* track, const char* pluginName)
{
    if (auto* plugin = firstPluginOf<PluginType> (track))
    {
        plugin->removeFromParent();
        ZARPO_LOG (LogLevel::Debug, "Removed %s from track '%s'", pluginName, track->getName().toRawUTF8());
    }
}

template <class PluginType>
int indexOfFirst (engine::AudioTrack& track)
{
    for (int i = 0; i < track.pluginList.size(); ++i)
        if (dynamic_cast<PluginType*> (track.pluginList[i]) != nullptr)
            return i;
    return -1;
}

float busSendLevelToDb (float level) noexcept
{
    if (! (level > 0.0f) || level <= 0.001f)
        return -100.0f;
    return std::max (-100.0f, 20.0f * std::log10 (level));
}
} // namespace

engine::AudioTrack* ZarpoProject::findTrackForNode (CompositionNode* node) const
{
    if (node == nullptr || edit == nullptr)
        return nullptr;

    if (auto* input = dynamic_cast<AudioInputNode*> (node))
        return isLiveTrack (input->track) ? input->track : nullptr;
    if (auto* plugin = dynamic_cast<PluginNode*> (node))
        return isLiveTrack (plugin->track.get()) ? plugin->track.get() : nullptr;

    // A track tagged with the node's id wins, so two nodes of one name keep their own tracks.
    const auto tracks = edit->getAudioTracks();
    const auto idText = juce::String (NodeIdText (node->id).get());
    for (auto* track : tracks)
        if (track->getNodeId() == idText)
            return track;
    for (auto* track : tracks)
        if (track->getNodeId().isEmpty() && track->getName() == node->name)
            return track;
    return nullptr;
}

void ZarpoProject::insertRecordingCapturePlugin (CompositionNode* node)
{
    auto* track = findTrackForNode (node);
    if (track == nullptr || firstPluginOf<RecordingCapturePlugin> (*track) != nullptr)
        return;

    if (auto plugin = edit->getPluginCache().createNewPlugin (RecordingCapturePlugin::xmlTypeName, {}))
    {
        track->pluginList.insertPlugin (plugin, std::max (0, track->pluginList.size() - 1));
        ZARPO_LOG (LogLevel::Debug, "Inserted RecordingCapturePlugin on track '%s'", track->getName().toRawUTF8());
    }
}

void ZarpoProject::removeRecordingCapturePlugin (CompositionNode* node)
{
    removeFirstPluginOf<RecordingCapturePlugin> (findTrackForNode (node), "RecordingCapturePlugin");
}

RecordingCapturePlugin* ZarpoProject::findRecordingCapturePlugin (CompositionNode* node) const
{
    return firstPluginOf<RecordingCapturePlugin> (findTrackForNode (node));
}

void ZarpoProject::insertMixerChannelPlugin (CompositionNode* node)
{
    auto* track = findTrackForNode (node);
    if (track == nullptr || firstPluginOf<MixerChannelPlugin> (*track) != nullptr)
        return;

    auto plugin = edit->getPluginCache().createNewPlugin (MixerChannelPlugin::xmlTypeName, {});
    if (plugin == nullptr)
        return;

    const int volumeIndex = indexOfFirst<engine::VolumeAndPanPlugin> (*track);
    track->pluginList.insertPlugin (plugin, volumeIndex >= 0 ? volumeIndex : track->pluginList.size());

    // The mixer channel alone shapes the level from now on.
    if (auto* volume = firstPluginOf<engine::VolumeAndPanPlugin> (*track))
    {
        volume->volParam->setParameter (engine::decibelsToVolumeFaderPosition (0.0f), juce::dontSendNotification);
        volume->panParam->setParameter (0.0f, juce::dontSendNotification);
    }
    ZARPO_LOG (LogLevel::Debug, "Inserted MixerChannelPlugin on track '%s'", track->getName().toRawUTF8());
}

void ZarpoProject::removeMixerChannelPlugin (CompositionNode* node)
{
    removeFirstPluginOf<MixerChannelPlugin> (findTrackForNode (node), "MixerChannelPlugin");
}

MixerChannelPlugin* ZarpoProject::findMixerChannelPlugin (CompositionNode* node) const
{
    return firstPluginOf<MixerChannelPlugin> (findTrackForNode (node));
}

void ZarpoProject::insertBusSendPlugins (CompositionNode* node)
{
    if (edit == nullptr)
        return;

    ensureBusReturnTracks();
    ZARPO_LOG (LogLevel::Info, "insertBusSendPlugins called for node '%s' (type=%d)",
               node != nullptr ? node->name.toRawUTF8() : "null", node != nullptr ? (int) node->getType() : -1);

    auto* track = findTrackForNode (node);
    if (track == nullptr)
    {
        ZARPO_LOG (LogLevel::Warn, "insertBusSendPlugins: no track found for node '%s'",
                   node != nullptr ? node->name.toRawUTF8() : "null");
        return;
    }

    int sends = 0;
    for (auto* plugin : track->pluginList)
        if (dynamic_cast<engine::AuxSendPlugin*> (plugin) != nullptr)
            ++sends;
    if (sends >= 2)
    {
        ZARPO_LOG (LogLevel::Debug, "AuxSendPlugins already present (%d) on track '%s'", sends, track->getName().toRawUTF8());
        return;
    }

    const int mixerIndex = indexOfFirst<MixerChannelPlugin> (*track);
    int index = mixerIndex >= 0 ? mixerIndex : std::max (0, track->pluginList.size() - 1);
    for (int bus = 0; bus < 2; ++bus)
    {
        auto created = edit->getPluginCache().createNewPlugin (engine::AuxSendPlugin::xmlTypeName, {});
        auto* send = dynamic_cast<engine::AuxSendPlugin*> (created.get());
        if (send == nullptr)
        {
            ZARPO_LOG (LogLevel::Warn, "Failed to create AuxSendPlugin for bus %d", bus);
            continue;
        }

        track->pluginList.insertPlugin (created, index++);
        if (send->busNumber.get() != bus || ! send->state.hasProperty ("busNum"))
            send->setBusNumber (bus);
        send->setGainDb (-100.0f);
        ZARPO_LOG (LogLevel::Info, "  AuxSend bus %d: busNum=%d gainDb=%.1f enabled=%s", bus, send->busNumber.get(),
                   (double) send->getGainDb(), send->isEnabled() ? "yes" : "no");
    }

    ZARPO_LOG (LogLevel::Info, "Plugin chain on '%s' after bus send insertion:", track->getName().toRawUTF8());
    for (int i = 0; i < track->pluginList.size(); ++i)
        ZARPO_LOG (LogLevel::Info, "  [%d] %s (enabled=%s)", i, track->pluginList[i]->getName().toRawUTF8(),
                   track->pluginList[i]->isEnabled() ? "yes" : "no");

    edit->getTransport().ensureContextAllocated (true);
    ZARPO_LOG (LogLevel::Info, "Inserted AuxSendPlugins (bus 0, 1) on track '%s'", track->getName().toRawUTF8());
}

void ZarpoProject::removeBusSendPlugins (CompositionNode* node)
{
    auto* track = findTrackForNode (node);
    if (track == nullptr)
        return;

    for (int i = track->pluginList.size(); --i >= 0;)
        if (auto* send = dynamic_cast<engine::AuxSendPlugin*> (track->pluginList[i]))
            send->removeFromParent();
    ZARPO_LOG (LogLevel::Debug, "Removed AuxSendPlugins from track '%s'", track->getName().toRawUTF8());
}

void ZarpoProject::updateBusSendLevel (CompositionNode* node, int bus, float level)
{
    auto* track = findTrackForNode (node);
    if (track == nullptr)
        return;

    for (auto* plugin : track->pluginList)
    {
        if (auto* send = dynamic_cast<engine::AuxSendPlugin*> (plugin); send != nullptr && send->busNumber.get() == bus)
        {
            const float db = busSendLevelToDb (level);
            send->setGainDb (db);
            ZARPO_LOG (LogLevel::Debug, "Bus send %d on track '%s': level=%.3f dB=%.1f enabled=%s", bus,
                       track->getName().toRawUTF8(), (double) level, (double) db, send->isEnabled() ? "yes" : "no");
            return;
        }
    }
    ZARPO_LOG (LogLevel::Warn, "No AuxSendPlugin found for bus %d on track '%s'", bus, track->getName().toRawUTF8());
}

void ZarpoProject::updateBusReturnVolume (int bus, float gainDb)
{
    if (auto* track = getBusReturnTrack (bus))
        if (auto* volume = firstPluginOf<engine::VolumeAndPanPlugin> (*track))
            volume->volParam->setParameter (engine::decibelsToVolumeFaderPosition (gainDb), juce::dontSendNotification);
}

void ZarpoProject::updateBusReturnMute (int bus, bool mute)
{
    if (auto* track = getBusReturnTrack (bus))
        track->setMute (mute);
}

void ZarpoProject::reconnectBusSendPluginsAfterLoad()
{
    if (edit == nullptr)
        return;

    ensureBusReturnTracks();
    MixerNode* mixer = nullptr;
    for (auto& node : nodes)
        if ((mixer = dynamic_cast<MixerNode*> (node.get())) != nullptr)
            break;
    if (mixer == nullptr)
        return;

    for (const auto& connection : mixer->getInputs())
    {
        auto* source = findNodeById (connection.sourceId);
        if (source == nullptr)
            continue;

        insertBusSendPlugins (source);
        const auto channel = mixer->getChannelState (connection.targetPort);
        updateBusSendLevel (source, 0, channel.bfx1Send);
        updateBusSendLevel (source, 1, channel.bfx2Send);
    }

    for (int bus = 0; bus < 2; ++bus)
    {
        if (const auto* state = mixer->getBusReturnState (bus))
        {
            updateBusReturnVolume (bus, state->volumeDb);
            updateBusReturnMute (bus, state->muted);
        }
    }
    ZARPO_LOG (LogLevel::Info, "Reconnected bus send plugins after load");
}

void ZarpoProject::updateMonoDuplicator (engine::AudioTrack* track, bool mono)
{
    if (track == nullptr || edit == nullptr)
        return;

    if (auto* duplicator = firstPluginOf<MonoDuplicatorPlugin> (*track))
    {
        duplicator->setEnabled (mono);
        return;
    }
    if (! mono)
        return;

    if (auto plugin = edit->getPluginCache().createNewPlugin (MonoDuplicatorPlugin::xmlTypeName, {}))
    {
        track->pluginList.insertPlugin (plugin, 0);
        ZARPO_LOG (LogLevel::Debug, "Inserted MonoDuplicatorPlugin on track '%s'", track->getName().toRawUTF8());
    }
}

//==============================================================================
// Audio input tracks

namespace
{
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

    if (context.getInputFor (&device) == nullptr)
        context.addWaveInputDeviceInstance (device);
    return context.getInputFor (&device);
}
} // namespace

void ZarpoProject::detachInputNodeTracks() noexcept
{
    for (auto& node : nodes)
    {
        if (auto* input = dynamic_cast<AudioInputNode*> (node.get()))
            input->track = nullptr;
        else if (auto* linkInput = dynamic_cast<LinkAudioInputNode*> (node.get()))
            linkInput->track = nullptr;
    }
}

void ZarpoProject::wireUpAudioInput (AudioInputNode* node)
{
    if (node == nullptr || edit == nullptr)
        return;

    edit->ensureNumberOfAudioTracks (edit->getAudioTracks().size() + 1);
    const auto tracks = edit->getAudioTracks();
    auto* track = tracks.isEmpty() ? nullptr : tracks.getLast();
    if (track == nullptr)
    {
        ZARPO_LOG (LogLevel::Error, "Failed to create track for AudioInputNode");
        return;
    }

    track->setName (node->name);
    track->setNodeId (node->id.toString());
    node->track = track;

    engine::WaveInputDevice* device = nullptr;
    const auto devices = audioEngine.getDeviceManager().getWaveInputDevices();
    if (node->inputDevice.isEmpty())
        device = devices.isEmpty() ? nullptr : devices.getFirst();
    else if ((device = findWaveInput (audioEngine, node->inputDevice)) == nullptr)
        ZARPO_LOG (LogLevel::Warn, "Saved audio input '%s' not found; leaving AudioInput node unconfigured instead of recording a different device",
                   node->inputDevice.toRawUTF8());

    if (device != nullptr)
    {
        device->setEnabled (true);
        device->setMonitorMode (engine::InputDevice::MonitorMode::on);
        if (node->inputDevice.isEmpty())
            node->inputDevice = device->getName();

        edit->getTransport().ensureContextAllocated (false);
        if (auto* context = edit->getTransport().getCurrentPlaybackContext())
        {
            if (auto* instance = targetDeviceAtTrack (*context, *device, *track))
            {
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

    updateMonoDuplicator (track, node->monoInput);
    updateAudioInputRouting (node);
    ZARPO_LOG (LogLevel::Info, "AudioInputNode wired: '%s' device='%s' mono=%d", node->name.toRawUTF8(),
               node->inputDevice.toRawUTF8(), node->monoInput ? 1 : 0);
}

void ZarpoProject::updateAudioInputDevice (AudioInputNode* node)
{
    if (node == nullptr || edit == nullptr || ! isLiveTrack (node->track))
        return;

    auto* device = findWaveInput (audioEngine, node->inputDevice);
    if (device == nullptr)
        return;

    device->setEnabled (true);
    device->setMonitorMode (engine::InputDevice::MonitorMode::on);
    if (auto* context = edit->getTransport().getCurrentPlaybackContext())
        if (auto* instance = targetDeviceAtTrack (*context, *device, *node->track))
            instance->setTarget (node->track->itemID, true, nullptr);

    updateMonoDuplicator (node->track, node->monoInput);
    updateAudioInputRouting (node);
    ZARPO_LOG (LogLevel::Info, "AudioInputNode device updated: '%s' device='%s' mono=%d", node->name.toRawUTF8(),
               node->inputDevice.toRawUTF8(), node->monoInput ? 1 : 0);
}

void ZarpoProject::updateAudioInputRouting (AudioInputNode* node)
{
    if (node == nullptr || edit == nullptr || ! isLiveTrack (node->track))
        return;

    auto* track = node->track;
    if (node->getOutputs().empty())
    {
        track->setMute (true);
    }
    else
    {
        PluginNode* effect = nullptr;
        for (const auto& output : node->getOutputs())
            if (auto* target = dynamic_cast<PluginNode*> (findNodeById (output.targetId)); target != nullptr && target->isEffect)
            {
                effect = target;
                break;
            }

        if (effect != nullptr)
        {
            if (auto* effectTrack = effect->track.get(); isLiveTrack (effectTrack))
            {
                routeTrackToTrack (track, effectTrack);
                effectTrack->setMute (false);
            }
            ZARPO_LOG (LogLevel::Debug, "Audio input routing: '%s' -> effect '%s'", node->name.toRawUTF8(), effect->name.toRawUTF8());
        }
        else
        {
            routeTrackToMaster (track);
            track->setMute (false);
        }
    }

    if (! reconnectingAfterLoad)
        edit->getTransport().ensureContextAllocated (true);
}

void ZarpoProject::removeAudioInputTrack (AudioInputNode* node)
{
    if (node == nullptr || edit == nullptr)
        return;

    if (isLiveTrack (node->track))
        edit->deleteTrack (node->track);
    node->track = nullptr;
}

//==============================================================================
// Link Audio input tracks

namespace
{
/** The id of the first announced channel of that peer and name, both exact; 0 for none. */
std::uint64_t resolveChannel (LinkAudioController& controller, const juce::String& peer, const juce::String& channel)
{
    if (peer.isEmpty() && channel.isEmpty())
        return 0;

    for (const auto& c : controller.getChannels())
        if (c.peerName == peer && c.name == channel)
            return c.id;
    return 0;
}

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

void ZarpoProject::wireUpLinkAudioInput (LinkAudioInputNode* node)
{
    if (node == nullptr || edit == nullptr)
        return;

    edit->ensureNumberOfAudioTracks (edit->getAudioTracks().size() + 1);
    const auto tracks = edit->getAudioTracks();
    auto* track = tracks.isEmpty() ? nullptr : tracks.getLast();
    if (track == nullptr)
    {
        ZARPO_LOG (LogLevel::Error, "Failed to create track for LinkAudioInputNode");
        return;
    }

    track->setName (node->name);
    track->setNodeId (node->id.toString());
    node->track = track;

    if (firstPluginOf<LinkAudioInputPlugin> (*track) == nullptr)
        if (auto plugin = edit->getPluginCache().createNewPlugin (LinkAudioInputPlugin::xmlTypeName, {}))
            track->pluginList.insertPlugin (plugin, 0);

    if (auto* plugin = firstPluginOf<LinkAudioInputPlugin> (*track))
        bindLinkAudioInput (*plugin, linkAudioController.get(), *node);

    ZARPO_LOG (LogLevel::Info, "LinkAudioInputNode wired: '%s'", node->name.toRawUTF8());
}

void ZarpoProject::rebindLinkAudioInputPlugins()
{
    for (auto& n : nodes)
        if (auto* node = dynamic_cast<LinkAudioInputNode*> (n.get()); node != nullptr && isLiveTrack (node->track))
            if (auto* plugin = firstPluginOf<LinkAudioInputPlugin> (*node->track))
                bindLinkAudioInput (*plugin, linkAudioController.get(), *node);
}
} // namespace zarpo
