/*
 * Turns a connection between two nodes into its engine side, and undoes it again. connectNodes
 * records the connection in both nodes and then calls wireConnection, which picks the work by the
 * source's type: a note callback, a sequencer link, or the routing of a track. disconnectNodes
 * drops the records and then lets the remaining ones decide what stays hosted or audible. Both
 * pass pairs that touch a group pin through forEachPairBehindGroupPins, which calls them again for
 * the nodes behind the pin. Note and loop callbacks are set under the clock's lock and hold raw
 * references to nodes, so they must not outlive those nodes.
 */
#include "core/project/GraphWiring.h"

#include "audio/MixerChannelPlugin.h"
#include "composition/AudioInputNode.h"
#include "composition/CompositionNode.h"
#include "composition/Generator.h"
#include "composition/Granular.h"
#include "composition/LiveCode.h"
#include "composition/MixerNode.h"
#include "composition/Pattern.h"
#include "composition/PluginNode.h"
#include "composition/Rhythm.h"
#include "composition/Sequencer.h"
#include "composition/Slicer.h"
#include "composition/Waveform.h"
#include "composition/transformers/Transformer.h"
#include "core/Logger.h"
#include "core/ZarpoProject.h"
#include "core/project/MasterBus.h"
#include "core/project/MixerReach.h"
#include "core/project/NodeOutputs.h"
#include "core/project/NoteRouting.h"
#include "core/project/PlaybackGraphRebuild.h"
#include "core/project/PluginNodeTracks.h"

#include <algorithm>
#include <vector>

namespace zarpo
{
using nodeoutputs::isInstrument;

namespace
{
/** Whether notes that reach this node can leave it along its outputs. */
bool passesNotesOn (const CompositionNode& node)
{
    // A plugin that is not a MIDI effect ends the path of the notes, so a loop through an
    // instrument's audio output does not count as a loop of notes.
    if (auto* plugin = dynamic_cast<const PluginNode*> (&node))
        return plugin->isMidiEffect;
    return node.getType() != CompositionNode::Type::Mixer;
}

// Gates the wiring of Pattern and Rhythm in wireConnection. For a target that answers false, the
// connection stays recorded but sets no note callback.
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
} // namespace

// Depth-first walk from target along recorded outputs, looking for source. With A -> B -> C
// recorded, a new C -> A starts at A, goes on to B and C, finds the source there and answers true.
bool GraphWiring::wouldCloseNoteCycle (const CompositionNode* source, const CompositionNode* target) const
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
        // Tested before passesNotesOn, so reaching the source counts whatever kind of node it is.
        if (node == source)
            return true;
        // Branches that join again are walked once, and a loop already recorded that does not
        // include source cannot keep the walk going forever.
        if (std::find (visited.begin(), visited.end(), node->id) != visited.end())
            continue;
        visited.push_back (node->id);
        // The node can receive notes but not hand them on, so what lies behind it is out of their
        // reach.
        if (! passesNotesOn (*node))
            continue;
        for (const auto& c : node->getOutputs())
            if (const auto* next = project.findNodeById (c.targetId))
                toVisit.push_back (next);
    }
    return false;
}

bool GraphWiring::connectNodes (CompositionNode* source, CompositionNode* target, int sourcePort, int targetPort)
{
    if (source == nullptr || target == nullptr || source == target)
        return false;

    // Only sources that send something other than audio are tested; an audio connection is
    // recorded without a search for loops.
    const bool carriesNotes = source->getOutputSignalType() != CompositionNode::SignalType::Audio;
    if (carriesNotes && wouldCloseNoteCycle (source, target))
    {
        ZARPO_LOG (LogLevel::Info, "Connection refused: %s -> %s would close a loop of notes",
                   source->name.toRawUTF8(), target->name.toRawUTF8());
        return false;
    }

    // Both records must exist before wiring: updateAudioInputRouting, for one, reads the node's
    // outputs and would mute the track if this one were still absent.
    NodeConnection connection { source->id, target->id, sourcePort, targetPort };
    source->addOutput (connection);
    target->addInput (connection);
    wireConnection (source, target);
    return true;
}

// Resolves one pin per call; the operation calls back here, so chains of pins unwind by recursion.
// With A and B feeding pin P, wiring P -> X runs the operation on (A, X) and (B, X). With P
// feeding X and Y, wiring A -> P runs it on (A, X) and (A, Y). If both ends are pins, the source
// is resolved first and the target in the nested calls.
bool GraphWiring::forEachPairBehindGroupPins (CompositionNode& source, CompositionNode& target, PairOperation operation)
{
    using Type = CompositionNode::Type;
    const auto isPin = [] (const CompositionNode& n) { return n.getType() == Type::GroupInput || n.getType() == Type::GroupOutput; };
    const bool sourceIsPin = isPin (source);
    if (! sourceIsPin && ! isPin (target))
        return false;

    // A damaged file can join pins into a loop; a pin met again inside its own resolution ends it.
    const auto* pin = sourceIsPin ? &source : &target;
    // The list holds just the pins on the current path, so a pin may be resolved again in a
    // sibling branch. Answering true tells the caller the pair is dealt with, which keeps it from
    // treating the pin as a real node.
    if (std::find (pinsBeingResolved.begin(), pinsBeingResolved.end(), pin) != pinsBeingResolved.end())
    {
        if (! pinLoopWarned)
            ZARPO_LOG (LogLevel::Warn, "Group pins loop back to '%s'; the loop is not followed", pin->name.toRawUTF8());
        pinLoopWarned = true;
        return true;
    }
    pinsBeingResolved.push_back (pin);

    // Group pins stand for the nodes behind them: the operation applies to every pair they join.
    if (sourceIsPin)
    {
        // A copy, because the operation may change connection records while this loop runs.
        const auto inputs = source.getInputs();
        for (const auto& c : inputs)
            if (auto* feeder = project.findNodeById (c.sourceId); feeder != nullptr && feeder != &source)
                (this->*operation) (feeder, &target);
    }
    else
    {
        const auto outputs = target.getOutputs();
        for (const auto& c : outputs)
            if (auto* fed = project.findNodeById (c.targetId); fed != nullptr && fed != &target)
                (this->*operation) (&source, fed);
    }

    // An empty list means the outermost call is done, so the next resolution may warn again.
    pinsBeingResolved.pop_back();
    if (pinsBeingResolved.empty())
        pinLoopWarned = false;
    return true;
}

// Expects the connection to be recorded already. It can run many times for one source, once per
// connection, so each case either replaces what is there or checks for it before building.
void GraphWiring::wireConnection (CompositionNode* source, CompositionNode* target)
{
    if (source == nullptr || target == nullptr)
        return;

    if (forEachPairBehindGroupPins (*source, *target, &GraphWiring::wireConnection))
        return;

    using Type = CompositionNode::Type;
    switch (source->getType())
    {
        // One callback serves all the targets: it passes the source node to the routing and names
        // no target. Wiring a second target just sets an equal callback again.
        case Type::Pattern:
            if (isNoteReceiver (*target))
                wireUpPattern (static_cast<Pattern*> (source));
            break;
        case Type::Rhythm:
            if (isNoteReceiver (*target))
                wireUpRhythm (static_cast<Rhythm*> (source));
            break;
        // Wired whatever the target is. Going through wireUpNodeForPlayback also gives a Generator
        // its conductor.
        case Type::Generator:
        case Type::LiveCode:
            wireUpNodeForPlayback (source);
            break;
        case Type::Transformer:
            wireUpTransformer (dynamic_cast<Transformer*> (source));
            break;
        case Type::Sequencer:
            connectSequencerToTarget (static_cast<Sequencer*> (source), target);
            break;
        case Type::Waveform:
        {
            // The tracks are built only when they do not exist yet; the routing is brought up to
            // date either way.
            auto* waveform = static_cast<Waveform*> (source);
            if (! project.waveformTracksExist (*waveform))
                project.wireUpWaveform (waveform);
            project.updateWaveformRouting (waveform);
            break;
        }
        case Type::Slicer:
            project.updateSlicerRouting (static_cast<Slicer*> (source));
            break;
        case Type::Granular:
            project.updateGranularRouting (static_cast<Granular*> (source));
            break;
        case Type::AudioInput:
        {
            // The two branches are alternatives, because wireUpAudioInput ends by updating the
            // routing itself once it has a track.
            auto* input = static_cast<AudioInputNode*> (source);
            if (project.isLiveTrack (input->track))
                project.updateAudioInputRouting (input);
            else
                project.wireUpAudioInput (input);
            break;
        }
        case Type::Plugin:
        {
            auto& s = static_cast<PluginNode&> (*source);
            auto* t = dynamic_cast<PluginNode*> (target);
            // A MIDI effect has to sit on the track of the instrument it plays. Connected to
            // another MIDI effect it stays where it is, and the chain moves once an instrument is
            // connected.
            if (s.isMidiEffect)
            {
                if (t != nullptr && isInstrument (*t))
                    pluginTracks.moveMidiEffectChainToInstrumentTrack (&s, t);
            }
            else if (t != nullptr && t->isEffect)
            {
                // Both tracks are resolved before either is tested, as routing needs the two ends.
                // If one is still null, the connection stays recorded with no route and no
                // rebuild.
                pluginTracks.resolvePluginTrack (s);
                pluginTracks.resolvePluginTrack (*t);
                if (s.track != nullptr && t->track != nullptr)
                {
                    master.routeTrackToTrack (s.track.get(), t->track.get());
                    rebuild.rebuildWhenReady();
                }
            }
            break;
        }
        default:
            break;
    }

    // Comes after the switch, which may only just have built the source's track. disconnectNodes
    // removes the capture under the same condition.
    if (target->acceptsAudioInput() && source->getOutputSignalType() == CompositionNode::SignalType::Audio)
        project.insertRecordingCapturePlugin (source);

    // Left until the end, when the records and tracks are final for this connection.
    mixerreach::updatePluginTrackMutes (project);
    ZARPO_LOG (LogLevel::Info, "Wired connection: %s -> %s", source->name.toRawUTF8(), target->name.toRawUTF8());
}

void GraphWiring::disconnectNodes (CompositionNode* source, CompositionNode* target)
{
    if (source == nullptr || target == nullptr)
        return;

    if (forEachPairBehindGroupPins (*source, *target, &GraphWiring::disconnectNodes))
        return;

    if (auto* sequencer = dynamic_cast<Sequencer*> (source))
        disconnectSequencer (sequencer);

    if (auto* mixer = dynamic_cast<MixerNode*> (target))
    {
        // The ports are gathered before the records go, since they can't be found afterwards. A
        // source joined to ports 0 and 3 gives {0, 3}, and both slots and both channel states are
        // then cleared.
        std::vector<int> ports;
        for (const auto& c : mixer->getInputs())
            if (c.sourceId == source->id)
                ports.push_back (c.targetPort);
        if (auto* channels = project.findMixerChannelPlugin (source))
        {
            // A port outside 0 to numSlots - 1 has no slot to release. The plugin itself stays as
            // long as another of its slots is active.
            for (auto port : ports)
                if (port >= 0 && port < MixerChannelPlugin::numSlots)
                    channels->releaseSlot (port);
            if (! channels->hasActiveSlot())
                project.removeMixerChannelPlugin (source);
        }
        // No port of the pair is left, so the node's sends leave the Mixer with its channel.
        project.removeBusSendPlugins (source);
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

    // Works on what is left now that the records are gone. An effect that fed two instruments and
    // loses one still finds the other and stays on its track. With neither an instrument nor a
    // hosted MIDI effect among its outputs, it moves to the holding track.
    if (auto* midiEffect = dynamic_cast<PluginNode*> (source);
        midiEffect != nullptr && midiEffect->isMidiEffect && ! midiEffect->hostInstrumentNodeId.isNull())
    {
        bool stillHosted = false;
        for (const auto& c : midiEffect->getOutputs())
            if (auto* next = dynamic_cast<PluginNode*> (project.findNodeById (c.targetId)))
                if (isInstrument (*next) || (next->isMidiEffect && ! next->hostInstrumentNodeId.isNull()))
                    stillHosted = true;
        if (! stillHosted)
            pluginTracks.moveMidiEffectToHoldingTrack (midiEffect);
    }

    // Reads the remaining outputs again: the track is muted if this was the last one, and
    // otherwise sent to the first effect left or to the master.
    if (auto* input = dynamic_cast<AudioInputNode*> (source))
        project.updateAudioInputRouting (input);
    if (target->acceptsAudioInput() && source->getOutputSignalType() == CompositionNode::SignalType::Audio)
        project.removeRecordingCapturePlugin (source);

    mixerreach::updatePluginTrackMutes (project);
    ZARPO_LOG (LogLevel::Info, "Disconnected: %s -> %s", source->name.toRawUTF8(), target->name.toRawUTF8());
}

void GraphWiring::growMixerChannels (MixerNode* mixer)
{
    if (mixer == nullptr)
        return;

    // Must be read before growing, because the returned connections carry ports of the old layout.
    // With 8 old channels, port 9 is bus return 9 - 8 = 1, which becomes port 17.
    const int oldCount = mixer->getChannelCount();
    for (const auto& old : mixer->growToMaxChannels())
    {
        auto* source = project.findNodeById (old.sourceId);
        if (source == nullptr)
            continue;
        // The source keeps its own record of the connection: it moves to the same port.
        std::vector<NodeConnection> toMixer;
        // removeOutput takes only the target's id and so drops all of the source's connections to
        // the Mixer. They are collected first and added back, with only the one that matches on
        // both ports changed.
        for (const auto& c : source->getOutputs())
            if (c.targetId == mixer->id)
                toMixer.push_back (c);
        source->removeOutput (mixer->id);
        for (auto c : toMixer)
        {
            if (c.sourcePort == old.sourcePort && c.targetPort == old.targetPort)
                c.targetPort = mixer->getBusReturnPort (old.targetPort - oldCount);
            source->addOutput (c);
        }
    }
    ZARPO_LOG (LogLevel::Info, "Mixer grown to %d channels", mixer->getChannelCount());
}

void GraphWiring::detachPluginNodeConnections (PluginNode* node)
{
    if (node == nullptr)
        return;

    // Copies, because each disconnectNodes call edits the node's own lists.
    const auto inputs = node->getInputs();
    const auto outputs = node->getOutputs();
    std::vector<juce::Uuid> formerSources;

    for (const auto& c : inputs)
        if (auto* from = project.findNodeById (c.sourceId))
        {
            disconnectNodes (from, node);
            formerSources.push_back (c.sourceId);
        }
    for (const auto& c : outputs)
        if (auto* to = project.findNodeById (c.targetId))
            disconnectNodes (node, to);

    // Waits until all the connections are cut, so feedsEffect sees the final graph. An instrument
    // that still feeds another effect keeps its route; the others would go on pointing at the
    // detached node's track.
    for (const auto& id : formerSources)
        if (auto* instrument = dynamic_cast<PluginNode*> (project.findNodeById (id)))
            if (isInstrument (*instrument) && instrument->track != nullptr && ! nodeoutputs::feedsEffect (project, *instrument))
            {
                master.routeTrackToMaster (instrument->track.get());
                instrument->track->setMute (false);
            }

    rebuild.rebuildWhenReady();
}

//==============================================================================
void GraphWiring::wireUpPattern (Pattern* pattern)
{
    if (pattern != nullptr)
        wireUpNoteSource (*pattern, pattern->onNoteEvent, "Wired up pattern: %s");
}

void GraphWiring::wireUpRhythm (Rhythm* rhythm)
{
    if (rhythm != nullptr)
        wireUpNoteSource (*rhythm, rhythm->onNoteEvent, "Wired up rhythm: %s");
}

void GraphWiring::wireUpGenerator (Generator* generator)
{
    if (generator == nullptr)
        return;
    generator->conductor = &project.getConductorState();
    wireUpNoteSource (*generator, generator->onNoteEvent, "Wired up generator: %s");
}

// The shared last step for note sources. The callback keeps a raw reference to the node and to
// this object, so both must outlive it. logFormat must hold exactly one %s, for the node's name.
void GraphWiring::wireUpNoteSource (CompositionNode& node, std::function<void (const NoteEvent&)>& noteCallback,
                                    const char* logFormat)
{
    auto& clock = project.getClock();
    clock.assignNodeToTrack (&node, 0);
    {
        // Replacing the callback under the clock's lock keeps the swap from overlapping other code
        // that holds the lock.
        const juce::ScopedLock sl (clock.getLock());
        noteCallback = [this, &node] (const NoteEvent& event) { routing.routeNoteToConnectedNodes (&node, event); };
    }
    ZARPO_LOG (LogLevel::Debug, logFormat, node.name.toRawUTF8());
}

void GraphWiring::wireUpNodeForPlayback (CompositionNode* node)
{
    jassert (node != nullptr);
    if (node == nullptr)
        return;

    // A sequencer sends no notes through a callback: it goes on the clock and has its link rebuilt
    // from the saved target id.
    if (auto* sequencer = dynamic_cast<Sequencer*> (node))
    {
        project.getClock().assignNodeToTrack (node, 0);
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
    else if (auto* waveform = dynamic_cast<Waveform*> (node))
        project.wireUpWaveform (waveform);
    else if (auto* slicer = dynamic_cast<Slicer*> (node))
        project.wireUpSlicer (slicer);
    else if (auto* granular = dynamic_cast<Granular*> (node))
        project.wireUpGranular (granular);
    else
    {
        // A node that matches no branch above gets its place on the clock and nothing more; no
        // callback is set.
        project.getClock().assignNodeToTrack (node, 0);
        ZARPO_LOG (LogLevel::Debug, "Wired up node: %s", node->name.toRawUTF8());
    }
}

void GraphWiring::wireUpTransformer (Transformer* transformer)
{
    if (transformer != nullptr)
        wireUpNoteSource (*transformer, transformer->onNoteEvent, "Wired up transformer: %s");
}

// Links by hooking the end of the target's loop: each completed loop moves the sequencer one step
// and switches the target to the state that step names. A target has one such hook, so linking a
// second sequencer replaces the first one's.
void GraphWiring::connectSequencerToTarget (Sequencer* sequencer, CompositionNode* target)
{
    // A saved id may name a node that takes no control; such a link is never made.
    if (sequencer == nullptr || target == nullptr || ! target->acceptsControlInput())
        return;

    sequencer->targetNodeId = target->id;
    sequencer->targetStateCount = target->getNumStates();
    {
        const juce::ScopedLock sl (project.getClock().getLock());
        // The hook holds both nodes as raw pointers, so it has to be cleared before either of them
        // is destroyed.
        target->onLoopComplete = [sequencer, target]
        {
            // Read again on each loop, because the target may have gained or lost states since it
            // was linked.
            sequencer->targetStateCount = target->getNumStates();
            sequencer->advanceStep();
            const auto step = sequencer->getStep (sequencer->currentStep);
            // With 4 states, steps 0 to 3 switch the target. A step of -1 or 4 leaves its current
            // state playing, though the sequencer has still moved on.
            if (step >= 0 && step < target->getNumStates())
                target->setActiveState (step);
        };
    }
    ZARPO_LOG (LogLevel::Debug, "Connected sequencer %s to target %s", sequencer->name.toRawUTF8(), target->name.toRawUTF8());
}

void GraphWiring::wireUpSequencer (Sequencer* sequencer)
{
    if (sequencer == nullptr)
        return;
    // Only the id survives a save, so the hook is made afresh here. An id that no longer finds a
    // node leaves the sequencer unlinked, with the id kept.
    if (! sequencer->targetNodeId.isNull())
        if (auto* target = project.findNodeById (sequencer->targetNodeId))
            connectSequencerToTarget (sequencer, target);
    ZARPO_LOG (LogLevel::Debug, "Wired up sequencer: %s", sequencer->name.toRawUTF8());
}

// Finds the target by the stored id and not through the connection records, so it works whether or
// not those are still there. The link fields are reset even if the target no longer exists.
void GraphWiring::disconnectSequencer (Sequencer* sequencer)
{
    if (sequencer == nullptr)
        return;
    if (! sequencer->targetNodeId.isNull())
        if (auto* target = project.findNodeById (sequencer->targetNodeId))
        {
            // The same lock the hook was set under, so it is not cleared while code holding the
            // lock is using it.
            const juce::ScopedLock sl (project.getClock().getLock());
            target->onLoopComplete = nullptr;
        }
    sequencer->targetNodeId = juce::Uuid::null();
    sequencer->targetStateCount = 0;
}
} // namespace zarpo
