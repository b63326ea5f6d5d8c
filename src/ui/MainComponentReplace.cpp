/*
 * Swaps one node of the canvas for another that can stand in its place. buildReplaceMenu fills a
 * popup whose item ids encode each choice, and replaceNode turns the chosen id back into a node.
 * The new node is made first; only then is the old one taken off the engine, the project and the
 * canvas, and its place, group and fitting connections passed on. Both methods rely on the same id
 * tables and ranges, so an id must mean the same in both. Hosted plug-in ids are positions in a
 * list, so the name lists given to replaceNode must follow the order the menu counted in.
 */
#include "ui/MainComponent.h"

#include "composition/Generator.h"
#include "composition/Granular.h"
#include "composition/GroupNode.h"
#include "composition/LiveCode.h"
#include "composition/MidiClipLibrary.h"
#include "composition/MixerNode.h"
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
#include "core/ZarpoProject.h"
#include "engine/Edit.h"
#include "engine/Engine.h"
#include "engine/PluginManager.h"
#include "ui/canvas/NodeCanvas.h"
#include "ui/canvas/NodeComponent.h"
#include "ui/views/MixerPanel.h"

#include <algorithm>
#include <map>
#include <optional>

namespace zarpo
{
namespace
{
// One choice with a fixed id. The id is what travels from the menu to replaceNode, so it must be
// unique across all the tables here.
struct Entry
{
    int id;
    const char* text;
    const char* word;   // the prefix a transformer's name begins with, or a plug-in's type word
    const char* baseName;
};

// These kinds are left out of their own menu by id, not by name, so their word stays empty.
constexpr Entry sourceEntries[] = { { 5001, "Pattern", "", "Pattern" },     { 5002, "Generator", "", "Generator" },
                                    { 5003, "Rhythm", "", "Rhythm" },       { 5006, "Sequencer", "", "Sequencer" },
                                    { 5056, "LiveCode", "", "LiveCode" } };
// Kept apart from the sources above so that an audio node is only offered other audio nodes.
constexpr Entry audioEntries[] = { { 5004, "Waveform", "", "Waveform" }, { 5005, "Slicer", "", "Slicer" },
                                   { 5057, "Granular", "", "Granular" } };

// One submenu of transformers; the title is the submenu's text.
struct TransformerGroup
{
    const char* title;
    std::vector<Entry> entries;
};

// Built on the first call and kept for the rest of the run, so the returned reference stays valid.
// An id added here also needs a case in makeTransformer, or choosing it creates nothing. The empty
// baseName is never read: replaceNode takes the name from the created object.
const std::vector<TransformerGroup>& transformerGroups()
{
    static const std::vector<TransformerGroup> groups {
        { "Chance",
          { { 5011, "Humanize", "Humanize", "" },
            { 5013, "Markov Chain", "Markov", "" },
            { 5010, "Probability Gate", "Probability", "" },
            { 5012, "Random Transpose", "Random Transpose", "" },
            { 5014, "Style Learner", "Style", "" } } },
        { "Filter/Scale", { { 5040, "Note Filter", "Note Filter", "" }, { 5041, "Velocity Scaler", "Velocity", "" } } },
        { "Pitch",
          { { 5022, "Chord Generator", "Chord", "" }, { 5021, "Scale Quantizer", "Scale", "" }, { 5020, "Transpose", "Transpose", "" } } },
        { "Rhythm", { { 5030, "Arpeggiator", "Arpeggiator", "" }, { 5031, "Euclidean Rhythm", "Euclidean", "" } } },
    };
    return groups;
}

// In the order the Internal submenu lists them.
constexpr Entry internalInstruments[] = {
    { 5903, "Melisk (Vocal Synth)", "melisk", "Melisk" },   { 5900, "Pravino (4-Osc Synth)", "pravino", "Pravino" },
    { 5904, "Tullox (Drum Synth)", "tullox", "Tullox" },    { 5901, "Kavrik (Drum Sampler)", "kavrik", "Kavrik" },
    { 5902, "Zelzel (Wavetable Synth)", "zelzel", "Zelzel" },
};

// Indexed by id - 5910.
constexpr Entry internalEffects[] = {
    { 5910, "Chorus", "chorus", "Chorus" },  { 5911, "Compressor", "compressor", "Compressor" },
    { 5912, "Delay", "delay", "Delay" },     { 5913, "EQ (4-Band)", "eq", "EQ" },
    { 5914, "Multimode Filter", "filter", "Multimode Filter" },
    { 5915, "Phaser", "phaser", "Phaser" },  { 5916, "Reverb", "reverb", "Reverb" },
};

// Hosted entries past these counts take ids from the high ranges, so no id is read as another kind's.
constexpr int instrumentRoom = 1000, effectRoom = 7000;
// The low ranges meet but do not overlap: instrument 999 gets 6999 and effect 0 gets 7000.
// Instrument 1000 would collide with that effect, so it gets 101000 instead.
constexpr int firstInstrumentId = 6000, firstEffectId = 7000;
// These are added to the whole index, not to what is left after the room, so the first ids really
// used are 101000 for instruments and 207000 for effects.
constexpr int highInstrumentId = 100000, highEffectId = 200000;

/** The name up to its last blank; the whole name without one. */
juce::String baseNameOf (const juce::String& name)
{
    // "Markov Chain 2" gives "Markov Chain", and "Humanize" has no blank and comes back whole.
    const int blank = name.lastIndexOfChar (' ');
    return blank < 0 ? name : name.substring (0, blank);
}

bool isMidiEffectType (const juce::PluginDescription& type)
{
    // A type that is no instrument and has no audio channels in either direction is taken to work
    // on MIDI alone.
    return ! type.isInstrument && type.numInputChannels == 0 && type.numOutputChannels == 0;
}

/** Hosted entries filed under format, then maker ("Unknown" when empty), sorted ignoring case. */
void addFiled (juce::PopupMenu& menu, const std::vector<std::tuple<juce::String, juce::String, juce::String, int>>& entries)
{
    // Formats and makers come out in the maps' key order. The id travels with its text, so sorting
    // the names later cannot detach an entry from its plug-in.
    std::map<juce::String, std::map<juce::String, std::vector<std::pair<juce::String, int>>>> tree;
    for (const auto& [format, maker, text, id] : entries)
        tree[format][maker.isEmpty() ? juce::String ("Unknown") : maker].push_back ({ text, id });
    for (auto& [format, makers] : tree)
    {
        juce::PopupMenu formatMenu;
        for (auto& [maker, list] : makers)
        {
            // Stable, so two entries whose names differ only in case keep the order they were
            // found in.
            std::stable_sort (list.begin(), list.end(), [] (const auto& a, const auto& b) { return a.first.compareIgnoreCase (b.first) < 0; });
            juce::PopupMenu makerMenu;
            for (const auto& [text, id] : list)
                makerMenu.addItem (id, text);
            formatMenu.addSubMenu (maker, makerMenu);
        }
        menu.addSubMenu (format, formatMenu);
    }
}

// Returns null for an id that is not a transformer's. replaceNode depends on that: it uses the
// result as the test that decides whether to try the plug-in ranges next.
std::unique_ptr<Transformer> makeTransformer (int id)
{
    switch (id)
    {
        case 5010: return std::make_unique<ProbabilityGate>();
        case 5011: return std::make_unique<Humanize>();
        case 5012: return std::make_unique<RandomTranspose>();
        case 5013: return std::make_unique<MarkovChain>();
        case 5014: return std::make_unique<StyleLearner>();
        case 5020: return std::make_unique<TransposeTransformer>();
        case 5021: return std::make_unique<ScaleQuantizer>();
        case 5022: return std::make_unique<ChordGenerator>();
        case 5030: return std::make_unique<Arpeggiator>();
        case 5031: return std::make_unique<EuclideanRhythm>();
        case 5040: return std::make_unique<NoteFilter>();
        case 5041: return std::make_unique<VelocityScaler>();
        default: return nullptr;
    }
}

template <typename Clip>
const Clip* randomClip (const std::vector<Clip>& clips)
{
    // nextInt needs a range above zero, so an empty library is answered with null and the caller
    // goes on with an empty node. The pointer otherwise returned points into the given vector.
    if (clips.empty())
        return nullptr;
    return &clips[(size_t) juce::Random::getSystemRandom().nextInt ((int) clips.size())];
}

// Signal types must be equal; nothing is converted. replaceNode uses this to decide which of the
// old connections the new node can take over.
bool fits (const CompositionNode& from, const CompositionNode& to)
{
    return from.getOutputSignalType() == to.getInputSignalType();
}
} // namespace

// The index counts instruments and MIDI effects together. replaceNode reverses this by subtracting
// the same base: index 1000 becomes 101000, and 101000 - 100000 is 1000 again.
int MainComponent::replaceIdForInstrument (int index) noexcept
{
    return index < instrumentRoom ? firstInstrumentId + index : highInstrumentId + index;
}

// The index counts every known type that is not an instrument, MIDI effects included. Index 6999
// becomes 13999 and index 7000 becomes 207000.
int MainComponent::replaceIdForEffect (int index) noexcept
{
    return index < effectRoom ? firstEffectId + index : highEffectId + index;
}

// Offers only kinds of the same family as the node, leaving out its own. A null node or a type
// without replacements leaves the menu as it was given.
void MainComponent::buildReplaceMenu (juce::PopupMenu& menu, CompositionNode* node)
{
    if (node == nullptr)
        return;

    using Type = CompositionNode::Type;
    const auto type = node->getType();
    // Works on any of the entry arrays; the ids in own are the ones not to offer.
    const auto addOthers = [&] (const auto& entries, std::initializer_list<int> own)
    {
        for (const auto& entry : entries)
            if (std::find (own.begin(), own.end(), entry.id) == own.end())
                menu.addItem (entry.id, entry.text);
    };

    switch (type)
    {
        case Type::Pattern: addOthers (sourceEntries, { 5001 }); return;
        case Type::Generator: addOthers (sourceEntries, { 5002 }); return;
        case Type::Rhythm: addOthers (sourceEntries, { 5003 }); return;
        case Type::Sequencer: addOthers (sourceEntries, { 5006 }); return;
        case Type::LiveCode: addOthers (sourceEntries, { 5056 }); return;
        case Type::Waveform: addOthers (audioEntries, { 5004 }); return;
        case Type::Slicer: addOthers (audioEntries, { 5005 }); return;
        case Type::Granular: addOthers (audioEntries, { 5057 }); return;
        case Type::Transformer:
        {
            // A transformer's kind is read from its name, since all of them share one node type.
            // "Markov Chain 2" becomes "Markov Chain", which begins with the word "Markov", so
            // that entry is skipped.
            const auto base = baseNameOf (node->name);
            for (const auto& group : transformerGroups())
            {
                juce::PopupMenu sub;
                for (const auto& entry : group.entries)
                    if (! base.startsWith (entry.word))
                        sub.addItem (entry.id, entry.text);
                menu.addSubMenu (group.title, sub);
            }
            return;
        }
        // Plug-ins leave the switch for the longer part below; every other case has returned by
        // then.
        case Type::Plugin: break;
        default: return;
    }

    auto* plugin = dynamic_cast<PluginNode*> (node);
    if (plugin == nullptr)
        return;

    // Numbered as the node menu's lists number them: instruments and MIDI effects together.
    std::vector<std::tuple<juce::String, juce::String, juce::String, int>> instruments, midiEffects, effects;
    int instrumentIndex = 0, effectIndex = 0;
    // Both counters must advance over the whole list, even for entries this node will not be
    // shown, because the ids index complete lists. With a synth, a MIDI effect and a reverb in
    // that order, the synth gets 6000, the MIDI effect both 6001 and 7000, and the reverb 7001.
    for (const auto& known : getTracktionEngine().getPluginManager().knownPluginList.getTypes())
    {
        const bool midiEffect = isMidiEffectType (known);
        if (known.isInstrument || midiEffect)
        {
            auto& list = midiEffect ? midiEffects : instruments;
            list.emplace_back (known.pluginFormatName, known.manufacturerName, known.name, replaceIdForInstrument (instrumentIndex++));
        }
        if (! known.isInstrument)
            effects.emplace_back (known.pluginFormatName, known.manufacturerName, known.name, replaceIdForEffect (effectIndex++));
    }

    // A MIDI effect can only give way to another one, and there is no internal kind to offer, so
    // the Internal submenu is not built.
    if (plugin->isMidiEffect)
    {
        addFiled (menu, midiEffects);
        return;
    }

    // Matched against the whole base name, unlike the prefix test for transformers: a plug-in
    // reporting "EQ" hides only the "EQ (4-Band)" entry.
    const auto reported = plugin->getPluginName();
    juce::PopupMenu internal;
    if (plugin->isEffect)
    {
        for (const auto& entry : internalEffects)
            if (reported != entry.baseName)
                internal.addItem (entry.id, entry.text);
    }
    else
    {
        for (const auto& entry : internalInstruments)
            if (reported != entry.baseName)
                internal.addItem (entry.id, entry.text);
    }
    menu.addSubMenu ("Internal", internal);
    menu.addSeparator();
    addFiled (menu, plugin->isEffect ? effects : instruments);
}

// Carries out the choice made in buildReplaceMenu. The two name lists are indexed by the numbers
// coded in the id, while midiEffectIds holds whole menu ids and tells which of the instrument ids
// stand for MIDI effects. On return after a success the node pointer the caller passed in is dead.
void MainComponent::replaceNode (CompositionNode* node, int menuId, const juce::StringArray& instrumentNames,
                                 const juce::StringArray& effectNames, const std::set<int>& midiEffectIds)
{
    // The node must be the very object the project holds under its id; otherwise nothing is
    // touched.
    if (node == nullptr || project == nullptr || project->findNodeById (node->id) != node)
        return;

    // Whatever takes the node's place is made first: a choice that cannot be made leaves it alone.
    std::unique_ptr<CompositionNode> made;
    // After the chain below exactly one of made and loaded is set. What is in made is still owned
    // here and must be added to the project; what is in loaded was put into the project by the
    // load call and must not be added twice.
    PluginNode* loaded = nullptr;
    juce::String baseName;
    const auto failed = [this] (const char* text)
    {
        setStatus (text);
        ZARPO_LOG (LogLevel::Warn, "Replacement failed: %s", text);
    };

    // Looked up by id because this table is in display order: 5903 comes first, so the id gives no
    // index.
    const auto internalInstrument = std::find_if (std::begin (internalInstruments), std::end (internalInstruments),
                                                  [menuId] (const Entry& e) { return e.id == menuId; });
    // Undoes replaceIdForInstrument and replaceIdForEffect; at most one index ends up at zero or
    // above. 6003 reads as instrument 3, 101000 as instrument 1000 and 7000 as effect 0. An id
    // such as 100500, which the numbering never hands out, leaves both at -1.
    int instrumentIndex = -1, effectIndex = -1;
    if (menuId >= firstInstrumentId && menuId < firstInstrumentId + instrumentRoom)
        instrumentIndex = menuId - firstInstrumentId;
    else if (menuId >= highInstrumentId + instrumentRoom && menuId < highEffectId)
        instrumentIndex = menuId - highInstrumentId;
    else if (menuId >= firstEffectId && menuId < firstEffectId + effectRoom)
        effectIndex = menuId - firstEffectId;
    else if (menuId >= highEffectId + effectRoom)
        effectIndex = menuId - highEffectId;

    if (menuId == 5001)
    {
        auto pattern = std::make_unique<Pattern>();
        if (const auto* clip = randomClip (MidiClipLibrary::getClips()))
            MidiClipLibrary::loadClipIntoPattern (*clip, *pattern);
        made = std::move (pattern);
        baseName = "Pattern";
    }
    else if (menuId == 5002) { made = std::make_unique<Generator>(); baseName = "Generator"; }
    else if (menuId == 5003) { made = std::make_unique<Rhythm>(); baseName = "Rhythm"; }
    else if (menuId == 5006) { made = std::make_unique<Sequencer>(); baseName = "Sequencer"; }
    else if (menuId == 5056) { made = std::make_unique<LiveCode>(); baseName = "LiveCode"; }
    else if (menuId == 5004)
    {
        // The library may have nothing to give; a Waveform without audio then takes the place.
        made = WaveClipLibrary::createRandomWaveform();
        if (made == nullptr)
            made = std::make_unique<Waveform>();
        baseName = "Waveform";
    }
    else if (menuId == 5005)
    {
        // Transients are detected only after the audio is in, and only if a clip was found;
        // otherwise the Slicer stays empty.
        auto slicer = std::make_unique<Slicer>();
        if (const auto* clip = randomClip (WaveClipLibrary::getClips()))
        {
            slicer->loadFromMemory (clip->data, clip->size, clip->displayName);
            slicer->presetWaveId = clip->id;
            slicer->applyTransientDetection();
        }
        made = std::move (slicer);
        baseName = "Slicer";
    }
    else if (menuId == 5057)
    {
        auto granular = std::make_unique<Granular>();
        if (const auto* clip = randomClip (WaveClipLibrary::getClips()))
        {
            granular->loadFromMemory (clip->data, clip->size, clip->displayName);
            granular->presetWaveId = clip->id;
        }
        made = std::move (granular);
        baseName = "Granular";
    }
    else if (auto transformer = makeTransformer (menuId))
    {
        // Read before the move, which leaves transformer null.
        baseName = transformer->name;
        made = std::move (transformer);
    }
    else if (internalInstrument != std::end (internalInstruments))
    {
        baseName = internalInstrument->baseName;
        loaded = project->loadInternalPluginAsNode (internalInstrument->word);
        if (loaded == nullptr)
            return failed ("Failed to load plugin");
    }
    else if (menuId >= 5910 && menuId <= 5916)
    {
        // The id doubles as the table index, so the order of internalEffects matters: 5913 gives
        // index 3, the EQ.
        const auto& effect = internalEffects[menuId - 5910];
        baseName = effect.baseName;
        loaded = project->loadInternalEffectAsNode (effect.word);
        if (loaded == nullptr)
            return failed ("Failed to load internal effect");
    }
    else if (instrumentIndex >= 0 && instrumentIndex < instrumentNames.size())
    {
        // The bound checked above comes from the caller's list, so an id past its end falls
        // through to the last branch and changes nothing.
        baseName = instrumentNames[instrumentIndex];
        const bool midiEffect = midiEffectIds.count (menuId) != 0;
        loaded = midiEffect ? project->loadMidiEffectAsNode (baseName) : project->loadPluginAsNode (baseName);
        if (loaded == nullptr)
            return failed (midiEffect ? "Failed to load MIDI effect" : "Failed to load plugin");
    }
    else if (effectIndex >= 0 && effectIndex < effectNames.size())
    {
        baseName = effectNames[effectIndex];
        loaded = project->loadEffectAsNode (baseName);
        if (loaded == nullptr)
            return failed ("Failed to load effect");
    }
    else
    {
        // Nothing has been removed yet, so the old node stays fully connected.
        ZARPO_LOG (LogLevel::Warn, "Replacement id %d names nothing to create", menuId);
        return;
    }

    // Numbered over the project as it will be, without the old node and the new one.
    int count = 0;
    // A prefix count: with "Pattern 1" and "Pattern 2" elsewhere in the project, a new Pattern is
    // called "Pattern 3". A loaded plug-in is already among the nodes and must not count itself.
    for (const auto& other : project->getNodes())
        if (other.get() != node && other.get() != loaded && other->name.startsWith (baseName))
            ++count;
    const auto newName = baseName + " " + juce::String (count + 1);

    // Everything still needed from the old node is copied now. The connection lists must be
    // copies, because the steps below edit the originals and then destroy the node.
    const auto oldId = node->id;
    const auto groupId = node->groupId;
    const float posX = node->posX, posY = node->posY;
    const auto inputs = node->getInputs();
    const auto outputs = node->getOutputs();

    stopRecordingFor (node);

    // The engine rebuilds its playback graph once, when the whole replacement is done.
    std::optional<engine::TransportControl::ReallocationInhibitor> inhibitor;
    // Held until the function returns, so it also covers the new connections. Without an edit it
    // stays empty.
    if (auto* edit = project->getEdit())
        inhibitor.emplace (edit->getTransport());

    // The channel's state is found through the port of the Mixer's input, so this must come before
    // that input is removed further down. The loop runs over a copy of the inputs.
    auto* mixer = mixerNode;
    if (auto* mixerState = dynamic_cast<MixerNode*> (mixer))
        for (const auto& c : std::vector<NodeConnection> (mixer->getInputs()))
            if (c.sourceId == oldId)
                mixerState->removeChannelState (c.targetPort);

    // The old node's connections are undone on the engine as a deletion undoes them, so no track,
    // channel plug-in, send or moved MIDI effect of them outlives it.
    std::vector<CompositionNode*> done;
    for (const auto& c : inputs)
        if (auto* from = project->findNodeById (c.sourceId); from != nullptr && std::find (done.begin(), done.end(), from) == done.end())
        {
            // Two nodes may be joined by several connections; the engine is told once for each
            // pair. This happens while the connections are still recorded on both nodes.
            done.push_back (from);
            disconnectOnEngine (from, node);
        }
    done.clear();
    for (const auto& c : outputs)
        if (auto* to = project->findNodeById (c.targetId); to != nullptr && std::find (done.begin(), done.end(), to) == done.end())
        {
            done.push_back (to);
            disconnectOnEngine (node, to);
        }
    for (const auto& c : inputs)
        if (auto* from = project->findNodeById (c.sourceId))
            from->removeOutput (oldId);
    for (const auto& c : outputs)
        if (auto* to = project->findNodeById (c.targetId))
            to->removeInput (oldId);
    // Clears the Mixer by id as well, whether or not the old node's outputs listed that
    // connection.
    if (mixer != nullptr)
        mixer->removeInput (oldId);

    if (groupId.isNotEmpty())
        for (const auto& other : project->getNodes())
            if (auto* group = dynamic_cast<GroupNode*> (other.get()); group != nullptr && group->hasChild (oldId.toString()))
            {
                // Membership is kept twice, as groupId on the node and as a child id in the group.
                // This removes the old id from the group's side.
                group->removeChild (oldId.toString());
                break;
            }

    if (dockedEditorShows (node))
    {
        // Done while the node still exists, since the editor is showing it.
        closeDockedEditor();
        bottomPanelMode = noBottomPanel;
        resized();   // the canvas takes back the editor's band
    }

    // The canvas and the mixer strips let go of the node before the project gives it up.
    canvas->removeNode (node);
    invalidateMixerStrips();
    // Leaving the Mixer let go of the track pointer; the project removes the track it finds here.
    findPluginNodeTrack (dynamic_cast<PluginNode*> (node));
    project->removeNode (node);
    // From here on only the values saved above describe the old node.
    node = nullptr;

    CompositionNode* created = loaded;
    if (made != nullptr)
    {
        made->name = newName;
        made->posX = posX;
        made->posY = posY;
        made->groupId = groupId;
        if (auto* transformer = dynamic_cast<Transformer*> (made.get()))
            project->wireUpTransformer (transformer);
        // The canvas gets the raw pointer before the move empties made. The object itself does not
        // change when the project takes it over, so the pointer stays good.
        canvas->addNode (made.get());
        created = project->addNode (std::move (made));
        if (auto* slicer = dynamic_cast<Slicer*> (created))
            project->wireUpSlicer (slicer);
        else if (auto* granular = dynamic_cast<Granular*> (created))
            project->wireUpGranular (granular);
    }
    else
    {
        // Already in the project, so it needs only its name, place and group, and a box on the
        // canvas.
        loaded->name = newName;
        loaded->posX = posX;
        loaded->posY = posY;
        loaded->groupId = groupId;
        canvas->addNode (loaded);
    }

    if (groupId.isNotEmpty())
        for (const auto& other : project->getNodes())
            if (auto* group = dynamic_cast<GroupNode*> (other.get()); group != nullptr && group->id.toString() == groupId)
            {
                // The counterpart of the groupId set above; both sides must agree for the new node
                // to be in the group.
                group->addChild (created->id.toString());
                break;
            }

    // Makes one connection in the order record, engine, cable. Audio connections skip the cycle
    // test. If either end has no box, the connection still exists but no cable is drawn.
    const auto remake = [this] (CompositionNode* from, CompositionNode* to, const NodeConnection& saved)
    {
        // A note path that would come round to where it started is never made.
        if (from->getOutputSignalType() != CompositionNode::SignalType::Audio && project->wouldCloseNoteCycle (from, to))
            return;
        // The ids are those of the nodes now in place; only the ports come from the old
        // connection.
        const NodeConnection edge { from->id, to->id, saved.sourcePort, saved.targetPort };
        from->addOutput (edge);
        to->addInput (edge);
        project->wireConnection (from, to);
        auto* fromBox = canvas->findNodeComponentForNode (from);
        auto* toBox = canvas->findNodeComponentForNode (to);
        if (fromBox != nullptr && toBox != nullptr)
            canvas->createVisualConnection (fromBox, toBox, saved.targetPort, saved.sourcePort);
    };

    // A source whose output no longer matches the new node's input is dropped without a message.
    for (const auto& c : inputs)
        if (auto* from = project->findNodeById (c.sourceId); from != nullptr && fits (*from, *created))
            remake (from, created, c);

    // The Mixer connection is only noted here and not remade, because its channel state was
    // removed along with the old node.
    bool fedMixer = false;
    for (const auto& c : outputs)
    {
        auto* to = project->findNodeById (c.targetId);
        if (to == nullptr)
            continue;
        if (to == mixer)
            fedMixer = true;
        else if (fits (*created, *to))
            remake (created, to, c);
    }
    // The old Mixer channel is given up; only an instrument takes a channel again.
    if (auto* plugin = dynamic_cast<PluginNode*> (created); fedMixer && plugin != nullptr && ! plugin->isEffect && ! plugin->isMidiEffect)
        connectToMixer (plugin);

    canvas->updateConnections();
    if (mixerPanel != nullptr)
    {
        mixerPanel->invalidateAllStrips();
        mixerPanel->refresh();
    }
    // One snapshot after all the steps, so the whole replacement is a single entry in the history.
    pushUndoSnapshot();
    setStatus ("Replaced with: " + created->name);
    ZARPO_LOG (LogLevel::Info, "Replaced node with %s", created->name.toRawUTF8());
}
} // namespace zarpo
