/*
 * Creates the nodes a user adds to a composition and connects them, keeping the project, which
 * owns the nodes, in step with the canvas, which shows them, and with the audio and note routing.
 * The module creators fill a node, pass it through addModuleNode, wire it where its type needs
 * that, and end with finishAddedModule. mixerNode is a plain pointer to a node the project owns,
 * so it must be found again with reattachMixerNode when the nodes are replaced. The connect
 * methods record an edge on both nodes, then do the wiring, then draw a cable if both boxes exist.
 */
#include "ui/MainComponent.h"

#include "audio/MixerChannelPlugin.h"
#include "composition/AudioInputNode.h"
#include "composition/DrumClipLibrary.h"
#include "composition/Generator.h"
#include "composition/Granular.h"
#include "composition/GroupNode.h"
#include "composition/LinkAudioInputNode.h"
#include "composition/LiveCode.h"
#include "composition/MidiClipLibrary.h"
#include "composition/MidiInputNode.h"
#include "composition/MidiOutputNode.h"
#include "composition/MixerNode.h"
#include "composition/OscInputNode.h"
#include "composition/OscOutputNode.h"
#include "composition/Pattern.h"
#include "composition/PluginNode.h"
#include "composition/Rhythm.h"
#include "composition/Sequencer.h"
#include "composition/Slicer.h"
#include "composition/WaveClipLibrary.h"
#include "composition/Waveform.h"
#include "composition/transformers/Arpeggiator.h"
#include "composition/transformers/ChordGenerator.h"
#include "composition/transformers/EuclideanRhythm.h"
#include "composition/transformers/Humanize.h"
#include "composition/transformers/MarkovChain.h"
#include "composition/transformers/NoteFilter.h"
#include "composition/transformers/ProbabilityGate.h"
#include "composition/transformers/RandomTranspose.h"
#include "composition/transformers/ScaleQuantizer.h"
#include "composition/transformers/StyleLearner.h"
#include "composition/transformers/TransposeTransformer.h"
#include "composition/transformers/VelocityScaler.h"
#include "core/Logger.h"
#include "core/OscService.h"
#include "core/ZarpoProject.h"
#include "engine/AudioTrack.h"
#include "ui/canvas/MixerNodeComponent.h"
#include "ui/canvas/NodeCanvas.h"
#include "ui/canvas/NodeComponent.h"

#include <cmath>
#include <set>

namespace zarpo
{
namespace
{
/** A clip drawn at random from a library, or null when it is empty. */
template <typename Clip>
const Clip* randomClip (const std::vector<Clip>& clips)
{
    // nextInt needs a bound above zero, so an empty library is answered first. The result points
    // into the vector and is good only while the library keeps its clips in place.
    if (clips.empty())
        return nullptr;
    return &clips[(size_t) juce::Random::getSystemRandom().nextInt ((int) clips.size())];
}
} // namespace

//==============================================================================
// Module creators

CompositionNode* MainComponent::addModuleNode (std::unique_ptr<CompositionNode> node, const juce::String& baseName,
                                               const std::function<void (CompositionNode&)>& prepare)
{
    // Ownership passes to the project at the end. The returned pointer is the caller's way back to
    // the node, which it may cast to the type it passed in.
    const auto position = getNewNodePosition();
    node->posX = position.x;
    node->posY = position.y;
    // Set after any clip has named the node: the numbered name is the one that stands.
    node->name = getNumberedName (baseName);
    // Runs when the node has its place and name but is not yet on the canvas or in the project.
    if (prepare)
        prepare (*node);
    // The canvas takes the raw pointer first, because the move below leaves the unique_ptr null.
    // The node itself stays at the same address, so the canvas's pointer remains good.
    canvas->addNode (node.get());
    return project->addNode (std::move (node));
}

void MainComponent::finishAddedModule (const juce::String& status)
{
    // Call this after any wiring: the snapshot records the project as it stands, so one taken
    // earlier would miss the last steps of the addition.
    pushUndoSnapshot();
    setStatus (status);
}

void MainComponent::addPattern()
{
    auto pattern = std::make_unique<Pattern>();
    // With an empty library the pattern is added just as it was constructed.
    if (const auto* clip = randomClip (MidiClipLibrary::getClips()))
        MidiClipLibrary::loadClipIntoPattern (*clip, *pattern);
    addModuleNode (std::move (pattern), "Pattern");
    finishAddedModule ("Added Pattern");
}

void MainComponent::addGenerator()
{
    auto generator = std::make_unique<Generator>();
    // With the master key off, the generator keeps the rule it was constructed with.
    if (project->isMasterKeyEnabled())
    {
        ScaleRule rule;
        rule.scaleName = project->getMasterKeyScale();
        // The key's root is an offset from note 60: a root of 2 gives 62.
        rule.rootNote = 60 + project->getMasterKeyRoot();
        rule.octaveRange = 2;
        rule.baseOctave = 4;
        // Seven weights, the first degree the heaviest at 1.0 and the seventh the lightest at 0.3.
        rule.degreeWeights = { 1.0f, 0.5f, 0.7f, 0.6f, 0.8f, 0.5f, 0.3f };
        generator->setScaleRule (rule);
    }
    addModuleNode (std::move (generator), "Generator");
    finishAddedModule ("Added Generator");
}

void MainComponent::addRhythm()
{
    auto rhythm = std::make_unique<Rhythm>();
    if (const auto* clip = randomClip (DrumClipLibrary::getClips()))
        DrumClipLibrary::loadClipIntoRhythm (*clip, *rhythm);
    addModuleNode (std::move (rhythm), "Rhythm");
    finishAddedModule ("Added Rhythm");
}

void MainComponent::addSequencer()
{
    addModuleNode (std::make_unique<Sequencer>(), "Sequencer");
    finishAddedModule ("Added Sequencer");
}

void MainComponent::addLiveCode()
{
    addModuleNode (std::make_unique<LiveCode>(), "LiveCode");
    finishAddedModule ("Added LiveCode");
}

void MainComponent::addWaveform()
{
    auto* node = addModuleNode (WaveClipLibrary::createRandomWaveform(), "Waveform");
    // The unique_ptr has been given away, so wiring works on the returned pointer. The static_cast
    // is valid because the node just added is a Waveform.
    project->wireUpWaveform (static_cast<Waveform*> (node));
    // Refreshed after the wiring, so the panel reads a project in which the waveform is already
    // connected.
    refreshMixerPanel();
    finishAddedModule ("Added Waveform");
}

void MainComponent::addSlicer()
{
    auto slicer = std::make_unique<Slicer>();
    if (const auto* clip = randomClip (WaveClipLibrary::getClips()))
    {
        // The sample goes in before the detection, which works on the loaded audio. presetWaveId
        // keeps the library id beside the data, so the node still tells which clip it came from.
        // With an empty library the slicer is added without a sample.
        slicer->loadFromMemory (clip->data, clip->size, clip->displayName);
        slicer->presetWaveId = clip->id;
        slicer->applyTransientDetection();
    }
    auto* node = addModuleNode (std::move (slicer), "Slicer");
    project->wireUpSlicer (static_cast<Slicer*> (node));
    refreshMixerPanel();
    finishAddedModule ("Added Slicer");
}

void MainComponent::addGranular()
{
    auto granular = std::make_unique<Granular>();
    if (const auto* clip = randomClip (WaveClipLibrary::getClips()))
    {
        // Filled from the same clip library as the slicer, but with no detection step afterwards.
        granular->loadFromMemory (clip->data, clip->size, clip->displayName);
        granular->presetWaveId = clip->id;
    }
    auto* node = addModuleNode (std::move (granular), "Granular");
    project->wireUpGranular (static_cast<Granular*> (node));
    refreshMixerPanel();
    finishAddedModule ("Added Granular");
}

void MainComponent::addMidiOutput()
{
    // The device is opened in the prepare step, so the attempt has been made by the time the
    // canvas gets the node.
    addModuleNode (std::make_unique<MidiOutputNode>(), "MIDI Output",
                   [] (CompositionNode& node) { static_cast<MidiOutputNode&> (node).openDevice(); });
    finishAddedModule ("Added MIDI Output");
}

void MainComponent::addMidiInput()
{
    addModuleNode (std::make_unique<MidiInputNode>(), "MIDI Input");
    finishAddedModule ("Added MIDI Input");
}

void MainComponent::addAudioInput()
{
    auto* node = addModuleNode (std::make_unique<AudioInputNode>(), "Audio Input");
    project->wireUpAudioInput (static_cast<AudioInputNode*> (node));
    finishAddedModule ("Added Audio Input");
}

void MainComponent::addLinkAudioInput()
{
    auto* node = addModuleNode (std::make_unique<LinkAudioInputNode>(), "Link Audio In");
    project->wireUpLinkAudioInput (static_cast<LinkAudioInputNode*> (node));
    // The node is added and wired in whatever Link mode is set; only the status text differs, to
    // tell the user why nothing may arrive.
    finishAddedModule (project->getLinkMode() == ZarpoProject::LinkMode::LinkAudio
                           ? "Added Link Audio Input"
                           : "Added Link Audio Input (enable Link Audio mode to receive)");
}

void MainComponent::addOscInput()
{
    auto input = std::make_unique<OscInputNode>();
    // Without a service of the window's own (plug-in builds) the node stays unattached.
    input->attachToService (oscService.get());
    // The lambda holds a plain this, so it must not be called once the window is gone. It passes
    // the node along, so routeOscNote knows which input the note came from.
    input->onOscNote = [this] (OscInputNode& source, int note, float velocity, bool isNoteOn)
    { routeOscNote (source, note, velocity, isNoteOn); };
    addModuleNode (std::move (input), "OSC Input");
    finishAddedModule ("Added OSC Input");
}

void MainComponent::addOscOutput()
{
    auto output = std::make_unique<OscOutputNode>();
    // This may be null, just as for the input node.
    output->oscService = oscService.get();
    addModuleNode (std::move (output), "OSC Output");
    finishAddedModule ("Added OSC Output");
}

// Goes through the steps of addModuleNode and finishAddedModule by itself, because here the wiring
// has to come before the canvas. The type's default name serves as the base for the numbered one.
template <typename TransformerType>
void MainComponent::addTransformer()
{
    auto transformer = std::make_unique<TransformerType>();
    const auto position = getNewNodePosition();
    transformer->posX = position.x;
    transformer->posY = position.y;
    transformer->name = getNumberedName (transformer->name);
    // On the clock and routing its notes before anyone can see it.
    project->wireUpTransformer (transformer.get());
    canvas->addNode (transformer.get());
    // Copied now for the status text, since the move on the next line leaves transformer null.
    const auto name = transformer->name;
    project->addNode (std::move (transformer));
    pushUndoSnapshot();
    setStatus ("Added " + name);
}

// The template's body is in a source file, so other files can link only to the types instantiated
// here. A new transformer type needs its own line, or its use elsewhere fails at link time.
template void MainComponent::addTransformer<ProbabilityGate>();
template void MainComponent::addTransformer<TransposeTransformer>();
template void MainComponent::addTransformer<VelocityScaler>();
template void MainComponent::addTransformer<NoteFilter>();
template void MainComponent::addTransformer<ChordGenerator>();
template void MainComponent::addTransformer<Arpeggiator>();
template void MainComponent::addTransformer<EuclideanRhythm>();
template void MainComponent::addTransformer<Humanize>();
template void MainComponent::addTransformer<ScaleQuantizer>();
template void MainComponent::addTransformer<RandomTranspose>();
template void MainComponent::addTransformer<MarkovChain>();
template void MainComponent::addTransformer<StyleLearner>();

//==============================================================================
// The Mixer

void MainComponent::ensureMixerNode()
{
    // A second call changes nothing while mixerNode is set. Once the project's nodes have been
    // replaced, reattachMixerNode has to run first, or this test would rely on a pointer to a node
    // that is gone.
    if (mixerNode != nullptr)
        return;

    auto mixer = std::make_unique<MixerNode>();
    mixer->name = "Mixer";
    mixer->posX = 1100.0f;
    mixer->posY = 250.0f;
    // Taken before the move, which empties the unique_ptr; from then on the project owns the mixer
    // and this is just a view of it.
    mixerNode = mixer.get();
    canvas->addNode (mixerNode);
    project->addNode (std::move (mixer));
}

void MainComponent::reattachMixerNode()
{
    // Cleared first, so a project without a mixer leaves null, which ensureMixerNode takes as the
    // sign to make one. If there are several, the first in the list is used.
    mixerNode = nullptr;
    for (const auto& node : project->getNodes())
        if (node->getType() == CompositionNode::Type::Mixer)
        {
            mixerNode = node.get();
            return;
        }
}

void MainComponent::assignGroupIfNeeded (CompositionNode* node)
{
    const auto groupId = canvas->getOpenGroupId();
    if (groupId.isEmpty() || node == nullptr)
        return;

    // Membership is kept on both sides, as the node's groupId and in the group's list of children,
    // with ids stored as text in both. Setting just one would leave the two disagreeing.
    node->groupId = groupId;
    for (const auto& candidate : project->getNodes())
        if (auto* group = dynamic_cast<GroupNode*> (candidate.get()); group != nullptr && group->id.toString() == groupId)
            group->addChild (node->id.toString());
}

// Finds the engine track a plug-in node plays through and remembers it in the node, so later calls
// return at once. The node must not be null. The result is null while the node has no plug-in, or
// when its plug-in belongs to no track.
engine::AudioTrack* MainComponent::trackForPluginNode (PluginNode* node)
{
    if (node->track != nullptr)
        return node->track.get();
    if (node->plugin == nullptr)
        return nullptr;
    auto* owner = node->plugin->getOwnerTrack();
    if (owner != nullptr)
    {
        // The clock thread plays notes into this track: it is swapped under the clock lock.
        const juce::ScopedLock sl (project->getClock().getLock());
        node->track = owner;
    }
    return owner;
}

// Connects a node to the first free mixer channel, growing the mixer when all are taken. While a
// group is open on the canvas, the node goes to that group's output instead. The mixer must exist
// already: with mixerNode null the call does nothing.
void MainComponent::connectToMixer (PluginNode* node)
{
    if (node == nullptr)
        return;
    if (canvas->getOpenGroupId().isNotEmpty())
    {
        connectToGroupOutput (node);
        return;
    }
    if (mixerNode == nullptr)
        return;

    // A node without a track skips the routing but still gets its edge and cable.
    if (auto* track = trackForPluginNode (node))
    {
        project->routeTrackToMaster (track);
        track->setMute (false);
    }

    auto* mixer = dynamic_cast<MixerNode*> (mixerNode);
    const int channelCount = mixer != nullptr ? mixer->getChannelCount() : MixerNode::defaultChannelCount;
    // The lowest free port wins, so gaps left by removed connections are filled: with ports 0, 1
    // and 3 used out of four, channel becomes 2. If all are used it stays -1.
    std::set<int> usedPorts;
    for (const auto& input : mixerNode->getInputs())
        usedPorts.insert (input.targetPort);

    int channel = -1;
    for (int port = 0; port < channelCount && channel < 0; ++port)
        if (usedPorts.count (port) == 0)
            channel = port;

    if (channel < 0)
    {
        // The limit is 16 channels: a mixer with 15 may still grow and hands out index 15, while
        // one with 16 ends the call here, before an edge is made. Growing also needs a real
        // MixerNode.
        if (mixer == nullptr || channelCount > 15)
        {
            ZARPO_LOG (LogLevel::Info, "Mixer is full (16 channels)  -  cannot connect");
            return;
        }
        // The bus returns sit just above the channels: growing moves them out of the way first.
        project->growMixerChannels (mixer);
        // channelCount was read before the growth, so it is the index of the first new channel:
        // eight channels use 0 to 7, and the next one is 8.
        channel = channelCount;
    }

    // The edge goes on both nodes. The port search above reads the mixer's inputs, so without
    // addInput the next call would hand out this channel again.
    const NodeConnection edge { node->id, mixerNode->id, 0, channel };
    node->addOutput (edge);
    mixerNode->addInput (edge);

    project->insertMixerChannelPlugin (node);
    // Looked up after the insertion, because there may still be no channel plug-in for this node;
    // the connection then stands without slot settings.
    if (auto* channelPlugin = project->findMixerChannelPlugin (node))
    {
        channelPlugin->setSlotActive (channel, true);
        if (mixer != nullptr && channel < MixerChannelPlugin::numSlots)
        {
            // The slot takes over the mixer channel's present volume, pan and mute, so the sound
            // agrees with the controls from the start.
            const auto state = mixer->getChannelState (channel);
            auto& slot = channelPlugin->slots[(size_t) channel];
            // Decibels become linear gain as 10 to the power dB / 20: 0 dB gives 1.0, -20 dB gives
            // 0.1. At -100 dB or below the gain is exactly 0, true silence.
            slot.gain = state.volumeDb <= -100.0f ? 0.0f : std::pow (10.0f, state.volumeDb * 0.05f);
            slot.pan = state.pan;
            slot.muted = state.muted;
        }
    }

    auto* nodeBox = canvas->findNodeComponentForNode (node);
    auto* mixerBox = canvas->findNodeComponentForNode (mixerNode);
    if (nodeBox != nullptr && mixerBox != nullptr)
    {
        // The mixer may have grown above, so its box has to show the new port before a cable is
        // attached to it.
        if (auto* mixerComponent = dynamic_cast<MixerNodeComponent*> (mixerBox))
            mixerComponent->updatePortCount();
        // The target port comes before the source port here, the reverse of their order in
        // NodeConnection.
        canvas->createVisualConnection (nodeBox, mixerBox, channel, 0);
    }

    // Only direct inputs that are plug-in nodes with a track are unmuted; other sources are passed
    // over.
    if (node->isEffect)
    {
        // An effect sounds only when what plays into it does; further upstream stays as it is.
        for (const auto& input : node->getInputs())
            if (auto* source = dynamic_cast<PluginNode*> (project->findNodeById (input.sourceId)))
                if (auto* track = trackForPluginNode (source))
                {
                    track->setMute (false);
                    ZARPO_LOG (LogLevel::Info, "Unmuted upstream '%s' for effect -> mixer connection", source->name.toRawUTF8());
                }
    }

    ZARPO_LOG (LogLevel::Info, "Connected %s -> Mixer", node->name.toRawUTF8());
}

// The counterpart of connectToMixer inside an open group: it joins the node to the group's output
// pin. Nothing happens when no group is open or the group has no such pin.
void MainComponent::connectToGroupOutput (CompositionNode* node)
{
    const auto groupId = canvas->getOpenGroupId();
    if (node == nullptr || groupId.isEmpty())
        return;

    CompositionNode* pin = nullptr;
    for (const auto& candidate : project->getNodes())
        if (candidate->getType() == CompositionNode::Type::GroupOutput && candidate->groupId == groupId)
        {
            pin = candidate.get();
            break;
        }
    if (pin == nullptr)
        return;

    std::set<int> usedPorts;
    for (const auto& input : pin->getInputs())
        usedPorts.insert (input.targetPort);
    // Takes the lowest unused port with no upper limit: with 0 and 1 in use the result is 2. The
    // search ends because only finitely many ports are in the set.
    int port = 0;
    while (usedPorts.count (port) != 0)
        ++port;

    const NodeConnection edge { node->id, pin->id, 0, port };
    node->addOutput (edge);
    pin->addInput (edge);
    // Both ends hold the edge by now, so the project wires from a complete graph.
    project->wireConnection (node, pin);

    if (auto* pinBox = canvas->findNodeComponentForNode (pin))
    {
        pinBox->updateVisualState();
        if (auto* nodeBox = canvas->findNodeComponentForNode (node))
            canvas->createVisualConnection (nodeBox, pinBox, port, 0);
    }
    ZARPO_LOG (LogLevel::Info, "Connected %s -> Group Output", node->name.toRawUTF8());
}

// Joins a source to a plug-in node and tells whether the edge was made. On false, neither node has
// been changed, since the null and cycle tests come before the first addOutput.
bool MainComponent::connectNodeToPlugin (CompositionNode* source, PluginNode* target)
{
    if (source == nullptr || target == nullptr)
        return false;
    // A loop of notes would hand the same event round for ever: such an edge is never made.
    if (project->wouldCloseNoteCycle (source, target))
    {
        ZARPO_LOG (LogLevel::Info, "Not connecting %s -> %s: it would close a note cycle", source->name.toRawUTF8(),
                   target->name.toRawUTF8());
        return false;
    }

    // No free port is searched for here: sources of the same target share its port 0.
    const NodeConnection edge { source->id, target->id, 0, 0 };
    source->addOutput (edge);
    target->addInput (edge);
    project->wireConnection (source, target);

    auto* sourceBox = canvas->findNodeComponentForNode (source);
    auto* targetBox = canvas->findNodeComponentForNode (target);
    // The cable is only the picture of the connection: if a box is missing, the edge and wiring
    // still hold and the result is true.
    if (sourceBox != nullptr && targetBox != nullptr)
        canvas->createVisualConnection (sourceBox, targetBox, 0, 0);
    ZARPO_LOG (LogLevel::Info, "Connected %s -> %s", source->name.toRawUTF8(), target->name.toRawUTF8());
    return true;
}
} // namespace zarpo
