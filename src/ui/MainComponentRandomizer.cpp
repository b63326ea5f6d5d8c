/*
 * Builds a random project from two chains that end at the Mixer: a pattern through a scale
 * quantizer into a synth with up to two effects, and a rhythm into a drum plug-in with at most
 * one. The save prompt comes first, then the old project is cleared, and each node is created,
 * handed to both project and canvas, and connected to the one before it. A chain's effects share
 * its instrument's track, and the last node of the chain holds the Mixer connection. The result
 * counts as an untitled, unchanged project.
 */
#include "ui/MainComponent.h"

#include "composition/DrumClipLibrary.h"
#include "composition/MidiClipLibrary.h"
#include "composition/Pattern.h"
#include "composition/PluginNode.h"
#include "composition/Rhythm.h"
#include "composition/ScaleLibrary.h"
#include "composition/transformers/ScaleQuantizer.h"
#include "core/ZarpoProject.h"
#include "engine/AudioTrack.h"
#include "engine/Edit.h"
#include "engine/PluginManager.h"
#include "engine/plugins/LevelMeterPlugin.h"
#include "engine/plugins/VolumeAndPanPlugin.h"
#include "ui/canvas/NodeCanvas.h"
#include "ui/views/MixerPanel.h"
#include "ui/views/PerformanceView.h"

namespace zarpo
{
namespace
{
// The word selects the engine's plug-in type and is also stored as the node's internalType; the
// name is the base of the numbered name the user sees.
struct EffectChoice
{
    const char* word;
    const char* name;
};

constexpr EffectChoice melodicEffects[] = { { "delay", "Delay" }, { "reverb", "Reverb" }, { "chorus", "Chorus" }, { "phaser", "Phaser" } };
constexpr EffectChoice drumEffects[] = { { "compressor", "Compressor" }, { "reverb", "Reverb" }, { "eq", "EQ" } };

/** The engine's own plug-in type for an effect word; empty for a word it has none for. */
juce::String engineTypeFor (const juce::String& word)
{
    if (word == "delay" || word == "reverb" || word == "chorus" || word == "phaser" || word == "compressor")
        return word;
    if (word == "eq")
        return "4bandEq";
    return {};
}

/** Before the track's first volume-and-pan or level-meter stage: behind the instrument and the
    Mixer channel plug-in, ahead of the track's own output stages. */
int insertIndexFor (engine::AudioTrack& track)
{
    // With a list of synth, channel plug-in, volume, meter the result is 2, so an effect lands
    // right behind the channel plug-in. The next call then gives 3, which keeps later effects
    // behind earlier ones. With neither stage present the result is the end of the list.
    const auto plugins = track.pluginList.getPlugins();
    for (int i = 0; i < plugins.size(); ++i)
    {
        const auto type = plugins[i]->getPluginType();
        if (type == engine::VolumeAndPanPlugin::xmlTypeName || type == engine::LevelMeterPlugin::xmlTypeName)
            return i;
    }
    return plugins.size();
}
} // namespace

void MainComponent::randomizeProject()
{
    juce::Component::SafePointer<MainComponent> self (this);
    promptToSaveIfDirty ([self]
    {
        if (auto* main = self.getComponent())
            main->generateRandomProject();
    });
}

void MainComponent::generateRandomProject()
{
    // An injected source that is seeded makes the draws repeatable, but the result also depends on
    // their order, so adding or moving a draw changes what a given seed produces.
    auto& random = randomSource != nullptr ? *randomSource : juce::Random::getSystemRandom();

    deleteRecoveryFile();
    clearProject();
    ensureMixerNode();

    // Returns the project's pointer, because the local one is empty after the move. The canvas is
    // given the address beforehand, and the move does not change it.
    const auto place = [this] (std::unique_ptr<CompositionNode> node, const juce::String& baseName, float x, float y)
    {
        node->name = getNumberedName (baseName);
        node->posX = x;
        node->posY = y;
        canvas->addNode (node.get());
        return project->addNode (std::move (node));
    };

    auto pattern = std::make_unique<Pattern>();
    const auto& midiClips = MidiClipLibrary::getClips();
    // With an empty clip library the pattern stays without a loaded clip, and its active state
    // gets a length of 4.0.
    if (midiClips.empty())
        pattern->states[(size_t) pattern->getActiveStateIndex()].length = 4.0;
    else
        MidiClipLibrary::loadClipIntoPattern (midiClips[(size_t) random.nextInt ((int) midiClips.size())], *pattern);
    auto* patternNode = place (std::move (pattern), "Pattern", 100.0f, 150.0f);

    auto quantizer = std::make_unique<ScaleQuantizer>();
    const auto scales = ScaleLibrary::getScaleNames();
    if (! scales.isEmpty())
        quantizer->scaleName = scales[random.nextInt (scales.size())];
    // Gives 0 to 11, one value for each semitone of the octave.
    quantizer->rootNote = random.nextInt (12);
    quantizer->name = getNumberedName ("Scale Quantizer");
    quantizer->posX = 325.0f;
    quantizer->posY = 150.0f;
    // The steps of place are written out for this node because the wiring has to come in before
    // the node is handed to the canvas and the project.
    project->wireUpTransformer (quantizer.get());
    canvas->addNode (quantizer.get());
    auto* quantizerNode = project->addNode (std::move (quantizer));

    {
        // One edge from port 0 to port 0, recorded in three places: in the lists of both nodes, in
        // the project's wiring, and as a cable on the canvas.
        const NodeConnection edge { patternNode->id, quantizerNode->id, 0, 0 };
        patternNode->addOutput (edge);
        quantizerNode->addInput (edge);
        project->wireConnection (patternNode, quantizerNode);
        auto* from = canvas->findNodeComponentForNode (patternNode);
        auto* to = canvas->findNodeComponentForNode (quantizerNode);
        if (from != nullptr && to != nullptr)
            canvas->createVisualConnection (from, to, 0, 0);
    }

    // One effect on the chain's own track, wrapped in a node that shares it; null when the engine
    // could not make it.
    const auto addEffect = [this] (PluginNode* previous, const EffectChoice& choice, float x, float y) -> PluginNode*
    {
        const auto type = engineTypeFor (choice.word);
        auto* edit = project->getEdit();
        // Both this test and the one after creation come before the track or the connections are
        // changed, so a null result leaves the chain as it was, still joined to the Mixer.
        if (type.isEmpty() || edit == nullptr || previous->track == nullptr)
            return nullptr;
        auto plugin = edit->getPluginCache().createNewPlugin (type, juce::PluginDescription());
        if (plugin == nullptr)
            return nullptr;
        auto& track = *previous->track;
        track.pluginList.insertPlugin (plugin, insertIndexFor (track));

        auto node = std::make_unique<PluginNode>();
        node->setPlugin (plugin);
        node->track = &track;
        node->internalType = choice.word;
        node->name = getNumberedName (choice.name);
        node->posX = x;
        node->posY = y;
        node->isEffect = true;
        auto* effect = static_cast<PluginNode*> (project->addNode (std::move (node)));
        canvas->addNode (effect);

        // Turns synth to Mixer into synth to effect to Mixer. The old link is taken off the canvas
        // and out of both nodes' lists before the new ones are made.
        if (mixerNode != nullptr)
        {
            // Only the lists: the track's routing, channel plug-in and channel state stay for the
            // effect, which takes the channel just freed.
            auto* previousBox = canvas->findNodeComponentForNode (previous);
            auto* mixerBox = canvas->findNodeComponentForNode (mixerNode);
            if (previousBox != nullptr && mixerBox != nullptr)
                canvas->removeVisualConnectionsFrom (previousBox, mixerBox);
            previous->removeOutput (mixerNode->id);
            mixerNode->removeInput (previous->id);
        }
        connectNodeToPlugin (previous, effect);
        connectToMixer (effect);
        return effect;
    };

    const bool pravino = random.nextBool();
    // Named before the load: the project lists the new node at once, under its plug-in's name.
    const auto synthName = getNumberedName (pravino ? "Pravino" : "Zelzel");
    if (auto* synth = project->loadInternalPluginAsNode (pravino ? "pravino" : "zelzel"))
    {
        synth->name = synthName;
        synth->posX = 550.0f;
        synth->posY = 150.0f;
        canvas->addNode (synth);
        connectNodeToPlugin (quantizerNode, synth);
        connectToMixer (synth);

        const int count = random.nextInt (3);
        int order[] = { 0, 1, 2, 3 };
        // Shuffles the four indices by swapping each position, from the last down, with a random
        // one at or below it. Taking entries from the front then never repeats an effect: with the
        // order 2, 0, 3, 1 and a count of 2 the chain gets Chorus, then Delay.
        for (int j = 3; j > 0; --j)
            std::swap (order[j], order[random.nextInt (j + 1)]);

        PluginNode* previous = synth;
        float x = 750.0f;
        // An effect that could not be made leaves previous and x unchanged, so the next one
        // follows the last that worked. Two successful effects stand at 750 and 950.
        for (int i = 0; i < count && synth->track != nullptr; ++i)
            if (auto* effect = addEffect (previous, melodicEffects[order[i]], x, 150.0f))
            {
                previous = effect;
                x += 200.0f;
            }
    }

    auto rhythm = std::make_unique<Rhythm>();
    const auto& drumClips = DrumClipLibrary::getClips();
    if (! drumClips.empty())
        DrumClipLibrary::loadClipIntoRhythm (drumClips[(size_t) random.nextInt ((int) drumClips.size())], *rhythm);
    auto* rhythmNode = place (std::move (rhythm), "Rhythm", 100.0f, 450.0f);

    const bool kavrik = random.nextBool();
    const auto drumsName = getNumberedName (kavrik ? "Kavrik" : "Tullox");
    // Null when the plug-in could not be loaded. The rhythm then stays unconnected and the rest of
    // the project is still finished.
    if (auto* drums = project->loadInternalPluginAsNode (kavrik ? "kavrik" : "tullox"))
    {
        drums->name = drumsName;
        drums->posX = 550.0f;
        drums->posY = 450.0f;
        canvas->addNode (drums);
        connectNodeToPlugin (rhythmNode, drums);
        connectToMixer (drums);

        if (random.nextBool())
        {
            // The 3 is the number of entries in drumEffects and has to change along with that
            // table.
            const auto& choice = drumEffects[random.nextInt (3)];
            if (drums->track != nullptr)
                addEffect (drums, choice, 750.0f, 450.0f);
        }
    }

    if (mixerPanel != nullptr)
        mixerPanel->refresh();
    // Left untitled, so Save asks for a place and does not write over the file of the project that
    // was open before.
    currentProjectFile = juce::File();
    undoHistory.clear();
    pushUndoSnapshot();
    undoHistory.markSaved();
    updateMasterKeyUI();
    updateWindowTitle();
    if (performanceView != nullptr)
        performanceView->setProject (project);
    setStatus ("Randomized project loaded");
}
} // namespace zarpo
