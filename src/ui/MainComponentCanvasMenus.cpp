/*
 * Builds the canvas's popup menus and carries out what is picked in them: joining or parting two
 * nodes from a list, and placing new nodes at the clicked point. Each menu's callback runs after
 * the method that opened it may have returned, so it carries a SafePointer to the component and
 * node ids or shared menu tables, and the second step looks the nodes up again. Menu item ids tie
 * the two halves together: an id given in showCanvasContextMenu must mean the same thing in
 * canvasMenuChosen. New nodes are named, positioned, put in the open group, shown on the canvas
 * and handed to the project.
 */
#include "ui/MainComponent.h"

#include "composition/AudioInputNode.h"
#include "composition/Generator.h"
#include "composition/Granular.h"
#include "composition/GroupInputNode.h"
#include "composition/GroupNode.h"
#include "composition/GroupOutputNode.h"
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
#include "engine/Engine.h"
#include "engine/PluginManager.h"
#include "ui/canvas/MixerNodeComponent.h"
#include "ui/canvas/NodeCanvas.h"
#include "ui/canvas/NodeComponent.h"
#include "ui/common/BuiltInPluginMenu.h"
#include "ui/common/HostedPluginMenu.h"
#include "ui/common/PopupMenuLauncher.h"
#include "ui/common/TransformerMenu.h"
#include "ui/views/MixerPanel.h"

#include <algorithm>
#include <limits>
#include <memory>

namespace zarpo
{
namespace
{
using Signal = CompositionNode::SignalType;
using Type = CompositionNode::Type;

// Covers the group box and both of its pins. connectTargetsFor lets these pass the signal test at
// either end of a cable, and cableSignal looks through them to the node behind.
bool isGroupKind (const CompositionNode& node)
{
    const auto type = node.getType();
    return type == Type::Group || type == Type::GroupInput || type == Type::GroupOutput;
}

// Compares target ids and ignores ports, so one cable into a node is enough to drop that node from
// the connect list, even when another of its ports is still free.
bool feedsAlready (const CompositionNode& from, const CompositionNode& to)
{
    const auto& outputs = from.getOutputs();
    return std::any_of (outputs.begin(), outputs.end(), [&to] (const NodeConnection& c) { return c.targetId == to.id; });
}

/** What travels on an edge from the node into the candidate: a group pin passes on whatever the
    node behind it takes. */
Signal cableSignal (const CompositionNode& from, const CompositionNode& to)
{
    // Decides whether the note-cycle test applies. From a group pin into a node that takes audio
    // the answer is Audio and the test is skipped, although the pin itself has no say in the type;
    // from an ordinary node its own output type counts.
    return isGroupKind (from) ? to.getInputSignalType() : from.getOutputSignalType();
}

template <typename Clip>
const Clip* randomClip (const std::vector<Clip>& clips)
{
    // nextInt needs a range above zero, so an empty list is answered with null first. With 5 clips
    // the index runs from 0 to 4. The result points at an element of the given vector and is not a
    // copy.
    if (clips.empty())
        return nullptr;
    return &clips[(size_t) juce::Random::getSystemRandom().nextInt ((int) clips.size())];
}

// The add-node menu's ranges for the built-in instruments and effects.
constexpr int firstBuiltInInstrumentId = 900, firstBuiltInEffectId = 910;

// These double as case labels in canvasMenuChosen, so they must stay clear of the literal ids
// there (1 to 7 and 55 to 63) and of the 10 to 41 that makeTransformer answers. 9000 is the first
// id after the effects' room, which ends at 2000 + 7000 - 1 = 8999.
constexpr int groupInputId = 8, groupOutputId = 9, groupSelectionId = 9000;

// Hosted entries: instruments and MIDI effects from 1000, effects from 2000 up to the fixed 9000.
// Entries past that room take ids of a high range of their own, so no id names two things.
constexpr HostedPluginMenu::Numbering instrumentNumbering { 1000, 1000, 100000, 100000 };
// The ranges meet without overlapping: instruments fill 1000 to 1999 and then 100000 to 199999,
// effects start at 2000 and then at 200000. The last room is the largest int less 200000, so start
// plus room comes to exactly that largest int and does not overflow.
constexpr HostedPluginMenu::Numbering effectNumbering { 2000, 7000, 200000, std::numeric_limits<int>::max() - 200000 };

// Turns an id from TransformerMenu's submenus into a new node, so the numbers here have to match
// the ones that menu hands out. Null means "not a transformer" rather than a failure:
// canvasMenuChosen then goes on to the plug-in lookups.
std::unique_ptr<Transformer> makeTransformer (int id)
{
    switch (id)
    {
        case 10: return std::make_unique<ProbabilityGate>();
        case 11: return std::make_unique<Humanize>();
        case 12: return std::make_unique<RandomTranspose>();
        case 13: return std::make_unique<MarkovChain>();
        case 14: return std::make_unique<StyleLearner>();
        case 20: return std::make_unique<TransposeTransformer>();
        case 21: return std::make_unique<ScaleQuantizer>();
        case 22: return std::make_unique<ChordGenerator>();
        case 30: return std::make_unique<Arpeggiator>();
        case 31: return std::make_unique<EuclideanRhythm>();
        case 40: return std::make_unique<NoteFilter>();
        case 41: return std::make_unique<VelocityScaler>();
        default: return nullptr;
    }
}
} // namespace

//==============================================================================
// Keyboard pickers

std::vector<MainComponent::TargetEntry> MainComponent::connectTargetsFor (CompositionNode* node)
{
    // Walks the project's nodes and drops a candidate at the first test it fails, then sorts what
    // is left by name. The entries hold plain node pointers, good for use straight away;
    // connectNodeRequested keeps ids instead for the time its menu is open.
    std::vector<TargetEntry> lines;
    if (node == nullptr || project == nullptr)
        return lines;
    // A node without a box on the canvas, or whose box has no output port, can start no cable. The
    // empty list then keeps connectNodeRequested from opening a menu.
    auto* box = canvas->findNodeComponentForNode (node);
    if (box == nullptr || box->getNumOutputPorts() < 1)
        return lines;

    const auto type = node->getOutputSignalType();
    const bool fromGroupKind = isGroupKind (*node);
    const auto& openGroup = canvas->getOpenGroupId();
    for (const auto& owned : project->getNodes())
    {
        auto* candidate = owned.get();
        if (candidate == node)
            continue;
        auto* candidateBox = canvas->findNodeComponentForNode (candidate);
        if (candidateBox == nullptr || candidateBox->getNumInputPorts() < 1 || feedsAlready (*node, *candidate))
            continue;
        // With a group open, its direct members and the group's own box count as shown; nodes of a
        // group nested deeper do not. On the top level it is the nodes without a group, plus Group
        // boxes even when they carry a groupId.
        const bool onShownLevel = openGroup.isNotEmpty()
                                      ? candidate->groupId == openGroup || candidate->id.toString() == openGroup
                                      : candidate->groupId.isEmpty() || candidate->getType() == Type::Group;
        if (! onShownLevel)
            continue;
        // A group kind at either end takes whatever comes. Otherwise the types must match, except
        // that a control signal also fits a node that accepts control beside its main input;
        // connectChosen then picks the port for it.
        const bool fits = isGroupKind (*candidate) || candidate->getInputSignalType() == type || fromGroupKind
                          || (type == Signal::Control && candidate->acceptsControlInput());
        if (! fits)
            continue;
        // A loop of notes would hand the same event round for ever: it is not offered.
        if (cableSignal (*node, *candidate) != Signal::Audio && project->wouldCloseNoteCycle (node, candidate))
            continue;
        lines.push_back ({ candidate->name, candidate });
    }
    // The stable sort leaves nodes whose names differ only in case, or not at all, in project
    // order, so the list does not reshuffle between two openings.
    std::stable_sort (lines.begin(), lines.end(),
                      [] (const TargetEntry& a, const TargetEntry& b) { return a.name.compareIgnoreCase (b.name) < 0; });
    return lines;
}

// Opens the list of possible targets for the node and passes the pick on to connectChosen. Nothing
// opens when there is no target, which also covers a null node, since connectTargetsFor returns an
// empty list for it.
void MainComponent::connectNodeRequested (CompositionNode* node)
{
    const auto lines = connectTargetsFor (node);
    if (lines.empty())
        return;

    juce::PopupMenu menu;
    std::vector<juce::Uuid> targetIds;
    for (const auto& line : lines)
    {
        // The id is pushed first, so the item number is the new size and counting starts at 1. A
        // popup reports 0 when it is dismissed, so 0 cannot name an entry; result 3 stands for
        // targetIds[2].
        targetIds.push_back (line.node->id);
        menu.addItem ((int) targetIds.size(), line.name);
    }
    // The callback copies uuids rather than node pointers, because either node may be deleted
    // while the menu is open. The SafePointer turns null if the component itself goes first.
    PopupMenuLauncher::show (menu, juce::PopupMenu::Options().withTargetComponent (canvas->findNodeComponentForNode (node)),
                             [self = juce::Component::SafePointer<MainComponent> (this), sourceId = node->id, targetIds] (int result)
    {
        if (self != nullptr && result >= 1 && result <= (int) targetIds.size())
            self->connectChosen (sourceId, targetIds[(size_t) result - 1]);
    });
}

// Makes the connection in the model, the engine and the picture. It resolves both ids afresh,
// repeats the cycle test, settles the target port, and only then changes anything on the nodes. If
// a lookup or a test fails, it returns with the graph untouched.
void MainComponent::connectChosen (juce::Uuid sourceId, juce::Uuid targetId)
{
    auto* source = project->findNodeById (sourceId);
    auto* target = project->findNodeById (targetId);
    if (source == nullptr || target == nullptr)
        return;
    auto* sourceBox = canvas->findNodeComponentForNode (source);
    auto* targetBox = canvas->findNodeComponentForNode (target);
    if (sourceBox == nullptr || targetBox == nullptr)
        return;
    // The graph may have changed while the list was open.
    if (cableSignal (*source, *target) != Signal::Audio && project->wouldCloseNoteCycle (source, target))
        return;

    const auto type = source->getOutputSignalType();
    // A control signal goes to port 1 when the target accepts control and has more than one input;
    // everything else starts at port 0. For a mixer this value is replaced below by a channel.
    int port = type == Signal::Control && target->acceptsControlInput() && targetBox->getNumInputPorts() > 1 ? 1 : 0;

    if (auto* mixer = dynamic_cast<MixerNode*> (target))
    {
        // Marks the channels that already have a cable. Inputs at or above the channel count
        // belong to the bus returns and are passed over, which also keeps the index inside the
        // vector.
        const int channels = mixer->getChannelCount();
        std::vector<bool> used ((size_t) channels, false);
        for (const auto& c : mixer->getInputs())
            if (c.targetPort >= 0 && c.targetPort < channels)
                used[(size_t) c.targetPort] = true;
        // Takes the lowest free channel: with 4 channels and cables on 0, 1 and 3, the new one
        // goes to port 2. When none is free the mixer is grown, unless it already has 16 channels
        // or more, in which case the request ends here.
        const auto freeChannel = std::find (used.begin(), used.end(), false);
        if (freeChannel != used.end())
            port = (int) (freeChannel - used.begin());
        else if (channels > 15)
            return;
        else
        {
            // The project moves the bus returns above the new channels first; their cables follow.
            project->growMixerChannels (mixer);
            // The count read before growing tells how far the returns moved. If 8 channels became
            // 12, the shift is 4 and a cable drawn at port 8 now belongs at port 12. Left where
            // they were, the drawn cables would point at the new channels.
            const int shift = mixer->getChannelCount() - channels;
            for (const auto& cable : canvas->getCables())
                if (cable->getTargetComponent() == targetBox && cable->getTargetPort() >= channels)
                    cable->setTargetNode (targetBox, cable->getTargetPort() + shift);
            if (auto* mixerBox = dynamic_cast<MixerNodeComponent*> (targetBox))
                mixerBox->updatePortCount();
            // The old count is also the index of the first new channel: after growing from 8, the
            // new cable goes to port 8.
            port = channels;
        }
    }

    // A keyboard connection leaves from output port 0. The comparison runs against the edges as
    // they are now, because the same one may have been drawn by other means since the list was
    // built.
    const NodeConnection edge { source->id, target->id, 0, port };
    const auto& outputs = source->getOutputs();
    if (std::find (outputs.begin(), outputs.end(), edge) != outputs.end())
        return;
    // Both nodes keep the edge, and both copies are read: feedsAlready looks at outputs, the
    // channel search above at inputs, and connectionsOf at either side. Adding it to one end alone
    // would leave these at odds with each other.
    source->addOutput (edge);
    target->addInput (edge);
    project->wireConnection (source, target);
    canvas->createVisualConnection (sourceBox, targetBox, port, 0);
    canvas->updateConnections();
    connectionCreated (source, target);
    // Comes after the edge, the wiring and the cable are in place, so the step recorded for undo
    // holds the finished connection.
    pushUndoSnapshot();
    ZARPO_LOG (LogLevel::Info, "Connected %s -> %s (keyboard)", source->name.toRawUTF8(), target->name.toRawUTF8());
}

std::vector<MainComponent::ConnectionEntry> MainComponent::connectionsOf (CompositionNode* node)
{
    // Lists the outgoing edges first and the incoming ones after them, with a different mark
    // before the name. Each entry stores source and target in signal order whichever end the given
    // node is, so the caller need not know the direction. An edge whose far end the project cannot
    // find is left out.
    std::vector<ConnectionEntry> lines;
    if (node == nullptr || project == nullptr)
        return lines;
    for (const auto& c : node->getOutputs())
        if (auto* target = project->findNodeById (c.targetId))
            lines.push_back ({ juce::String (juce::CharPointer_UTF8 ("\xe2\x86\x92 ")) + target->name, node, target });
    for (const auto& c : node->getInputs())
        if (auto* source = project->findNodeById (c.sourceId))
            lines.push_back ({ juce::String (juce::CharPointer_UTF8 ("\xe2\x86\x90 ")) + source->name, source, node });
    return lines;
}

// Offers the node's connections for removal, or says in the status line that there are none. As in
// connectNodeRequested, the callback holds ids and the item numbers count from 1, so item n is
// pairs[n - 1].
void MainComponent::disconnectNodeRequested (CompositionNode* node)
{
    if (node == nullptr || project == nullptr)
        return;
    const auto lines = connectionsOf (node);
    if (lines.empty())
    {
        setStatus ("No connections");
        return;
    }

    juce::PopupMenu menu;
    std::vector<std::pair<juce::Uuid, juce::Uuid>> pairs;
    for (const auto& line : lines)
    {
        pairs.emplace_back (line.source->id, line.target->id);
        menu.addItem ((int) pairs.size(), line.label);
    }
    auto options = juce::PopupMenu::Options();
    // The box only anchors the menu. A node without one on the canvas still gets its menu, just
    // without a target component.
    if (auto* box = canvas->findNodeComponentForNode (node))
        options = options.withTargetComponent (box);
    PopupMenuLauncher::show (menu, options, [self = juce::Component::SafePointer<MainComponent> (this), pairs] (int result)
    {
        if (self != nullptr && result >= 1 && result <= (int) pairs.size())
            self->disconnectChosen (pairs[(size_t) result - 1].first, pairs[(size_t) result - 1].second);
    });
}

// Works on a pair of nodes and not on a single port: neither call below is told a port. Two edges
// between the same nodes therefore appear as two lines in the menu that lead to the same request.
void MainComponent::disconnectChosen (juce::Uuid sourceId, juce::Uuid targetId)
{
    auto* source = project->findNodeById (sourceId);
    auto* target = project->findNodeById (targetId);
    if (source == nullptr || target == nullptr)
        return;
    // Missing boxes only skip the drawn cables; the connection in the project is still removed
    // through connectionDeleted.
    auto* sourceBox = canvas->findNodeComponentForNode (source);
    auto* targetBox = canvas->findNodeComponentForNode (target);
    if (sourceBox != nullptr && targetBox != nullptr)
        canvas->removeVisualConnectionsFrom (sourceBox, targetBox);
    // The names are copied first, so the log line needs nothing from the two nodes once
    // connectionDeleted has run.
    const auto sourceName = source->name, targetName = target->name;
    connectionDeleted (source, target);
    pushUndoSnapshot();
    ZARPO_LOG (LogLevel::Info, "Disconnected %s -> %s (keyboard)", sourceName.toRawUTF8(), targetName.toRawUTF8());
}

//==============================================================================
// Canvas context menu

void MainComponent::canvasRightClicked (juce::Point<float> world)
{
    showCanvasContextMenu (world);
}

// Fills the add-node menu and opens it at the mouse. The clicked point travels by value into the
// callback, so the new node lands there and not where the pointer stood when the item was picked.
void MainComponent::showCanvasContextMenu (juce::Point<float> world)
{
    juce::PopupMenu sources;
    sources.addItem (2, "Generator");
    sources.addItem (57, "Granular");
    sources.addItem (56, "LiveCode");
    sources.addItem (1, "Pattern");
    sources.addItem (3, "Rhythm");
    sources.addItem (6, "Sequencer");
    sources.addItem (5, "Slicer");
    sources.addItem (4, "Waveform");

    juce::PopupMenu io;
    if (const auto& openGroup = canvas->getOpenGroupId(); openGroup.isNotEmpty())
    {
        // Pins are offered only while a group is open, and each kind only as long as no direct
        // member of that group is already one. A group holding just its input pin still gets
        // "Group Output" in the list.
        bool hasInput = false, hasOutput = false;
        for (const auto& node : project->getNodes())
            if (node->groupId == openGroup)
            {
                hasInput = hasInput || node->getType() == Type::GroupInput;
                hasOutput = hasOutput || node->getType() == Type::GroupOutput;
            }
        if (! hasInput)
            io.addItem (groupInputId, "Group Input");
        if (! hasOutput)
            io.addItem (groupOutputId, "Group Output");
    }
    io.addItem (60, "Audio Input");
    io.addItem (55, "MIDI Input");
    io.addItem (7, "MIDI Output");
    io.addItem (58, "OSC Input");
    io.addItem (59, "OSC Output");
    io.addItem (63, "Link Audio Input");

    juce::PopupMenu transformers;
    TransformerMenu::addSubMenusTo (transformers);

    // One copy of the known list for both passes: a scan finishing while the menu is open
    // changes nothing it shows or resolves.
    const auto known = getTracktionEngine().getPluginManager().knownPluginList.getTypes();
    // The tables are shared because they must outlive this method: the callback keeps them and
    // resolves the picked id against the very entries the menu showed. Rebuilding them later could
    // put a different plug-in behind the same number.
    auto hostedInstruments = std::make_shared<const HostedPluginMenu> (known, HostedPluginMenu::Kind::instruments, instrumentNumbering,
                                                                       HostedPluginMenu::MidiEffects::allSilent);
    auto hostedEffects = std::make_shared<const HostedPluginMenu> (known, HostedPluginMenu::Kind::effects, effectNumbering,
                                                                   HostedPluginMenu::MidiEffects::allSilent);

    juce::PopupMenu instruments, internalInstruments;
    // addSubMenu takes its menu by value, so a submenu has to be filled before it is added to its
    // parent; items added afterwards would not show.
    BuiltInPluginMenu::addTo (internalInstruments, BuiltInPluginMenu::instruments, firstBuiltInInstrumentId);
    instruments.addSubMenu ("Internal", internalInstruments);
    instruments.addSeparator();
    hostedInstruments->addTo (instruments);

    juce::PopupMenu effects, internalEffects;
    BuiltInPluginMenu::addTo (internalEffects, BuiltInPluginMenu::effects, firstBuiltInEffectId);
    effects.addSubMenu ("Internal", internalEffects);
    effects.addSeparator();
    hostedEffects->addTo (effects);

    juce::PopupMenu menu;
    menu.addSubMenu ("Sources", sources);
    menu.addSubMenu ("I/O", io);
    menu.addSubMenu ("Transformers", transformers);
    menu.addSubMenu ("Instruments", instruments);
    menu.addSubMenu ("Effects", effects);

    // The Mixer and existing groups do not count towards a new group, and two other nodes are
    // needed. Two patterns and the mixer give 2, so the item appears; one pattern and a group give
    // 1, so it does not.
    const auto& selection = canvas->getSelection();
    const auto groupable = std::count_if (selection.begin(), selection.end(), [] (const NodeComponent* box)
    {
        const auto* node = box != nullptr ? box->getNode() : nullptr;
        return node != nullptr && node->getType() != Type::Mixer && node->getType() != Type::Group;
    });
    if (groupable > 1)
    {
        menu.addSeparator();
        menu.addItem (groupSelectionId, "Group Selection");
    }

    PopupMenuLauncher::show (menu, juce::PopupMenu::Options().withTargetComponent (canvas.get()).withMousePosition(),
                             [self = juce::Component::SafePointer<MainComponent> (this), world, hostedInstruments, hostedEffects] (int id)
    {
        if (self != nullptr && id != 0)
            self->canvasMenuChosen (id, world, *hostedInstruments, *hostedEffects);
    });
}

// Shared path for nodes that need no loader. It takes ownership and returns the pointer the
// project gives back, which callers use for wiring that must wait until the project has the node.
// The optional prepare step sees the final name and position, but runs before canvas or project
// know the node.
CompositionNode* MainComponent::addModuleNodeAt (std::unique_ptr<CompositionNode> node, const juce::String& baseName,
                                                 juce::Point<float> world, const std::function<void (CompositionNode&)>& prepare)
{
    // Set after any clip has named the node: the numbered name is the one that stands.
    node->name = getNumberedName (baseName);
    node->posX = world.x;
    node->posY = world.y;
    if (prepare)
        prepare (*node);
    assignGroupIfNeeded (node.get());
    // The canvas gets the plain pointer while this method still owns the node. Moving the
    // unique_ptr on the next line does not move the object, so the canvas's pointer stays valid;
    // the other way round, node.get() would be null.
    canvas->addNode (node.get());
    return project->addNode (std::move (node));
}

// Places a group's input or output pin. It sets groupId directly from the open group, where
// addModuleNodeAt leaves that to assignGroupIfNeeded, and updates the visibility once both canvas
// and project have the pin.
void MainComponent::addGroupPinAt (std::unique_ptr<CompositionNode> pin, juce::Point<float> world, const juce::String& status)
{
    const auto groupId = canvas->getOpenGroupId();
    // A pin belongs inside a group: the view may have left it while the menu was open.
    if (groupId.isEmpty())
        return;
    pin->posX = world.x;
    pin->posY = world.y;
    pin->groupId = groupId;
    // Membership is kept on both sides: the pin names its group, and the group lists the pin's id
    // among its children. Copying a group walks that list, so a pin missing from it would be left
    // behind.
    for (const auto& node : project->getNodes())
        if (auto* group = dynamic_cast<GroupNode*> (node.get()); group != nullptr && group->id.toString() == groupId)
            group->addChild (pin->id.toString());
    canvas->addNode (pin.get());
    project->addNode (std::move (pin));
    canvas->applyGroupVisibility();
    finishAddedModule (status);
}

// For nodes made by one of the project's load calls. Those return a plain pointer, so there is no
// ownership to hand over and no project->addNode here.
void MainComponent::placeLoadedNodeAt (PluginNode* node, const juce::String& name, juce::Point<float> world)
{
    node->name = name;
    node->posX = world.x;
    node->posY = world.y;
    assignGroupIfNeeded (node);
    canvas->addNode (node);
}

// Carries out a pick from showCanvasContextMenu. The switch settles the fixed ids; whatever is
// left is tried as transformer, built-in instrument, built-in effect, hosted instrument and hosted
// effect, in that order, and the first match ends the search. The two tables must be the ones that
// numbered the menu. An id that matches nothing changes nothing.
void MainComponent::canvasMenuChosen (int id, juce::Point<float> world, const HostedPluginMenu& instruments,
                                      const HostedPluginMenu& effects)
{
    auto refreshMixerPanelIfShown = [this]
    {
        if (mixerPanel != nullptr)
            mixerPanel->refresh();
    };

    switch (id)
    {
        case 1:
        {
            // Starts with a random clip's notes if the library has any, otherwise as the
            // constructor leaves it. The clip goes in before addModuleNodeAt, whose numbered name
            // then replaces any name the clip brought.
            auto pattern = std::make_unique<Pattern>();
            if (const auto* clip = randomClip (MidiClipLibrary::getClips()))
                MidiClipLibrary::loadClipIntoPattern (*clip, *pattern);
            addModuleNodeAt (std::move (pattern), "Pattern", world);
            finishAddedModule ("Added Pattern");
            return;
        }
        case 2:
            addModuleNodeAt (std::make_unique<Generator>(), "Generator", world);
            finishAddedModule ("Added Generator");
            return;
        case 3:
            addModuleNodeAt (std::make_unique<Rhythm>(), "Rhythm", world);
            finishAddedModule ("Added Rhythm");
            return;
        case 4:
        {
            // Its tracks come with the first connection that leaves it.
            auto waveform = WaveClipLibrary::createRandomWaveform();
            if (waveform == nullptr)
                waveform = std::make_unique<Waveform>();
            addModuleNodeAt (std::move (waveform), "Waveform", world);
            finishAddedModule ("Added Waveform");
            return;
        }
        case 5:
        {
            // Audio first, then the transient detection that works on it, then the wiring once the
            // project has the node. presetWaveId records which library clip was used, so a pasted
            // copy can fetch the same audio again.
            auto slicer = std::make_unique<Slicer>();
            if (const auto* clip = randomClip (WaveClipLibrary::getClips()))
            {
                slicer->loadFromMemory (clip->data, clip->size, clip->displayName);
                slicer->presetWaveId = clip->id;
                slicer->applyTransientDetection();
            }
            auto* node = addModuleNodeAt (std::move (slicer), "Slicer", world);
            project->wireUpSlicer (static_cast<Slicer*> (node));
            refreshMixerPanelIfShown();
            finishAddedModule ("Added Slicer");
            return;
        }
        case 6:
            addModuleNodeAt (std::make_unique<Sequencer>(), "Sequencer", world);
            finishAddedModule ("Added Sequencer");
            return;
        case 7:
            // The device is opened in the prepare step, so this has been tried before the node
            // appears on the canvas.
            addModuleNodeAt (std::make_unique<MidiOutputNode>(), "MIDI Output", world,
                             [] (CompositionNode& node) { static_cast<MidiOutputNode&> (node).openDevice(); });
            finishAddedModule ("Added MIDI Output");
            return;
        case groupInputId:
            addGroupPinAt (std::make_unique<GroupInputNode>(), world, "Added Group Input");
            return;
        case groupOutputId:
            addGroupPinAt (std::make_unique<GroupOutputNode>(), world, "Added Group Output");
            return;
        case 55:
            addModuleNodeAt (std::make_unique<MidiInputNode>(), "MIDI Input", world);
            finishAddedModule ("Added MIDI Input");
            return;
        case 56:
            addModuleNodeAt (std::make_unique<LiveCode>(), "LiveCode", world);
            finishAddedModule ("Added LiveCode");
            return;
        case 57:
        {
            auto granular = std::make_unique<Granular>();
            if (const auto* clip = randomClip (WaveClipLibrary::getClips()))
            {
                granular->loadFromMemory (clip->data, clip->size, clip->displayName);
                granular->presetWaveId = clip->id;
            }
            auto* node = addModuleNodeAt (std::move (granular), "Granular", world);
            project->wireUpGranular (static_cast<Granular*> (node));
            refreshMixerPanelIfShown();
            finishAddedModule ("Added Granular");
            return;
        }
        case 58:
        {
            auto input = std::make_unique<OscInputNode>();
            // Without a service of the window's own (plug-in builds) the node stays unattached.
            input->attachToService (oscService.get());
            // The sending node arrives as an argument, so the callback need not capture it. It
            // does capture this component, which therefore has to exist for as long as the node
            // can call it.
            input->onOscNote = [this] (OscInputNode& source, int note, float velocity, bool isNoteOn)
            { routeOscNote (source, note, velocity, isNoteOn); };
            addModuleNodeAt (std::move (input), "OSC Input", world);
            finishAddedModule ("Added OSC Input");
            return;
        }
        case 59:
        {
            auto output = std::make_unique<OscOutputNode>();
            output->oscService = oscService.get();
            addModuleNodeAt (std::move (output), "OSC Output", world);
            finishAddedModule ("Added OSC Output");
            return;
        }
        case 60:
        {
            auto* node = addModuleNodeAt (std::make_unique<AudioInputNode>(), "Audio Input", world);
            project->wireUpAudioInput (static_cast<AudioInputNode*> (node));
            finishAddedModule ("Added Audio Input");
            return;
        }
        case 63:
        {
            auto* node = addModuleNodeAt (std::make_unique<LinkAudioInputNode>(), "Link Audio In", world);
            project->wireUpLinkAudioInput (static_cast<LinkAudioInputNode*> (node));
            finishAddedModule ("Added Link Audio Input");
            return;
        }
        case groupSelectionId:
            groupSelectedNodes();
            return;
        default:
            break;
    }

    // Does not go through addModuleNodeAt, because the wiring has to come before the canvas sees
    // the node. The base for the numbered name is the one the transformer's constructor gave it.
    if (auto transformer = makeTransformer (id))
    {
        transformer->posX = world.x;
        transformer->posY = world.y;
        transformer->name = getNumberedName (transformer->name);
        assignGroupIfNeeded (transformer.get());
        // On the clock and routing its notes before anyone can see it.
        project->wireUpTransformer (transformer.get());
        canvas->addNode (transformer.get());
        // Copied because the next line moves the transformer into the project, which leaves the
        // local pointer null.
        const auto name = transformer->name;
        project->addNode (std::move (transformer));
        finishAddedModule ("Added " + name);
        return;
    }

    // The numbered name is settled before loading, so the node about to be made cannot be counted
    // among the names in use. An instrument is connected to the mixer straight away.
    if (const auto* instrument = BuiltInPluginMenu::find (BuiltInPluginMenu::instruments, firstBuiltInInstrumentId, id))
    {
        const auto name = getNumberedName (instrument->baseName);
        if (auto* node = project->loadInternalPluginAsNode (instrument->typeWord))
        {
            placeLoadedNodeAt (node, name, world);
            connectToMixer (node);
            finishAddedModule ("Loaded: " + node->name);
        }
        return;
    }

    // An effect is placed without a mixer connection, since it needs a source in front of it
    // first. If loading fails, the status line says so and nothing is placed.
    if (const auto* effect = BuiltInPluginMenu::find (BuiltInPluginMenu::effects, firstBuiltInEffectId, id))
    {
        const auto name = getNumberedName (effect->baseName);
        auto* node = project->loadInternalEffectAsNode (effect->typeWord);
        if (node == nullptr)
        {
            setStatus ("Failed to load internal effect");
            return;
        }
        placeLoadedNodeAt (node, name, world);
        finishAddedModule ("Added effect: " + node->name);
        refreshMixerPanelIfShown();
        return;
    }

    // indexOf gives a position in the table's names, or a negative number when the id is not one
    // of its own. MIDI effects share this table and its numbers, and midiEffectIds tells them
    // apart: they have their own loader and are not connected to the mixer.
    if (const int index = instruments.indexOf (id); index >= 0)
    {
        const auto& pluginName = instruments.names[index];
        const auto name = getNumberedName (pluginName);
        if (instruments.midiEffectIds.count (id) != 0)
        {
            auto* node = project->loadMidiEffectAsNode (pluginName);
            if (node == nullptr)
            {
                setStatus ("Failed to load MIDI effect");
                return;
            }
            placeLoadedNodeAt (node, name, world);
            finishAddedModule ("Loaded: " + node->name);
            return;
        }
        auto* node = project->loadPluginAsNode (pluginName);
        if (node == nullptr)
        {
            setStatus ("Failed to load plugin");
            return;
        }
        placeLoadedNodeAt (node, name, world);
        connectToMixer (node);
        finishAddedModule ("Loaded: " + node->name);
        return;
    }

    // The last lookup. Like the built-in effects, a hosted one gets no mixer connection, and the
    // mixer panel is refreshed if there is one.
    if (const int index = effects.indexOf (id); index >= 0)
    {
        const auto& pluginName = effects.names[index];
        const auto name = getNumberedName (pluginName);
        auto* node = project->loadEffectAsNode (pluginName);
        if (node == nullptr)
        {
            setStatus ("Failed to load effect");
            return;
        }
        placeLoadedNodeAt (node, name, world);
        finishAddedModule ("Added effect: " + node->name);
        refreshMixerPanelIfShown();
    }
}
} // namespace zarpo
