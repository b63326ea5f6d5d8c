/*
 * Handles what the user does to nodes on the canvas: selecting, double-clicking, deleting and
 * opening the context menu. Selection drives one bottom panel through bottomPanelMode, which shows
 * either a docked editor or the mixer page, and resized() runs after a mode change to lay the
 * window out again. Deletion joins the node's neighbours directly, undoes its old links on the
 * engine, and then takes it out of the connection lists, the canvas and the project, in that
 * order. Work that finishes later, such as a menu choice or a wait for a plug-in to load, checks
 * that its targets still exist before it acts.
 */
#include "ui/MainComponent.h"

#include "composition/GroupNode.h"
#include "composition/MixerNode.h"
#include "composition/PluginNode.h"
#include "core/ZarpoProject.h"
#include "engine/Edit.h"
#include "engine/Engine.h"
#include "engine/plugins/ExternalPlugin.h"
#include "ui/canvas/NodeCanvas.h"
#include "ui/common/AccessibilityAnnouncer.h"
#include "ui/common/PopupMenuLauncher.h"
#include "ui/common/UiTime.h"

#include <optional>

namespace zarpo
{
namespace
{
juce::String displayNameOf (const CompositionNode& node)
{
    return node.displayName.isNotEmpty() ? node.displayName : node.name;
}

// Resolves one end of each connection to its node: the source end if sources is true, otherwise
// the target end. Ids the project no longer knows are skipped. A node linked by several
// connections appears once for each of them, so callers that need unique nodes must filter the
// result.
std::vector<CompositionNode*> findEnds (ZarpoProject& project, const std::vector<NodeConnection>& connections, bool sources)
{
    std::vector<CompositionNode*> nodes;
    for (const auto& c : connections)
        if (auto* node = project.findNodeById (sources ? c.sourceId : c.targetId))
            nodes.push_back (node);
    return nodes;
}

// Compares only the target id, so a connection on any port counts as already feeding.
bool alreadyFeeds (const CompositionNode& from, const CompositionNode& to)
{
    for (const auto& c : from.getOutputs())
        if (c.targetId == to.id)
            return true;
    return false;
}

// Ids start at 1 because a popup menu returns 0 when it is dismissed. Results from 5000 up are
// passed on as replacement choices, so new fixed commands must stay below that.
constexpr int menuConnect = 1, menuDelete = 2, menuDisconnect = 3, menuEdit = 4, menuReplaceFirst = 5000;
} // namespace

// A null node resets the status and closes the panel. With at most one node selected, a group gets
// its group panel and any other node its editor. A larger selection has no single node to edit, so
// only the node editor is closed.
void MainComponent::nodeSelected (CompositionNode* node)
{
    if (node == nullptr)
    {
        setStatus ("Ready");
        bottomPanelMode = noBottomPanel;
        closeDockedEditor();
        resized();
        return;
    }
    const auto count = (int) canvas->getSelection().size();
    if (count <= 1)
    {
        setStatus ("Selected: " + node->name);
        AccessibilityAnnouncer::announce ("Selected " + displayNameOf (*node));
        if (node->getType() == CompositionNode::Type::Group)
            openGroupPanelSoon (node);
        else
            openEditorForNode (node);
        return;
    }
    setStatus (juce::String (count) + " nodes selected");
    // A shown mixer page or preset browser stays with a multiple selection.
    if (bottomPanelMode == nodeEditorPanel)
    {
        bottomPanelMode = noBottomPanel;
        closeDockedEditor();
        resized();
    }
}

// The Mixer has a page of its own instead of a docked editor. Each branch sets both the mode and
// the page's visibility, so the two views do not show together, and the layout runs last, once
// both are settled.
void MainComponent::openEditorForNode (CompositionNode* node)
{
    if (node == nullptr)
        return;
    hidePresetBrowser();
    if (node->getType() == CompositionNode::Type::Mixer)
    {
        bottomPanelMode = mixerPagePanel;
        setMixerPageVisible (true);
    }
    else
    {
        setMixerPageVisible (false);
        bottomPanelMode = nodeEditorPanel;
        dockEditorFor (node);
        setStatus ("Editing: " + node->name);
    }
    resized();
}

// Only statuses with these two prefixes are replaced, so a message such as "Deleted: Reverb"
// survives the selection being cleared. Panel modes other than the node editor and the mixer page
// are left as they are.
void MainComponent::selectionCleared()
{
    // A status about the editor just closed, or the group view just left, no longer holds.
    if (statusText.startsWith ("Editing: ") || statusText.startsWith ("Inside: "))
    {
        auto* openGroup = dynamic_cast<GroupNode*> (project->findNodeById (juce::Uuid (canvas->getOpenGroupId())));
        if (canvas->getOpenGroupId().isEmpty() || openGroup == nullptr)
            setStatus ("Ready");
        else
            setStatus ("Inside: " + displayNameOf (*openGroup));
    }
    if (bottomPanelMode == nodeEditorPanel)
    {
        bottomPanelMode = noBottomPanel;
        closeDockedEditor();
        resized();
    }
    else if (bottomPanelMode == mixerPagePanel)
    {
        bottomPanelMode = noBottomPanel;
        setMixerPageVisible (false);
        resized();
    }
}

void MainComponent::nodeMoveEnded (CompositionNode*)
{
    pushUndoSnapshot();
}

void MainComponent::nodeDoubleClicked (CompositionNode* node)
{
    if (node == nullptr || node->getType() == CompositionNode::Type::Mixer)
        return;

    if (auto* group = dynamic_cast<GroupNode*> (node))
    {
        ++groupPanelRequests;
        closeDockedEditor();
        resized();
        canvas->enterGroupView (group->id.toString());
        setStatus ("Inside: " + displayNameOf (*group));
        return;
    }

    // An empty internalType marks a node whose plug-in opens in its own window. Nodes with an
    // internalType fall through to the docked editor at the end.
    if (auto* pluginNode = dynamic_cast<PluginNode*> (node); pluginNode != nullptr && pluginNode->internalType.isEmpty())
    {
        if (pluginNode->plugin == nullptr)
            return;
        auto* external = dynamic_cast<engine::ExternalPlugin*> (pluginNode->plugin.get());
        // A plug-in that is not external, or whose instance already exists, can show its window at
        // once. An external one without an instance is still loading or has failed, so it is
        // polled instead.
        if (external == nullptr || external->getAudioPluginInstance() != nullptr)
        {
            pluginNode->plugin->showWindowExplicitly();
            return;
        }
        setStatus ("Loading " + node->name + "...");
        schedulePluginWindowCheck (pluginNode->plugin, node->name, 0);
        return;
    }

    openEditorForNode (node);
}

// Polls by rescheduling itself with attempts raised by one, until the instance exists, the plug-in
// has left its track or the tries run out. The callback holds a counted reference to the plug-in,
// so that object outlives the wait, while the safe pointer turns null if this component is
// destroyed first.
void MainComponent::schedulePluginWindowCheck (juce::ReferenceCountedObjectPtr<engine::Plugin> plugin, const juce::String& nodeName,
                                               int attempts)
{
    juce::Component::SafePointer<MainComponent> self (this);
    UiTime::callAfterDelay (500, [self, plugin, nodeName, attempts]
    {
        auto* main = self.getComponent();
        auto* external = dynamic_cast<engine::ExternalPlugin*> (plugin.get());
        // A plug-in taken out of its track meanwhile is gone for the user.
        if (main == nullptr || external == nullptr || external->getOwnerTrack() == nullptr)
            return;
        if (external->getAudioPluginInstance() != nullptr)
        {
            external->showWindowExplicitly();
            main->setStatus ("Ready");
            return;
        }
        // Counting starts at 0, so the checks with attempts 0 to 3 may reschedule and the one with
        // attempts 4 gives up: 4 + 1 > 4. That makes five checks, each after its own delay.
        if (attempts + 1 > 4)
        {
            const auto error = external->getLoadError();
            main->setStatus (nodeName + ": " + (error.isNotEmpty() ? error : juce::String ("Plugin failed to load")));
            return;
        }
        main->schedulePluginWindowCheck (plugin, nodeName, attempts + 1);
    });
}

void MainComponent::nodeDeleteRequested (CompositionNode* node)
{
    if (node == nullptr)
        return;
    auto* mixer = currentMixer();
    if (node == mixer)
    {
        setStatus ("Cannot delete the Mixer node");
        return;
    }

    if (auto* group = dynamic_cast<GroupNode*> (node))
    {
        // Works on a copy of the child list, so the loop does not depend on the group's own list
        // while children are deleted.
        const auto children = group->childIds;
        for (const auto& childId : children)
            if (auto* child = project->findNodeById (juce::Uuid (childId)))
            {
                // Clearing the group id first makes the nested call skip its search for the owning
                // group.
                child->groupId = {};
                nodeDeleteRequested (child);
            }
    }

    if (node->groupId.isNotEmpty())
        for (const auto& other : project->getNodes())
            if (auto* group = dynamic_cast<GroupNode*> (other.get()); group != nullptr && group->hasChild (node->id.toString()))
            {
                group->removeChild (node->id.toString());
                break;
            }

    stopRecordingFor (node);

    // Copied now because the status and the announcement are made after the node has left the
    // project.
    const auto name = node->name;
    // The engine rebuilds its playback graph once, when the whole deletion is done.
    std::optional<engine::TransportControl::ReallocationInhibitor> inhibitor;
    if (auto* edit = project->getEdit())
        inhibitor.emplace (edit->getTransport());

    // Both neighbour lists are taken before any link changes; the bridging, the engine clean-up
    // and the final removal all rely on them.
    const auto upstream = findEnds (*project, node->getInputs(), true);
    const auto downstream = findEnds (*project, node->getOutputs(), false);

    // Tries each upstream node with each downstream one: A and B feeding the node, which feeds C
    // and D, can give up to four bridges. A pair is skipped if its signal types differ, if it is
    // already linked, or if both ends are the same node, which would feed itself.
    for (auto* from : upstream)
        for (auto* to : downstream)
        {
            if (from->getOutputSignalType() != to->getInputSignalType() || alreadyFeeds (*from, *to) || from == to)
                continue;
            // The Mixer takes its inputs through bridgeIntoMixer instead of the plain port 0 link
            // below, and only plug-in nodes are bridged into it.
            if (to == mixer)
            {
                if (auto* plugin = dynamic_cast<PluginNode*> (from))
                    bridgeIntoMixer (plugin);
                continue;
            }
            // Removing the node can turn an indirect path into a direct loop, so bridges that do
            // not carry audio are tested for a note cycle first.
            if (from->getOutputSignalType() != CompositionNode::SignalType::Audio && project->wouldCloseNoteCycle (from, to))
                continue;
            const NodeConnection bridge { from->id, to->id, 0, 0 };
            from->addOutput (bridge);
            to->addInput (bridge);
            project->wireConnection (from, to);
            auto* fromBox = canvas->findNodeComponentForNode (from);
            auto* toBox = canvas->findNodeComponentForNode (to);
            if (fromBox != nullptr && toBox != nullptr)
                canvas->createVisualConnection (fromBox, toBox, 0, 0);
        }

    // With the bridges standing, the node's own connections are undone on the engine, so no
    // track, channel plug-in, send or moved MIDI effect of them is left behind.
    std::vector<CompositionNode*> done;
    // Parallel connections list the same neighbour more than once; the done list makes the engine
    // disconnect each pair a single time.
    for (auto* from : upstream)
        if (std::find (done.begin(), done.end(), from) == done.end())
        {
            done.push_back (from);
            disconnectOnEngine (from, node);
        }
    done.clear();
    for (auto* to : downstream)
        if (std::find (done.begin(), done.end(), to) == done.end())
        {
            done.push_back (to);
            disconnectOnEngine (node, to);
        }

    // Leaving the Mixer let go of the track pointer; the project removes the track it finds here.
    findPluginNodeTrack (dynamic_cast<PluginNode*> (node));

    if (mixer != nullptr)
    {
        // Channel state is found through the connection's target port, so it must go before
        // removeInput drops the connections that hold those ports. The loop runs over a copy of
        // the inputs.
        for (const auto& c : std::vector<NodeConnection> (mixer->getInputs()))
            if (c.sourceId == node->id)
                mixer->removeChannelState (c.targetPort);
        mixer->removeInput (node->id);
    }
    for (auto* from : upstream)
        from->removeOutput (node->id);
    for (auto* to : downstream)
        to->removeInput (node->id);

    if (dockedEditorShows (node))
        closeDockedEditor();

    // The canvas lets go of the node before the project does, and the node pointer is not used
    // after project->removeNode.
    canvas->removeNode (node);
    invalidateMixerStrips();
    project->removeNode (node);
    refreshMixerPanel();
    pushUndoSnapshot();
    setStatus ("Deleted: " + name);
    AccessibilityAnnouncer::announce (name + " deleted");
    resized();
}

void MainComponent::nodeContextMenuRequested (CompositionNode* node)
{
    if (node == nullptr)
        return;
    auto* box = canvas->findNodeComponentForNode (node);
    if (box == nullptr)
        return;

    juce::PopupMenu menu;
    menu.addItem (menuConnect, "Connect");
    menu.addItem (menuDelete, "Delete");
    menu.addItem (menuDisconnect, "Disconnect");
    menu.addItem (menuEdit, "Edit");
    juce::PopupMenu replaceMenu;
    buildReplaceMenu (replaceMenu, node);
    if (replaceMenu.getNumItems() > 0)
    {
        menu.addSeparator();
        menu.addSubMenu ("Replace with...", replaceMenu);
    }

    // The hosted plug-ins the replacement may pick, in the known list's order.
    juce::StringArray instrumentNames, effectNames;
    std::set<int> midiEffectIds;
    for (const auto& type : getTracktionEngine().getPluginManager().knownPluginList.getTypes())
    {
        // A plug-in that is no instrument and has no audio channels in or out is treated as a MIDI
        // effect. It is listed with the instruments and also with the effects.
        const bool midiEffect = ! type.isInstrument && type.numInputChannels == 0 && type.numOutputChannels == 0;
        if (type.isInstrument || midiEffect)
        {
            // The id is taken before the name is added, so the current size equals the index the
            // name is about to get: with two names already listed, the effect uses index 2.
            if (midiEffect)
                midiEffectIds.insert (replaceIdForInstrument (instrumentNames.size()));
            instrumentNames.add (type.name);
        }
        if (! type.isInstrument)
            effectNames.add (type.name);
    }

    juce::Component::SafePointer<MainComponent> self (this);
    // The menu answers later, when the node may have been deleted, so its id is captured and
    // looked up again instead of keeping the pointer.
    const auto nodeId = node->id;
    PopupMenuLauncher::show (menu, juce::PopupMenu::Options().withTargetComponent (box),
                             [self, nodeId, instrumentNames, effectNames, midiEffectIds] (int result)
    {
        auto* main = self.getComponent();
        if (main == nullptr || result == 0)
            return;
        auto* chosen = main->project->findNodeById (nodeId);
        if (chosen == nullptr)
            return;
        switch (result)
        {
            case menuConnect:    main->connectNodeRequested (chosen); break;
            case menuDelete:     main->nodeDeleteRequested (chosen); break;
            case menuDisconnect: main->disconnectNodeRequested (chosen); break;
            case menuEdit:       main->nodeDoubleClicked (chosen); break;
            default:
                if (result >= menuReplaceFirst)
                    main->replaceNode (chosen, result, instrumentNames, effectNames, midiEffectIds);
                break;
        }
    });
}
} // namespace zarpo
