/*
 * Builds the pop-up menus for modules, instruments and effects and turns the chosen entry into a
 * node on the canvas. Each menu works in two halves: a show method fills the menu and returns, and
 * a callback later receives the chosen id. Because the project can change in between, the
 * instrument and effect callbacks carry copies of the plug-in names and the id of the selected
 * node, never a node pointer. A loaded plug-in node is named and placed first, then connected, and
 * the undo snapshot is taken last so that it holds the finished wiring.
 */
#include "ui/MainComponent.h"

#include "composition/Generator.h"
#include "composition/LiveCode.h"
#include "composition/Pattern.h"
#include "composition/PluginNode.h"
#include "composition/Rhythm.h"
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
#include "core/ZarpoProject.h"
#include "engine/Engine.h"
#include "engine/PluginManager.h"
#include "ui/ZarpoEngine.h"
#include "ui/canvas/NodeCanvas.h"
#include "ui/canvas/NodeComponent.h"
#include "ui/common/BuiltInPluginMenu.h"
#include "ui/common/HostedPluginMenu.h"
#include "ui/common/PopupMenuLauncher.h"
#include "ui/common/TransformerMenu.h"
#include "ui/views/MixerPanel.h"

namespace zarpo
{
namespace
{
// The Instruments and Effects menus' range for their built-in entries.
constexpr int firstBuiltInId = 50;

// Hosted plug-ins are numbered from 100 and the built-in entries from 50. The built-in ids must
// stay below 100, because the handlers look for a built-in match first and read what remains as a
// hosted index.
constexpr int noInstrumentsId = 1, scanForPluginsId = 2, firstHostedId = 100;

/** Whether a new instrument is fed by the selected node: only note sources qualify. */
bool isNoteSource (const CompositionNode* node)
{
    // A cast of a null pointer gives null, so no selection simply answers false.
    return dynamic_cast<const Pattern*> (node) != nullptr || dynamic_cast<const Generator*> (node) != nullptr
           || dynamic_cast<const Rhythm*> (node) != nullptr || dynamic_cast<const LiveCode*> (node) != nullptr;
}
} // namespace

// Returns an id and not a pointer, so that a menu callback can find out whether the node still
// exists. The null id stands for no selection.
juce::Uuid MainComponent::primarySelectionId() const
{
    if (auto* primary = canvas->getPrimarySelection(); primary != nullptr && primary->getNode() != nullptr)
        return primary->getNode()->id;
    return juce::Uuid::null();
}

//==============================================================================
// Modules

void MainComponent::showModulesMenu()
{
    // The numbers are the contract with the switch below and do not follow the display order:
    // items are sorted by label, so Generator (2) comes before Pattern (1). A new item needs an
    // unused number and a matching case.
    juce::PopupMenu menu;
    menu.addSectionHeader ("Sources");
    menu.addItem (2, "Generator");
    menu.addItem (57, "Granular");
    menu.addItem (56, "LiveCode");
    menu.addItem (1, "Pattern");
    menu.addItem (3, "Rhythm");
    menu.addItem (6, "Sequencer");
    menu.addItem (5, "Slicer");
    menu.addItem (4, "Waveform");

    menu.addSeparator();
    menu.addSectionHeader ("I/O");
    menu.addItem (52, "Audio Input");
    menu.addItem (51, "MIDI Input");
    menu.addItem (50, "MIDI Output");
    menu.addItem (58, "OSC Input");
    menu.addItem (59, "OSC Output");
    menu.addItem (62, "Link Audio Input");

    menu.addSeparator();
    menu.addSectionHeader ("Transformers");
    // The transformer entries get their ids elsewhere, and those must agree with cases 10 to 41
    // below.
    TransformerMenu::addSubMenusTo (menu);

    PopupMenuLauncher::show (menu, juce::PopupMenu::Options().withTargetComponent (&modulesButton),
                             [safe = juce::Component::SafePointer<MainComponent> (this)] (int id)
    {
        // The menu may outlive this component; the safe pointer turns null when the component is
        // destroyed, and the choice is then dropped.
        if (safe == nullptr)
            return;
        auto& self = *safe;
        // An id without a case, such as the 0 JUCE reports for a dismissed menu, does nothing.
        switch (id)
        {
            case 1: self.addPattern(); break;
            case 2: self.addGenerator(); break;
            case 3: self.addRhythm(); break;
            case 4: self.addWaveform(); break;
            case 5: self.addSlicer(); break;
            case 6: self.addSequencer(); break;
            case 10: self.addTransformer<ProbabilityGate>(); break;
            case 11: self.addTransformer<Humanize>(); break;
            case 12: self.addTransformer<RandomTranspose>(); break;
            case 13: self.addTransformer<MarkovChain>(); break;
            case 14: self.addTransformer<StyleLearner>(); break;
            case 20: self.addTransformer<TransposeTransformer>(); break;
            case 21: self.addTransformer<ScaleQuantizer>(); break;
            case 22: self.addTransformer<ChordGenerator>(); break;
            case 30: self.addTransformer<Arpeggiator>(); break;
            case 31: self.addTransformer<EuclideanRhythm>(); break;
            case 40: self.addTransformer<NoteFilter>(); break;
            case 41: self.addTransformer<VelocityScaler>(); break;
            case 50: self.addMidiOutput(); break;
            case 51: self.addMidiInput(); break;
            case 52: self.addAudioInput(); break;
            case 56: self.addLiveCode(); break;
            case 57: self.addGranular(); break;
            case 58: self.addOscInput(); break;
            case 59: self.addOscOutput(); break;
            case 62: self.addLinkAudioInput(); break;
            default: break;
        }
    });
}

//==============================================================================
// Instruments

void MainComponent::showInstrumentSelector()
{
    juce::PopupMenu internal;
    BuiltInPluginMenu::addTo (internal, BuiltInPluginMenu::instruments, firstBuiltInId);

    juce::PopupMenu menu;
    menu.addSubMenu ("Internal", internal);
    menu.addSeparator();
    // A copy: a scan that finishes while the menu is open changes nothing it shows or resolves.
    const HostedPluginMenu hosted (getTracktionEngine().getPluginManager().knownPluginList.getTypes(),
                                   HostedPluginMenu::Kind::instruments, firstHostedId);
    // The placeholder is a live entry: choosing it opens the plug-in list, just as the scan entry
    // does.
    if (hosted.isEmpty())
        menu.addItem (noInstrumentsId, "No instruments found - Scan for plugins");
    else
        hosted.addTo (menu);
    menu.addSeparator();
    menu.addItem (scanForPluginsId, "Scan for Plugins...");

    PopupMenuLauncher::show (menu, juce::PopupMenu::Options().withTargetComponent (&instrumentsButton),
                             [safe = juce::Component::SafePointer<MainComponent> (this), names = hosted.names,
                              midiEffectIds = hosted.midiEffectIds, selected = primarySelectionId()] (int id)
    {
        if (safe != nullptr)
            safe->instrumentChosen (id, names, midiEffectIds, selected);
    });
}

// Shared last step of loading for instruments, MIDI effects and effects. Name, position and group
// are set before the node is handed to the canvas. Connections and the undo snapshot are left to
// the caller, as they differ by kind. The node must not be null.
void MainComponent::placeLoadedNode (PluginNode* node, const juce::String& name)
{
    node->name = name;
    const auto position = getNewNodePosition();
    node->posX = position.x;
    node->posY = position.y;
    assignGroupIfNeeded (node);
    canvas->addNode (node);
}

// Resolves the id in order: the plug-in list entries, a built-in instrument, a hosted MIDI effect,
// then a hosted instrument. An id that fits none of these leaves the project unchanged.
void MainComponent::instrumentChosen (int id, const juce::StringArray& names, const std::set<int>& midiEffectIds, juce::Uuid selectedId)
{
    if (id == noInstrumentsId || id == scanForPluginsId)
    {
        // Only the standalone program owns the plug-in list.
        if (engine != nullptr)
            engine->showPluginList();
        return;
    }

    // The selection of the moment the menu opened, if it still exists.
    auto* selected = selectedId.isNull() ? nullptr : project->findNodeById (selectedId);

    // Used by built-in and hosted instruments alike, so both are wired the same way: fed by the
    // selected node if that is a note source, and sent to the Mixer in either case.
    auto finishInstrument = [this, selected] (PluginNode* node, const juce::String& name)
    {
        placeLoadedNode (node, name);
        if (isNoteSource (selected))
            connectNodeToPlugin (selected, node);
        connectToMixer (node);
        pushUndoSnapshot();
        setStatus ("Loaded: " + node->name);
    };

    if (const auto* instrument = BuiltInPluginMenu::find (BuiltInPluginMenu::instruments, firstBuiltInId, id))
    {
        const auto name = getNumberedName (instrument->baseName);
        if (auto* node = project->loadInternalPluginAsNode (instrument->typeWord))
            finishInstrument (node, name);
        return;
    }

    // Id 103 means names[3]. A dismissed menu's 0 becomes -100 and is turned away by the range
    // test.
    const int index = id - firstHostedId;
    if (index < 0 || index >= names.size())
        return;
    const auto name = getNumberedName (names[index]);

    // This set holds menu ids, not indices: the entry at names[3] is looked up here as 103.
    if (midiEffectIds.count (id) != 0)
    {
        auto* node = project->loadMidiEffectAsNode (names[index]);
        if (node == nullptr)
        {
            setStatus ("Failed to load MIDI effect");
            return;
        }
        placeLoadedNode (node, name);
        // A MIDI effect may also sit after another plug-in node; it never goes to the Mixer.
        if (isNoteSource (selected) || dynamic_cast<PluginNode*> (selected) != nullptr)
            connectNodeToPlugin (selected, node);
        pushUndoSnapshot();
        setStatus ("Loaded: " + node->name);
        return;
    }

    if (auto* node = project->loadPluginAsNode (names[index]))
        finishInstrument (node, name);
    else
        setStatus ("Failed to load plugin");
}

//==============================================================================
// Effects

void MainComponent::showEffectSelector()
{
    // Only a selected plug-in node can take an effect after it. With any other selection the menu
    // still opens, but without the header, and the effect will be added unconnected.
    auto* selected = dynamic_cast<PluginNode*> (canvas->getPrimarySelection() != nullptr ? canvas->getPrimarySelection()->getNode() : nullptr);

    juce::PopupMenu menu;
    if (selected != nullptr)
        menu.addSectionHeader ("Add Effect for: " + selected->name);
    juce::PopupMenu internal;
    BuiltInPluginMenu::addTo (internal, BuiltInPluginMenu::effects, firstBuiltInId);
    menu.addSubMenu ("Internal", internal);

    const HostedPluginMenu hosted (getTracktionEngine().getPluginManager().knownPluginList.getTypes(),
                                   HostedPluginMenu::Kind::effects, firstHostedId);
    if (! hosted.isEmpty())
    {
        menu.addSeparator();
        hosted.addTo (menu);
    }
    menu.addSeparator();
    menu.addItem (scanForPluginsId, "Scan for Plugins...");

    // The null id is passed on when no plug-in node is selected, and effectChosen reads it as
    // having no source.
    PopupMenuLauncher::show (menu, juce::PopupMenu::Options().withTargetComponent (&effectsButton),
                             [safe = juce::Component::SafePointer<MainComponent> (this), names = hosted.names,
                              selectedId = selected != nullptr ? selected->id : juce::Uuid::null()] (int id)
    {
        if (safe != nullptr)
            safe->effectChosen (id, names, selectedId);
    });
}

// Loads the chosen effect, places it, and puts it behind the plug-in node that was selected when
// the menu opened. The ways out before the node is placed add nothing to the canvas and take no
// undo snapshot.
void MainComponent::effectChosen (int id, const juce::StringArray& names, juce::Uuid selectedId)
{
    if (id == scanForPluginsId)
    {
        if (engine != nullptr)
            engine->showPluginList();
        return;
    }

    // Both branches below either return or leave a loaded node and its name, so the code after
    // them needs no null test.
    PluginNode* node = nullptr;
    juce::String name;
    if (const auto* effect = BuiltInPluginMenu::find (BuiltInPluginMenu::effects, firstBuiltInId, id))
    {
        name = getNumberedName (effect->baseName);
        node = project->loadInternalEffectAsNode (effect->typeWord);
        if (node == nullptr)
        {
            setStatus ("Failed to load internal effect");
            return;
        }
    }
    else
    {
        const int index = id - firstHostedId;
        if (index < 0 || index >= names.size())
            return;
        name = getNumberedName (names[index]);
        node = project->loadEffectAsNode (names[index]);
        if (node == nullptr)
        {
            setStatus ("Failed to load effect");
            return;
        }
    }

    placeLoadedNode (node, name);
    // The source is looked up again because it may have been deleted while the menu was open. The
    // effect is then still added, just without a connection.
    auto* source = selectedId.isNull() ? nullptr : dynamic_cast<PluginNode*> (project->findNodeById (selectedId));
    if (source != nullptr)
        insertEffectAfter (source, node);
    pushUndoSnapshot();
    setStatus ("Added effect: " + node->name);
    // Refreshed last, when the new node and its connections are in place.
    if (mixerPanel != nullptr)
        mixerPanel->refresh();
}

// Puts an effect into the signal path: source to Mixer becomes source to effect to Mixer. Other
// outputs of the source are kept, so a second target still gets the signal without the effect.
void MainComponent::insertEffectAfter (PluginNode* source, PluginNode* effect)
{
    CompositionNode* mixerTarget = nullptr;
    // Takes the first output that leads to a mixer node. Targets that can no longer be found are
    // passed over.
    for (const auto& edge : source->getOutputs())
        if (auto* target = project->findNodeById (edge.targetId); target != nullptr && target->getType() == CompositionNode::Type::Mixer)
        {
            mixerTarget = target;
            break;
        }

    // Without a Mixer connection there is no cable to splice into, so the effect is only attached
    // after the source and is not sent to the Mixer on its own.
    if (mixerTarget == nullptr || mixerNode == nullptr)
    {
        connectNodeToPlugin (source, effect);
        return;
    }

    // The drawn cable is removed separately from the edge, and only if both ends have a box on the
    // canvas. The edge itself is cut below in either case.
    auto* sourceBox = canvas->findNodeComponentForNode (source);
    auto* mixerBox = canvas->findNodeComponentForNode (mixerTarget);
    if (sourceBox != nullptr && mixerBox != nullptr)
        canvas->removeVisualConnectionsFrom (sourceBox, mixerBox);
    // Exactly as if the user had cut the cable: the edge and its engine side go.
    connectionDeleted (source, mixerTarget);
    // The direct path has been cut by now. If it stayed, the source would reach the Mixer twice,
    // once dry and once through the effect.
    connectNodeToPlugin (source, effect);
    connectToMixer (effect);
}
} // namespace zarpo
