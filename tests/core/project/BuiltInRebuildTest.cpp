/*
 * Checks that plug-in nodes return with the same settings, wiring and sound after undo, redo and
 * loading a project whose edit is damaged or names an absent plug-in. A table of built-in kinds
 * drives most tests: RebuildProject adds a node, gives it a non-default setting and restores saved
 * trees, while renderFromClearedStart turns a node into samples that can be compared before and
 * after. Restoring or loading replaces the nodes, so the tests keep ids and look the nodes up
 * again. Whole project trees are compared as normalised text.
 */
#include "composition/Pattern.h"
#include "composition/PluginNode.h"
#include "core/StashedPatch.h"
#include "core/UndoHistory.h"
#include "engine/AutomatableParameter.h"
#include "engine/DeviceManager.h"
#include "engine/plugins/ExternalPlugin.h"
#include "support/HeadlessProjectFixture.h"
#include "support/StandardErrorCapture.h"
#include "support/WaveFiles.h"

#include <gtest/gtest.h>

#include <cmath>

namespace zarpo
{
namespace
{
/** One built-in kind and the non-default setting it is given: a key of its patch (instruments),
    or its first parameter moved to a third of its range (effects, key empty). */
struct Kind
{
    const char* word;
    bool effect;
    const char* patchTag;
    // Empty for the effects and for kavrik. applySetting returns before it reads key or value for
    // those, so their 0.0 values have no effect.
    const char* key;
    double value;
};

// Each patchTag names the child of the node's saved state that holds its settings. The kavrik
// entry has no key because its setting is a sample file.
constexpr Kind instrumentKinds[] = {
    { "pravino", false, "PravinoPatch", "masterLevel", -9.0 },
    { "zelzel", false, "ZelzelPatch", "filterFreq", 1500.0 },
    { "melisk", false, "MeliskPatch", "masterLevel", 0.125 },
    { "tullox", false, "TulloxPatch", "masterLevel", 0.25 },
    { "kavrik", false, "CustomSamples", "", 0.0 },
};

constexpr Kind effectKinds[] = {
    { "reverb", true, "InternalEffectPatch", "", 0.0 },   { "delay", true, "InternalEffectPatch", "", 0.0 },
    { "eq", true, "InternalEffectPatch", "", 0.0 },       { "compressor", true, "InternalEffectPatch", "", 0.0 },
    { "chorus", true, "InternalEffectPatch", "", 0.0 },   { "phaser", true, "InternalEffectPatch", "", 0.0 },
    { "filter", true, "InternalEffectPatch", "", 0.0 },
};

std::vector<Kind> allKinds()
{
    std::vector<Kind> kinds (std::begin (instrumentKinds), std::end (instrumentKinds));
    kinds.insert (kinds.end(), std::begin (effectKinds), std::end (effectKinds));
    return kinds;
}

// Has to contain each patchTag used in the two tables; a tag left out would make
// countSettingsBlocks return fewer blocks than there are nodes.
const juce::StringArray settingsTags { "PravinoPatch", "ZelzelPatch", "MeliskPatch", "TulloxPatch", "InternalEffectPatch", "CustomSamples" };

/** The settings blocks of every node of a saved project tree. */
int countSettingsBlocks (const juce::ValueTree& projectTree)
{
    int count = 0;
    // A tree without a "Nodes" child yields an invalid tree here, which has no children, so the
    // count is 0.
    for (const auto& node : projectTree.getChildWithName ("Nodes"))
        for (const auto& child : node)
            count += settingsTags.contains (child.getType().toString()) ? 1 : 0;
    return count;
}

/** The tree as text with every node's properties sorted by name and numbers rounded to six
    significant digits, so two trees that hold the same values compare equal. What it ignores:
    the order of properties (a tree rebuilt from its saved form may set them in another order)
    and float noise below the sixth digit (values pass through the plug-ins' float parameters). */
juce::String canonical (const juce::ValueTree& tree, int depth = 0)
{
    juce::StringArray properties;
    for (int i = 0; i < tree.getNumProperties(); ++i)
    {
        const auto name = tree.getPropertyName (i);
        const auto& value = tree.getProperty (name);
        // A double is printed in fixed notation with six decimals, so 0.1234567 becomes 0.123457.
        // Other types keep their own text, and that includes numbers read back from XML, which
        // arrive as strings.
        const auto text = value.isDouble() ? juce::String (value.toString().getDoubleValue(), 6, false) : value.toString();
        properties.add (name.toString() + "=" + text);
    }
    properties.sort (false);
    auto text = juce::String::repeatedString (" ", depth) + tree.getType().toString() + " " + properties.joinIntoString (" ") + "\n";
    // Children are written in the order they stand in, one space deeper per level, so two trees
    // whose nodes are ordered differently do not compare equal.
    for (const auto& child : tree)
        text << canonical (child, depth + 1);
    return text;
}

/** A headless project whose device is driven by the test, so the playback graph is planned. */
struct RebuildProject
{
    // The home folder is declared first and so is destroyed last, after the project and engine
    // that may have files in it.
    testing::TempHome home;
    engine::Engine audioEngine { "ZarpoTest", nullptr, std::make_unique<testing::HeadlessBehaviour>() };
    std::unique_ptr<ZarpoProject> project;

    RebuildProject()
    {
        engine::registerBuiltInInstrumentsAndEffects (audioEngine.getPluginManager());
        registerZarpoPluginTypes (audioEngine.getPluginManager());
        // The device is set up before the project is created, with the same 44100.0 rate and
        // 256-sample block that renderFromClearedStart uses.
        audioEngine.getDeviceManager().getHostedAudioDeviceInterface().initialise ({ 44100.0, 256, 2, 2, {}, {} });
        project = std::make_unique<ZarpoProject> (audioEngine, testing::handDrivenClock());
    }
    ~RebuildProject() { project.reset(); }

    juce::Array<engine::AudioTrack*> tracksTaggedFor (const CompositionNode& node) { return testing::tracksTaggedFor (*project, node); }

    // Effects and instruments are loaded through different project calls. Callers check the
    // returned pointer before using it.
    PluginNode* add (const Kind& kind)
    {
        return kind.effect ? project->loadInternalEffectAsNode (kind.word) : project->loadInternalPluginAsNode (kind.word);
    }

    /** Gives the node its kind's non-default setting through the plug-in, as an editor would. */
    void applySetting (PluginNode& node, const Kind& kind)
    {
        // A failing ASSERT leaves only this method, which must return void for that to compile;
        // the calling test carries on afterwards.
        ASSERT_NE (node.plugin, nullptr);
        if (kind.effect)
        {
            // Chorus and phaser have no parameters a patch keeps: their defaults are their sound.
            auto parameters = node.plugin->getAutomatableParameters();
            if (parameters.isEmpty())
                return;
            const auto range = parameters[0]->getValueRange();
            // A third of the way up is start + length / 3: a range from -60 to 6 would give -60 +
            // 22 = -38.
            parameters[0]->setParameter (range.getStart() + range.getLength() / 3.0f, juce::dontSendNotification);
            return;
        }
        if (juce::String (kind.word) == "kavrik")
        {
            // The sample is a tenth of a second of mono sine: 4410 frames at 44100 Hz. It lies in
            // the temporary home, which lasts as long as the project, so a rebuilt node can still
            // find it.
            const auto wav = home.getFolder().getChildFile ("tone.wav");
            ASSERT_TRUE (testing::writeWaveFile (wav, 1, 44100.0, 4410, [] (int, int i) { return 0.5f * std::sin ((float) i * 0.06f); }));
            node.setCustomSample (0, wav);
            applyStashedPatchToLivePlugin (node);
            return;
        }
        // The patch starts from what the node saves now, and one key is changed, so the rest of
        // the settings stay as they were.
        auto patch = node.getState().getChildWithName (kind.patchTag);
        ASSERT_TRUE (patch.isValid());
        patch.setProperty (kind.key, kind.value, nullptr);
        // All four stashes are emptied first, so the one chosen below is the only patch waiting
        // when the stash is applied. The choice compares the word as text, and tullox is what
        // remains when the other three do not match.
        for (auto* stash : { &node.stashedPravinoPatch, &node.stashedZelzelPatch, &node.stashedMeliskPatch, &node.stashedTulloxPatch })
            *stash = {};
        (kind.word == juce::String ("pravino")  ? node.stashedPravinoPatch
         : kind.word == juce::String ("zelzel") ? node.stashedZelzelPatch
         : kind.word == juce::String ("melisk") ? node.stashedMeliskPatch
                                                : node.stashedTulloxPatch) = patch;
        applyStashedPatchToLivePlugin (node);
        // Reads the setting back from a newly taken state, which shows that the plug-in accepted
        // it. Without this check, a setting that did not arrive would make the later comparisons
        // run on defaults.
        EXPECT_NEAR ((double) node.getState().getChildWithName (kind.patchTag).getProperty (kind.key), kind.value, 1.0e-4);
    }

    /** What the main window does with an undo or redo snapshot. */
    void restore (const juce::ValueTree& tree)
    {
        // An invalid tree stops here, before the present nodes are dropped.
        ASSERT_TRUE (tree.isValid());
        project->stop();
        // The old nodes go before the saved ones are read in, and reconnecting comes last because
        // it needs the restored nodes. Node pointers obtained before this call must not be used
        // after it.
        project->resetNodes();
        project->setState (tree);
        project->reconnectNodesAfterLoad();
    }

    // Null when the id is unknown and also when it belongs to a node that is not a plug-in node.
    PluginNode* pluginNode (const juce::Uuid& id) { return dynamic_cast<PluginNode*> (project->findNodeById (id)); }

    /** The node's settings block as the project saves it (invalid when none is written). */
    juce::ValueTree savedSettings (const juce::Uuid& id, const char* tag)
    {
        // Works on a newly taken project state, so the result is what a save at this moment would
        // contain. Ids are compared in their text form.
        for (const auto& node : project->getState().getChildWithName ("Nodes"))
            if (node.getProperty ("id").toString() == id.toString())
                return node.getChildWithName (tag);
        return {};
    }
};

/** Twelve blocks of the plug-in from a cleared start: an instrument plays a chord of drum and
    melodic keys for eight blocks, an effect is fed a steady sine. Both channels, block after block. */
std::vector<float> renderFromClearedStart (PluginNode& node)
{
    constexpr int blockSize = 256;
    auto& plugin = *node.plugin;
    plugin.initialiseIfNeeded ({ 44100.0, blockSize, false });
    // Clears what earlier playing left behind, so that two renders of equal settings begin from
    // the same point and can be compared sample by sample.
    plugin.reset();
    const bool instrument = ! node.isEffect;
    std::vector<float> out;
    juce::AudioBuffer<float> buffer (2, blockSize);
    for (int b = 0; b < 12; ++b)
    {
        buffer.clear();
        juce::MidiBuffer midi;
        for (const int key : { 36, 38, 42, 60, 64, 67 })
        {
            // The keys go down at the start of block 0 and up at the start of block 8, which
            // leaves four blocks for the release.
            if (instrument && b == 0)
                midi.addEvent (juce::MidiMessage::noteOn (1, key, (juce::uint8) 100), 0);
            if (instrument && b == 8)
                midi.addEvent (juce::MidiMessage::noteOff (1, key), 0);
        }
        if (! instrument)
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < blockSize; ++i)
                    buffer.setSample (c, i, 0.5f * std::sin ((float) (b * blockSize + i) * 0.0627f));
        // The phase counts on from block to block, so the sine has no jump at block edges. A step
        // of 0.0627 per sample at 44100 Hz is about 440 Hz.
        engine::PluginRenderContext context;
        context.destBuffer = &buffer;
        context.bufferNumSamples = blockSize;
        context.bufferForMidiMessages = &midi;
        // Time follows the block number: block 8 begins at 2048 / 44100, about 0.046 s.
        context.editTime = b * blockSize / 44100.0;
        context.isPlaying = true;
        plugin.applyToBuffer (context);
        // Appends 256 samples of the left channel, then 256 of the right, for each block: 12 * 2 *
        // 256 = 6144 values in all.
        for (int c = 0; c < 2; ++c)
            out.insert (out.end(), buffer.getReadPointer (c), buffer.getReadPointer (c) + blockSize);
    }
    return out;
}

double largestDifference (const std::vector<float>& a, const std::vector<float>& b)
{
    // Renders of unequal length get a difference far above the tolerance used by the tests,
    // instead of being compared over their common part.
    if (a.size() != b.size())
        return 1.0e9;
    double largest = 0.0;
    for (size_t i = 0; i < a.size(); ++i)
        largest = std::max (largest, (double) std::abs (a[i] - b[i]));
    return largest;
}

double rms (const std::vector<float>& samples)
{
    double sum = 0.0;
    for (const auto s : samples)
        sum += (double) s * s;
    // An empty render counts as silence, which also avoids dividing by zero. For 0.3 and -0.4 the
    // result is sqrt (0.25 / 2), about 0.354.
    return samples.empty() ? 0.0 : std::sqrt (sum / (double) samples.size());
}

/** The node is bound as a fresh load binds it: its plug-in on one track of its own, tagged with its
    id, an effect's track muted until a connection unmutes it. */
void expectWiredAsFresh (RebuildProject& p, PluginNode& node)
{
    // These assertions end only this helper, so the tests assert on the plug-in again themselves
    // before they render from it.
    ASSERT_NE (node.plugin, nullptr);
    ASSERT_NE (node.track, nullptr);
    EXPECT_EQ (node.plugin->getOwnerTrack(), node.track.get());
    EXPECT_EQ (node.track->pluginList.indexOf (node.plugin.get()) >= 0, true);
    // A second tagged track would mean that an old one was left behind when the node was bound
    // anew.
    EXPECT_EQ (p.tracksTaggedFor (node).size(), 1);
    EXPECT_EQ (node.track->isMuted(), node.isEffect);
    EXPECT_FALSE (node.isPluginMissing());
}
} // namespace

// The history holds three snapshots per kind: empty project, node added, node deleted. The first
// undo therefore gives the tree with the node, the second the empty one, and the redo the tree
// with the node again. Settings and sound are taken before the delete and serve as the reference
// for both returns.
TEST (BuiltInRebuild, EveryBuiltInComesBackFromUndoOfItsDeleteAndFromRedoOfItsAdd)
{
    for (const auto& kind : allKinds())
    {
        SCOPED_TRACE (kind.word);
        RebuildProject p;
        UndoHistory history;
        history.pushSnapshot (p.project->getState());

        auto* node = p.add (kind);
        ASSERT_NE (node, nullptr);
        p.applySetting (*node, kind);
        const auto id = node->id;
        const auto settings = p.savedSettings (id, kind.patchTag);
        ASSERT_TRUE (settings.isValid());
        const auto sound = renderFromClearedStart (*node);
        EXPECT_GT (rms (sound), 1.0e-4) << "the compared blocks must hold sound";
        history.pushSnapshot (p.project->getState());

        // Delete, then undo the delete.
        p.project->removeNode (node);
        history.pushSnapshot (p.project->getState());
        // Capturing starts just before the restore, so the text examined below comes from bringing
        // the node back.
        testing::StandardErrorCapture errors;
        p.restore (history.undo());
        EXPECT_FALSE (errors.text().contains ("Could not find plugin for identifier"));
        auto* back = p.pluginNode (id);
        ASSERT_NE (back, nullptr);
        expectWiredAsFresh (p, *back);
        ASSERT_NE (back->plugin, nullptr);
        // The list must hold exactly this node, which shows that its plug-in was rebuilt during
        // the restore.
        EXPECT_EQ (p.project->getRebuiltPluginNodeNames(), juce::StringArray (back->name));
        EXPECT_LT (largestDifference (renderFromClearedStart (*back), sound), 1.0e-4);
        EXPECT_TRUE (p.savedSettings (id, kind.patchTag).isEquivalentTo (settings));

        // Undo the add, then redo it.
        p.restore (history.undo());
        ASSERT_EQ (p.project->findNodeById (id), nullptr);
        // The node being gone is not enough: a track still carrying its id would be an orphan in
        // the edit.
        for (auto* track : p.project->getEdit()->getAudioTracks())
            EXPECT_NE (track->getNodeId(), id.toString()) << "the undone node's track stays behind";
        p.restore (history.redo());
        auto* redone = p.pluginNode (id);
        ASSERT_NE (redone, nullptr);
        expectWiredAsFresh (p, *redone);
        ASSERT_NE (redone->plugin, nullptr);
        EXPECT_LT (largestDifference (renderFromClearedStart (*redone), sound), 1.0e-4);
        EXPECT_TRUE (p.savedSettings (id, kind.patchTag).isEquivalentTo (settings));
    }
}

TEST (BuiltInRebuild, ANodeWithoutItsPluginSavesTheSettingsItWasRestoredWith)
{
    // No edit to rebuild into: the node keeps what it was restored with and writes it back.
    for (const auto& kind : allKinds())
    {
        SCOPED_TRACE (kind.word);
        RebuildProject p;
        auto* node = p.add (kind);
        ASSERT_NE (node, nullptr);
        p.applySetting (*node, kind);
        const auto saved = node->getState();

        // This node stands outside any project, so setState has nothing to bind it to and its
        // plug-in stays null. The settings it then writes can only come from what it was restored
        // with.
        PluginNode restored;
        restored.setState (saved);
        EXPECT_EQ (restored.plugin, nullptr);
        EXPECT_TRUE (restored.getState().getChildWithName (kind.patchTag).isEquivalentTo (saved.getChildWithName (kind.patchTag)));
    }
}

TEST (BuiltInRebuild, AFileWithoutAUsableEditLoadsSoundingAndResavesEveryPatch)
{
    struct Case { const char* name; bool emptyEdit; };
    for (const auto& c : { Case { "the edit removed", false }, Case { "an edit without tracks", true } })
    {
        SCOPED_TRACE (c.name);
        // Here all twelve kinds share one project, so the rebuild has to keep their tracks and
        // settings apart.
        RebuildProject p;
        std::vector<std::pair<juce::Uuid, std::vector<float>>> sounds;
        for (const auto& kind : allKinds())
        {
            auto* node = p.add (kind);
            ASSERT_NE (node, nullptr);
            p.applySetting (*node, kind);
            // Kept by id, because the nodes themselves are dropped by the clear and replaced by
            // the load.
            sounds.push_back ({ node->id, renderFromClearedStart (*node) });
        }
        const auto file = p.home.getFolder().getChildFile ("damaged.zpi");
        ASSERT_TRUE (p.project->saveToFile (file));

        auto root = juce::ValueTree::fromXml (file.loadFileAsString());
        const auto blocksBefore = countSettingsBlocks (root);
        // One settings block per node is expected, chorus and phaser included. This confirms that
        // the saved file is complete before it is damaged.
        ASSERT_EQ (blocksBefore, (int) sounds.size());
        // Runs backwards so that removing a child does not shift the ones still to be looked at.
        for (int i = root.getNumChildren(); --i >= 0;)
            if (root.getChild (i).hasProperty ("zarpoEditMarker"))
            {
                if (c.emptyEdit)
                    root.getChild (i).removeAllChildren (nullptr);
                else
                    root.removeChild (i, nullptr);
            }
        ASSERT_TRUE (file.replaceWithText (root.toXmlString()));

        // The live nodes are dropped first, so what is found after the load was made from the
        // file.
        p.project->clear();
        ASSERT_TRUE (p.project->loadFromFile (file));
        // An edit that is present but has no tracks does not count as absent, so only the first
        // case reports true.
        EXPECT_EQ (p.project->lastLoadHadNoEdit(), ! c.emptyEdit);
        p.project->reconnectNodesAfterLoad();
        // Asked after reconnecting. In both cases all the nodes must have been rebuilt, since
        // neither file offers a track to find a plug-in on.
        EXPECT_EQ (p.project->getRebuiltPluginNodeNames().size(), (int) sounds.size());

        for (const auto& [id, sound] : sounds)
        {
            auto* node = p.pluginNode (id);
            ASSERT_NE (node, nullptr);
            SCOPED_TRACE (node->internalType);
            expectWiredAsFresh (p, *node);
            ASSERT_NE (node->plugin, nullptr);
            EXPECT_LT (largestDifference (renderFromClearedStart (*node), sound), 1.0e-4);
        }

        const auto resaved = p.home.getFolder().getChildFile ("resaved.zpi");
        ASSERT_TRUE (p.project->saveToFile (resaved));
        // A second save must write as many settings blocks as the first; a patch lost in the
        // rebuild would lower the count.
        EXPECT_EQ (countSettingsBlocks (juce::ValueTree::fromXml (resaved.loadFileAsString())), blocksBefore);
    }
}

TEST (BuiltInRebuild, AHostedPluginThatIsNotInstalledKeepsItsStateAndIsMarkedMissing)
{
    RebuildProject p;
    juce::PluginDescription description;
    description.name = "Gone Synth";
    description.pluginFormatName = "LV2";
    description.fileOrIdentifier = "urn:zarpo:test:not-installed";
    description.uniqueId = 4321;
    description.isInstrument = true;
    auto& edit = *p.project->getEdit();
    // Asking for one track more than there are puts a new one at the end, so getLast returns a
    // track that no node uses yet.
    const auto count = edit.getNumAudioTracks();
    edit.ensureNumberOfAudioTracks (count + 1);
    auto* track = edit.getAudioTracks().getLast();
    track->setName ("Gone Synth");
    // The description names a plug-in that is not installed, yet a plug-in object must still be
    // created, since it is what carries the saved state.
    auto hosted = edit.getPluginCache().createNewPlugin (engine::ExternalPlugin::xmlTypeName, description);
    ASSERT_NE (hosted, nullptr);
    // The state a host would have left: kept as text while no instance can take it.
    hosted->state.setProperty ("state", "c2F2ZWQgYnl0ZXM=", nullptr);
    track->pluginList.insertPlugin (hosted, 0);
    auto node = std::make_unique<PluginNode>();
    node->setPlugin (hosted);
    // The node is bound by hand here: plug-in and track are set before the project takes
    // ownership, and the track is tagged afterwards with the id of the added node. The id is
    // copied because the clear below drops the node.
    node->track = track;
    auto* raw = static_cast<PluginNode*> (p.project->addNode (std::move (node)));
    track->setNodeId (raw->id.toString());
    const auto id = raw->id;

    const auto first = p.home.getFolder().getChildFile ("first.zpi");
    ASSERT_TRUE (p.project->saveToFile (first));
    p.project->clear();
    ASSERT_TRUE (p.project->loadFromFile (first));
    p.project->reconnectNodesAfterLoad();

    auto* loaded = p.pluginNode (id);
    ASSERT_NE (loaded, nullptr);
    EXPECT_TRUE (loaded->isPluginMissing());
    EXPECT_EQ (loaded->getMissingPluginName(), "Gone Synth");
    // A hosted plug-in that cannot be found is reported as missing and must not appear among the
    // rebuilt nodes.
    EXPECT_TRUE (p.project->getRebuiltPluginNodeNames().isEmpty());

    const auto second = p.home.getFolder().getChildFile ("second.zpi");
    ASSERT_TRUE (p.project->saveToFile (second));
    // Finds the edit by its marker property and joins the XML of the external plug-in entries
    // anywhere below it. A file without a marked child gives an empty string.
    auto hostedStateOf = [] (const juce::ValueTree& root)
    {
        for (const auto& child : root)
            if (child.hasProperty ("zarpoEditMarker"))
            {
                juce::String found;
                // A std::function is used because the walk has to call itself by name.
                std::function<void (const juce::ValueTree&)> visit = [&] (const juce::ValueTree& t)
                {
                    if (t.getProperty ("type").toString() == engine::ExternalPlugin::xmlTypeName)
                        found << t.toXmlString();
                    for (const auto& c : t)
                        visit (c);
                };
                visit (child);
                return found;
            }
        return juce::String();
    };
    const auto before = juce::ValueTree::fromXml (first.loadFileAsString());
    const auto after = juce::ValueTree::fromXml (second.loadFileAsString());
    // The nodes are compared in normalised form, so the order of properties does not matter, while
    // the hosted state below must match as exact text.
    EXPECT_EQ (canonical (after.getChildWithName ("Nodes")), canonical (before.getChildWithName ("Nodes")));
    const auto hostedBefore = hostedStateOf (before);
    // Checked before the comparison, because two empty strings would also be equal.
    EXPECT_TRUE (hostedBefore.contains ("c2F2ZWQgYnl0ZXM="));
    EXPECT_EQ (hostedStateOf (after), hostedBefore);

    // A hosted node whose plug-in is not in the edit at all is missing too; a node naming no plug-in is not.
    PluginNode unbound;
    unbound.name = "Elsewhere";
    unbound.pluginIdentifier = "LV2-Elsewhere-1";
    EXPECT_TRUE (unbound.isPluginMissing());
    EXPECT_EQ (unbound.getMissingPluginName(), "Elsewhere");
    EXPECT_FALSE (PluginNode().isPluginMissing());
}

TEST (BuiltInRebuild, UndoingAndRedoingTwoHundredRandomEditsGivesBackEveryEndTree)
{
    RebuildProject p;
    UndoHistory history (1000);
    // The fixed seed makes the run repeat the same sequence of edits, so a failure can be
    // reproduced and the count of removed nodes below is stable.
    juce::Random random (20261227);
    // The list is taken anew for each edit, since its bare pointers are only good until a node is
    // removed.
    auto nodesNow = [&p]
    {
        std::vector<CompositionNode*> nodes;
        for (auto& n : p.project->getNodes())
            nodes.push_back (n.get());
        return nodes;
    };

    history.pushSnapshot (p.project->getState());
    const auto start = canonical (p.project->getState());
    int builtInsRemoved = 0;
    for (int edit = 0; edit < 200; ++edit)
    {
        const auto nodes = nodesNow();
        // Two calls may return the same node, so a connection can be tried from a node to itself.
        const auto pick = [&]() -> CompositionNode* { return nodes.empty() ? nullptr : nodes[(size_t) random.nextInt ((int) nodes.size())]; };
        // Below three nodes only the three adding cases are drawn; from three on the draw runs
        // from 0 to 5, with 5 falling to the default case. Removing and connecting therefore have
        // nodes to work on.
        switch (nodes.size() < 3 ? random.nextInt (3) : random.nextInt (6))
        {
            // The 5 here and the 7 below are the sizes of the two tables and have to change with
            // them, or some kinds would not be drawn.
            case 0: p.add (instrumentKinds[random.nextInt (5)]); break;
            case 1: p.add (effectKinds[random.nextInt (7)]); break;
            case 2:
            {
                // A tree holding nothing but its type is enough for createFromState to make a
                // pattern node.
                juce::ValueTree tree ("Node");
                tree.setProperty ("type", (int) CompositionNode::Type::Pattern, nullptr);
                p.project->addNode (CompositionNode::createFromState (tree));
                break;
            }
            case 3: p.project->connectNodes (pick(), pick()); break;
            case 4:
                if (auto* gone = pick())
                {
                    // The type is looked at before the removal, as the pointer must not be used
                    // afterwards.
                    builtInsRemoved += dynamic_cast<PluginNode*> (gone) != nullptr ? 1 : 0;
                    p.project->removeNode (gone);
                }
                break;
            default:
                if (auto* node = dynamic_cast<PluginNode*> (pick()); node != nullptr && node->plugin != nullptr)
                {
                    // An effect with parameters gets one of them moved to a random place in its
                    // range. Instruments, and effects without parameters, get a gain between -24
                    // and 0 dB instead.
                    if (auto parameters = node->plugin->getAutomatableParameters(); node->isEffect && ! parameters.isEmpty())
                    {
                        auto* parameter = parameters[random.nextInt (parameters.size())];
                        const auto range = parameter->getValueRange();
                        parameter->setParameter (range.getStart() + range.getLength() * random.nextFloat(), juce::dontSendNotification);
                    }
                    else
                    {
                        node->setGainDb (-24.0f * random.nextFloat());
                    }
                }
                break;
        }
        history.pushSnapshot (p.project->getState());
    }
    // Makes sure that enough plug-in nodes were deleted for the way back to rebuild some of them.
    ASSERT_GT (builtInsRemoved, 5);
    const auto end = canonical (p.project->getState());
    // If the trees were equal, the two comparisons below would prove nothing.
    ASSERT_NE (end, start);

    testing::StandardErrorCapture errors;
    int undone = 0;
    while (history.canUndo())
    {
        p.restore (history.undo());
        ++undone;
    }
    // The bound leaves room for draws that change nothing, such as the default case picking a
    // pattern node.
    EXPECT_GT (undone, 100);
    EXPECT_EQ (canonical (p.project->getState()), start);
    while (history.canRedo())
        p.restore (history.redo());
    EXPECT_EQ (canonical (p.project->getState()), end);
    EXPECT_FALSE (errors.text().contains ("Could not find plugin for identifier"));
    // Equal trees do not show that the plug-ins are alive, so the nodes left after the last redo
    // are checked for a bound plug-in.
    for (auto& n : p.project->getNodes())
        if (auto* node = dynamic_cast<PluginNode*> (n.get()))
        {
            EXPECT_NE (node->plugin, nullptr) << node->name;
        }
}
} // namespace zarpo
