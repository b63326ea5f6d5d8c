/*
 * Copies, cuts and pastes canvas nodes as clipboard text: a prefix that tells one node from a
 * list, followed by the saved state as XML. Copying keeps only connections between nodes that are
 * copied together and leaves the Mixer out. Both kinds of paste end in restoreSerializedNodes,
 * which gives out new ids, has createNodeFromPastedState build each node, and connects them once
 * they exist. That method records no undo step; pasteNode does so after a paste that made
 * something.
 */
#include "ui/MainComponent.h"

#include "audio/InternalPluginHelpers.h"
#include "composition/AudioInputNode.h"
#include "composition/Granular.h"
#include "composition/GroupNode.h"
#include "composition/LinkAudioInputNode.h"
#include "composition/OscInputNode.h"
#include "composition/OscOutputNode.h"
#include "composition/PluginNode.h"
#include "composition/Sequencer.h"
#include "composition/Slicer.h"
#include "composition/transformers/Transformer.h"
#include "composition/WaveClipLibrary.h"
#include "composition/Waveform.h"
#include "core/IdRemap.h"
#include "core/StashedPatch.h"
#include "core/ZarpoProject.h"
#include "engine/Engine.h"
#include "engine/OutsideText.h"
#include "engine/PluginManager.h"
#include "ui/canvas/NodeCanvas.h"
#include "ui/canvas/NodeComponent.h"
#include "ui/common/TextClipboard.h"
#include "ui/views/MixerPanel.h"

#include <set>

namespace zarpo
{
namespace
{
// The line break is part of the prefix and keeps the two apart: text that starts with
// "ZARPO_NODES" does not match "ZARPO_NODE" plus a line break, so the order of the tests in
// pasteNode does not matter.
constexpr const char* singlePrefix = "ZARPO_NODE\n";
constexpr const char* multiPrefix = "ZARPO_NODES\n";

/** The name without trailing blanks and digits ("Bass 12" -> "Bass"); the name itself when
    nothing would be left ("909"). */
juce::String baseNameOf (const juce::String& name)
{
    // Blanks are trimmed twice: first so that the digits are at the very end, then to remove the
    // gap they leave. "Bass 12 " becomes "Bass 12", then "Bass ", then "Bass". Digits further
    // inside, as in "Bass 2b", stay.
    auto base = name.trimEnd();
    while (base.isNotEmpty() && juce::CharacterFunctions::isDigit (base.getLastCharacter()))
        base = base.dropLastCharacters (1);
    base = base.trimEnd();
    return base.isEmpty() ? name : base;
}

// 100 stands in for a position that is missing or not a finite number, so a damaged value cannot
// put a node out of reach.
float positionOf (const juce::ValueTree& tree, const juce::Identifier& key)
{
    return engine::outsidetext::readFiniteFloat (tree, key, 100.0);
}

/** Drops the tree's connections whose target is not one of the ids, visiting them last to first. */
void keepConnectionsInside (juce::ValueTree& tree, const std::set<juce::Uuid>& ids)
{
    // Removing a child moves the later ones down by one, so counting down skips none. A ValueTree
    // refers to shared data, so the caller's tree changes too. Without a Connections child the
    // loop has nothing to visit.
    auto connections = tree.getChildWithName ("Connections");
    for (int i = connections.getNumChildren(); --i >= 0;)
        if (ids.count (juce::Uuid (connections.getChild (i)["targetId"].toString())) == 0)
            connections.removeChild (i, nullptr);
}

void removeConnections (juce::ValueTree& tree)
{
    tree.removeChild (tree.getChildWithName ("Connections"), nullptr);
}

const WaveClipLibrary::WaveClipInfo* findWaveClip (const juce::String& id)
{
    for (const auto& clip : WaveClipLibrary::getClips())
        if (clip.id == id)
            return &clip;
    return nullptr;
}

/** The saved patch trees of a plug-in node go onto the loaded node, so its live plug-in sounds
    like the original once they are applied. */
void stashPatches (PluginNode& node, const juce::ValueTree& tree)
{
    // Pairs each saved child's tag with the node's member that holds it. A tag missing from the
    // tree leaves that member as the loader set it, and createCopy keeps the node from sharing
    // data with the clipboard tree.
    const std::pair<const char*, juce::ValueTree*> stashes[] = {
        { "PravinoPatch", &node.stashedPravinoPatch },           { "ZelzelPatch", &node.stashedZelzelPatch },
        { "MeliskPatch", &node.stashedMeliskPatch },             { "TulloxPatch", &node.stashedTulloxPatch },
        { "InternalEffectPatch", &node.stashedInternalEffectPatch },
    };
    for (const auto& [tag, into] : stashes)
        if (const auto child = tree.getChildWithName (tag); child.isValid())
            *into = child.createCopy();

    // The node's sample list is replaced only when the tree has one, and is cleared first so that
    // samples from the loader do not mix with the saved ones.
    if (const auto samples = tree.getChildWithName ("CustomSamples"); samples.isValid())
    {
        node.customSamples.clear();
        for (const auto& sample : samples)
            node.customSamples.push_back ({ (int) engine::outsidetext::readFiniteNumber (sample, "slot", 0.0),
                                            sample.getProperty ("name", juce::String()).toString(),
                                            sample.getProperty ("data", juce::String()).toString() });
    }
}
} // namespace

//==============================================================================
// Restoring saved node trees

std::vector<CompositionNode*> MainComponent::restoreSerializedNodes (const juce::ValueTree& nodes, IdMap* idMapOut)
{
    // Works in three passes: a new id for each saved node, then the nodes, then the connections.
    // The first must be complete before the second, since a node may name a group that comes later
    // in the list; the last waits until both ends of an edge can exist. Returns the nodes that
    // were made, possibly fewer than were given.
    std::vector<CompositionNode*> created;
    if (! nodes.isValid() || nodes.getNumChildren() == 0)
        return created;

    IdMap ids;
    for (const auto& child : nodes)
        ids[child.getProperty ("id", juce::String()).toString()] = juce::Uuid().toString();

    canvas->deselectAll();

    std::map<juce::String, CompositionNode*> createdById;
    IdMap loaderIds;   // id given in the copy -> id the loader made
    for (const auto& child : nodes)
    {
        // The changes go to a copy because the connection pass below reads the old ids and the
        // edges from the original tree again.
        auto copy = child.createCopy();
        const auto newId = ids[child.getProperty ("id", juce::String()).toString()];
        copy.setProperty ("id", newId, nullptr);
        // The shift keeps the pasted node from covering the one it was copied from: 100 becomes
        // 140. The name is numbered afresh from its base, so a copy of "Bass 12" does not become
        // "Bass 12 1".
        copy.setProperty ("posX", positionOf (copy, "posX") + 40.0f, nullptr);
        copy.setProperty ("posY", positionOf (copy, "posY") + 40.0f, nullptr);
        copy.setProperty ("name", getNumberedName (baseNameOf (copy.getProperty ("name", "Node").toString())), nullptr);
        copy.removeProperty ("displayName", nullptr);
        idremap::remapExactIdProperty (copy, "groupId", ids);

        // A group's member list is rewritten to the new ids, and members that are not in the copy
        // are dropped. Kept, they would make the new group claim nodes that belong to the
        // original.
        auto members = copy.getChildWithName ("Children");
        for (int i = members.getNumChildren(); --i >= 0;)
        {
            auto entry = members.getChild (i);
            if (const auto found = ids.find (entry["id"].toString()); found != ids.end())
                entry.setProperty ("id", found->second, nullptr);
            else
                members.removeChild (i, nullptr);
        }
        removeConnections (copy);

        if (auto* node = createNodeFromPastedState (copy))
        {
            // A plug-in node takes the id its loader gave it: the map (and so the connections,
            // the member lists and the modulation) follows the node that exists.
            const auto actualId = node->id.toString();
            if (actualId != newId)
            {
                // The map is searched by value, since only the new id is at hand here. If "a" was
                // mapped to "n1" and the loader chose "p7", the entry becomes "a" to "p7", and
                // loaderIds notes "n1" to "p7" for groups built earlier.
                for (auto& entry : ids)
                    if (entry.second == newId)
                        entry.second = actualId;
                loaderIds[newId] = actualId;
            }
            createdById[actualId] = node;
            created.push_back (node);
            if (auto* box = canvas->findNodeComponentForNode (node))
                canvas->addToSelection (box);
        }
    }

    // A group listed before a member whose loader made its own id still names the given one.
    if (! loaderIds.empty())
        for (auto* node : created)
            if (auto* group = dynamic_cast<GroupNode*> (node))
                for (auto& childId : group->childIds)
                    if (const auto found = loaderIds.find (childId); found != loaderIds.end())
                        childId = found->second;

    // Goes from an id in the copied tree through the map to the node made for it. Null covers both
    // an id from outside the copy and a node that could not be made, and in either case the edge
    // is skipped.
    auto createdFor = [&] (const juce::String& oldId) -> CompositionNode*
    {
        const auto mapped = ids.find (oldId);
        if (mapped == ids.end())
            return nullptr;
        const auto found = createdById.find (mapped->second);
        return found != createdById.end() ? found->second : nullptr;
    };

    for (const auto& child : nodes)
    {
        auto* source = createdFor (child.getProperty ("id", juce::String()).toString());
        if (source == nullptr)
            continue;
        for (const auto& entry : child.getChildWithName ("Connections"))
        {
            auto* target = createdFor (entry["targetId"].toString());
            if (target == nullptr)
                continue;
            const NodeConnection connection { source->id, target->id,
                                              (int) engine::outsidetext::readFiniteNumber (entry, "sourcePort", 0.0),
                                              (int) engine::outsidetext::readFiniteNumber (entry, "targetPort", 0.0) };
            source->addOutput (connection);
            target->addInput (connection);
            project->wireConnection (source, target);
            auto* from = canvas->findNodeComponentForNode (source);
            auto* to = canvas->findNodeComponentForNode (target);
            // The edge and its wiring stand even if a box is missing; only the drawn cable depends
            // on both. The call takes the target port before the source port.
            if (from != nullptr && to != nullptr)
                canvas->createVisualConnection (from, to, connection.targetPort, connection.sourcePort);
        }
    }

    canvas->applyGroupVisibility();
    // Moved out last, because createdFor reads the map by reference until the connections are
    // done. The caller receives the ids as corrected for the loaders.
    if (idMapOut != nullptr)
        *idMapOut = std::move (ids);
    return created;
}

// Builds one node from a state that already carries its new id, name and position. Plug-in nodes
// come from the project's loaders, the rest from createFromState followed by the wiring their type
// needs. Null means a Mixer, a plug-in that cannot be found or loaded, or a state that yields no
// node. Connections are left to the caller.
CompositionNode* MainComponent::createNodeFromPastedState (const juce::ValueTree& state)
{
    using Type = CompositionNode::Type;
    const auto type = (int) engine::outsidetext::readFiniteNumber (state, "type", -1.0);
    if (type == (int) Type::Mixer)
        return nullptr;
    const auto name = state.getProperty ("name", "Node").toString();

    if (type == (int) Type::Plugin)
    {
        const auto internalType = state.getProperty ("internalType", juce::String()).toString();
        const auto identifier = state.getProperty ("pluginIdentifier", juce::String()).toString();
        const bool effect = (bool) state.getProperty ("effect", false);

        PluginNode* node = nullptr;
        // A built-in type takes precedence over pluginIdentifier, which is looked at only when
        // internalType is empty.
        if (internalType.isNotEmpty())
        {
            node = isInternalEffectType (internalType) ? project->loadInternalEffectAsNode (internalType)
                                                       : project->loadInternalPluginAsNode (internalType);
        }
        else
        {
            for (const auto& description : project->getEngine().getPluginManager().knownPluginList.getTypes())
            {
                // Skips the wrong kind: when an effect is wanted, the instruments, and when an
                // instrument is wanted, everything else. What remains may match by its full
                // identifier string or by its file or identifier.
                if (description.isInstrument == effect)
                    continue;
                if (description.createIdentifierString() == identifier || description.fileOrIdentifier == identifier)
                {
                    node = effect ? project->loadEffectAsNode (description.name) : project->loadPluginAsNode (description.name);
                    break;
                }
            }
        }
        if (node == nullptr)
            return nullptr;

        // The loaded node knows nothing of the saved state, so gain, pan, position, name and group
        // are set by hand here. Missing gain or pan reads as 0.
        node->setGainDb (engine::outsidetext::readFiniteFloat (state, "nodeGainDb", 0.0));
        node->setPan (engine::outsidetext::readFiniteFloat (state, "nodePan", 0.0));
        if (internalType.isNotEmpty())
        {
            // The order matters: the patches must be on the node before they can be applied to the
            // live plug-in.
            stashPatches (*node, state);
            applyStashedPatchToLivePlugin (*node);
        }

        node->posX = positionOf (state, "posX");
        node->posY = positionOf (state, "posY");
        node->name = name;
        node->groupId = state.getProperty ("groupId", juce::String()).toString();

        canvas->addNode (node);
        // The mixer has to exist before an instrument can be connected to it. An effect gets no
        // connection here, just as when it is added from the canvas menu.
        ensureMixerNode();
        if (! effect)
            connectToMixer (node);
        if (mixerPanel != nullptr)
            mixerPanel->refresh();
        return node;
    }

    auto made = CompositionNode::createFromState (state);
    if (made == nullptr)
        return nullptr;
    canvas->addNode (made.get());
    auto* node = project->addNode (std::move (made));
    if (node == nullptr)
        return nullptr;

    if (auto* waveform = dynamic_cast<Waveform*> (node))
    {
        if (waveform->presetWaveId.isNotEmpty())
            WaveClipLibrary::restorePresetAudio (*waveform);
        // Set again after the audio is restored, since loading a clip can give the node the clip's
        // name. The slicer and granular branches do the same.
        waveform->name = name;
        project->wireUpWaveform (waveform);
    }
    else if (auto* slicer = dynamic_cast<Slicer*> (node))
    {
        // If the library no longer has the clip, the slicer keeps what its state gave it and is
        // wired all the same.
        if (slicer->presetWaveId.isNotEmpty())
            if (const auto* clip = findWaveClip (slicer->presetWaveId))
                slicer->loadFromMemory (clip->data, clip->size, clip->displayName);
        slicer->name = name;
        project->wireUpSlicer (slicer);
    }
    else if (auto* granular = dynamic_cast<Granular*> (node))
    {
        // As a load does: the clip's audio back, then the player's track.
        if (granular->presetWaveId.isNotEmpty())
            if (const auto* clip = findWaveClip (granular->presetWaveId))
                granular->loadFromMemory (clip->data, clip->size, clip->displayName);
        granular->name = name;
        project->wireUpGranular (granular);
    }
    else if (auto* transformer = dynamic_cast<Transformer*> (node))
    {
        project->wireUpTransformer (transformer);
    }
    else if (auto* sequencer = dynamic_cast<Sequencer*> (node))
    {
        project->wireUpSequencer (sequencer);
    }
    else if (auto* audioInput = dynamic_cast<AudioInputNode*> (node))
    {
        project->wireUpAudioInput (audioInput);
    }
    else if (auto* linkInput = dynamic_cast<LinkAudioInputNode*> (node))
    {
        project->wireUpLinkAudioInput (linkInput);
    }
    else if (auto* oscInput = dynamic_cast<OscInputNode*> (node))
    {
        // The service and the callback belong to this window and cannot come from a saved tree, so
        // they are attached anew, as canvasMenuChosen does for a fresh node.
        oscInput->attachToService (oscService.get());
        oscInput->onOscNote = [this] (OscInputNode& source, int note, float velocity, bool isNoteOn)
        { routeOscNote (source, note, velocity, isNoteOn); };
    }
    else if (auto* oscOutput = dynamic_cast<OscOutputNode*> (node))
    {
        oscOutput->oscService = oscService.get();
    }

    const auto kind = node->getType();
    if ((kind == Type::Waveform || kind == Type::Slicer || kind == Type::Granular || kind == Type::AudioInput
         || kind == Type::LinkAudioInput)
        && mixerPanel != nullptr)
        mixerPanel->refresh();
    return node;
}

//==============================================================================
// The node clipboard

void MainComponent::copySelectedNode()
{
    // One selected group is copied with its members as a list, one other node as a single tree,
    // and several nodes as a list. The Mixer is left out in each case, and when nothing can be
    // copied the clipboard keeps its old text.
    const auto& selection = canvas->getSelection();
    if (selection.empty())
        return;

    if (selection.size() == 1)
    {
        auto* node = selection.front()->getNode();
        if (node == nullptr)
            return;
        if (node->getType() == CompositionNode::Type::Mixer)
        {
            setStatus ("Cannot copy the Mixer node");
            return;
        }

        if (auto* group = dynamic_cast<GroupNode*> (node))
        {
            // The group's own id is in the set so that edges from a member to the group box
            // survive the filter.
            std::set<juce::Uuid> copied { group->id };
            std::vector<CompositionNode*> members;
            for (const auto& childId : group->childIds)
                if (auto* member = project->findNodeById (juce::Uuid (childId)))
                {
                    copied.insert (member->id);
                    members.push_back (member);
                }

            juce::ValueTree clipboard ("ZarpoClipboard");
            for (auto* member : members)
            {
                auto tree = member->getState();
                keepConnectionsInside (tree, copied);
                clipboard.appendChild (tree, nullptr);
            }
            // The group goes in after its members. On paste the member ids are then already
            // corrected for any the loaders chose when the group's list is rewritten. Its own
            // outgoing edges are dropped.
            auto own = group->getState();
            removeConnections (own);
            clipboard.appendChild (own, nullptr);

            TextClipboard::copy (juce::String (multiPrefix) + clipboard.toXmlString());
            setStatus ("Copied group: " + (group->displayName.isNotEmpty() ? group->displayName : group->name));
            return;
        }

        // A single node has no partner in the copy, so its edges would have nowhere to lead.
        auto tree = node->getState();
        removeConnections (tree);
        TextClipboard::copy (juce::String (singlePrefix) + tree.toXmlString());
        setStatus ("Copied: " + node->name);
        return;
    }

    std::set<juce::Uuid> copied;
    std::vector<CompositionNode*> nodes;
    for (auto* box : selection)
        if (auto* node = box->getNode(); node != nullptr && node->getType() != CompositionNode::Type::Mixer)
        {
            // Takes just the selected boxes. Unlike the copy of a lone group, this does not add a
            // group's members; they come along only if they are selected too.
            copied.insert (node->id);
            nodes.push_back (node);
        }
    if (copied.empty())
    {
        setStatus ("No copyable nodes selected");
        return;
    }

    juce::ValueTree clipboard ("ZarpoClipboard");
    for (auto* node : nodes)
    {
        auto tree = node->getState();
        keepConnectionsInside (tree, copied);
        clipboard.appendChild (tree, nullptr);
    }
    TextClipboard::copy (juce::String (multiPrefix) + clipboard.toXmlString());
    setStatus ("Copied " + juce::String ((int) copied.size()) + " nodes");
}

void MainComponent::cutSelectedNode()
{
    const auto& selection = canvas->getSelection();
    if (selection.empty())
        return;

    // The ids are collected before anything is deleted, because deleting nodes can change the
    // selection being walked. If only the Mixer is selected, nothing is copied or removed.
    std::vector<juce::Uuid> ids;
    for (auto* box : selection)
        if (auto* node = box->getNode(); node != nullptr && node->getType() != CompositionNode::Type::Mixer)
            ids.push_back (node->id);
    if (ids.empty())
    {
        setStatus ("Cannot cut the Mixer node");
        return;
    }

    // Copying must come first, while the nodes still exist to give their state.
    copySelectedNode();
    // By id: deleting a group takes its members with it, and they may be listed after it.
    for (const auto& id : ids)
        if (auto* node = project->findNodeById (id))
            nodeDeleteRequested (node);
}

void MainComponent::pasteNode()
{
    // Text with neither prefix, or whose XML cannot be parsed, is ignored without a message, since
    // the clipboard may hold anything.
    const auto text = TextClipboard::paste();

    if (text.startsWith (multiPrefix))
    {
        const auto xml = engine::outsidetext::parseWholeXml (text.fromFirstOccurrenceOf (multiPrefix, false, false));
        if (xml == nullptr)
            return;
        const auto created = restoreSerializedNodes (juce::ValueTree::fromXml (*xml));
        if (created.empty())
            return;
        // One snapshot for the whole paste, so a single undo takes back all of its nodes together.
        pushUndoSnapshot();
        setStatus ("Pasted " + juce::String ((int) created.size()) + " nodes");
        return;
    }

    if (text.startsWith (singlePrefix))
    {
        const auto xml = engine::outsidetext::parseWholeXml (text.fromFirstOccurrenceOf (singlePrefix, false, false));
        if (xml == nullptr)
            return;
        const auto tree = juce::ValueTree::fromXml (*xml);
        // The Mixer is turned away here because an empty result further down is reported as a
        // missing plug-in, which would be the wrong message for it.
        if (! tree.isValid() || (int) engine::outsidetext::readFiniteNumber (tree, "type", -1.0) == (int) CompositionNode::Type::Mixer)
            return;
        // Wrapping the tree gives the single node the same shape as a list, so both kinds of paste
        // share the id, name and position handling.
        juce::ValueTree wrapper ("Nodes");
        wrapper.appendChild (tree.createCopy(), nullptr);
        const auto created = restoreSerializedNodes (wrapper);
        if (created.empty())
        {
            setStatus ("Plugin not available  -  cannot paste");
            return;
        }
        pushUndoSnapshot();
        setStatus ("Pasted: " + created.front()->name);
    }
}
} // namespace zarpo
