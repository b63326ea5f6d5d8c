/*
 * Checks the node menu's \"Replace with...\" entry: which kinds it offers, and what a node hands
 * on to the one that takes its place. Helpers put nodes into both the project and the canvas, open
 * the captured menu and pick an id, after which the tests compare the edges as text, the cables,
 * the undo snapshots and the status line. The plug-in list is filled with made-up entries, because
 * hosted menu ids depend on positions in it. Failed replacements, the docked editor's space and
 * the mixer channels have tests of their own.
 */
#include "ui/MainComponent.h"

#include "composition/Generator.h"
#include "composition/GroupNode.h"
#include "composition/MixerNode.h"
#include "composition/Pattern.h"
#include "composition/PluginNode.h"
#include "composition/Waveform.h"
#include "composition/transformers/MarkovChain.h"
#include "composition/transformers/RandomTranspose.h"
#include "core/ZarpoProject.h"
#include "engine/AudioTrack.h"
#include "engine/Edit.h"
#include "engine/Engine.h"
#include "engine/PluginManager.h"
#include "support/TempHome.h"
#include "ui/canvas/NodeCanvas.h"
#include "ui/support/MenuCapture.h"
#include "ui/support/ScopedLookAndFeel.h"
#include "ui/support/UiSnapshot.h"

#include <gtest/gtest.h>

namespace zarpo
{
namespace
{
using testing::CapturedItem;
using Entries = std::vector<std::pair<juce::String, int>>;

/** A window with its Mixer and a synthetic known plug-in list: a MIDI effect ahead of an
    instrument, an effect with no maker. */
class ReplaceTest : public ::testing::Test
{
protected:
    testing::TempHome home;
    testing::ScopedLookAndFeel lookAndFeel;
    MainComponent main;
    // Bound once for the whole test and still used after newProject(), so it relies on the window
    // keeping the same project object. The mixer pointer, by contrast, is looked up again after a
    // new project.
    ZarpoProject& project = *main.getProject();
    testing::MenuCapture menus;
    MixerNode* mixer = nullptr;

    void SetUp() override
    {
        mixer = dynamic_cast<MixerNode*> (main.getMixerNode());
        ASSERT_NE (mixer, nullptr);
        auto& known = main.getTracktionEngine().getPluginManager().knownPluginList;
        // Cleared first so that a second call gives the same list; the test of failed replacements
        // calls SetUp() again to refill what it emptied.
        known.clear();
        // Each new type goes first: listed last to first.
        know (known, "Room Verb", "LV2", "", false, 2);
        know (known, "Hosted Synth", "VST3", "Acme", true, 2);
        know (known, "Arp Tool", "VST3", "Acme", false, 0);
        ASSERT_EQ (known.getTypes().getFirst().name, "Arp Tool");
    }

    static void know (juce::KnownPluginList& known, const juce::String& name, const juce::String& format, const juce::String& maker,
                      bool instrument, int channels)
    {
        juce::PluginDescription d;
        d.name = d.descriptiveName = name;
        d.pluginFormatName = format;
        d.manufacturerName = maker;
        d.isInstrument = instrument;
        d.numInputChannels = d.numOutputChannels = channels;
        d.fileOrIdentifier = "/nowhere/" + name;
        // Counts up from the present size, so the three entries get 1, 2 and 3 and are not taken
        // for one another.
        d.uniqueId = d.deprecatedUid = known.getNumTypes() + 1;
        known.addType (d);
    }

    template <typename Node>
    Node* add (const juce::String& name, float x = 0.0f, float y = 0.0f)
    {
        auto node = std::make_unique<Node>();
        node->name = name;
        node->posX = x;
        node->posY = y;
        // The raw pointer stays good after the move, since moving the unique_ptr hands over
        // ownership and leaves the node where it is.
        auto* raw = node.get();
        main.getCanvas()->addNode (raw);
        project.addNode (std::move (node));
        return raw;
    }
    // For nodes the project has already made and holds: they need only a name, a place and a
    // canvas component, whereas add() also hands its node to the project.
    PluginNode* loaded (PluginNode* node, const juce::String& name, float x = 0.0f, float y = 0.0f)
    {
        EXPECT_NE (node, nullptr);
        node->name = name;
        node->posX = x;
        node->posY = y;
        main.getCanvas()->addNode (node);
        return node;
    }
    PluginNode* instrument (const char* word, const juce::String& name, float x = 0.0f, float y = 0.0f)
    {
        return loaded (project.loadInternalPluginAsNode (word), name, x, y);
    }
    PluginNode* effect (const char* word, const juce::String& name) { return loaded (project.loadInternalEffectAsNode (word), name); }

    void link (CompositionNode* from, CompositionNode* to, int port = 0)
    {
        // Connecting in the project does not go through the window, so the window is told
        // afterwards. A failed assertion leaves this helper only; the test itself carries on.
        ASSERT_TRUE (project.connectNodes (from, to, 0, port));
        main.connectionCreated (from, to);
    }

    /** The node menu's "Replace with..." items; empty when the menu has none. */
    std::vector<CapturedItem> replaceMenu (CompositionNode* node)
    {
        // Opens the menu, copies the submenu and closes it without a choice, so the node stays as
        // it is.
        main.nodeContextMenuRequested (node);
        std::vector<CapturedItem> items;
        for (const auto& item : menus.last().items)
            if (item.text == "Replace with...")
                items = item.subMenu;
        menus.dismiss();
        return items;
    }
    /** Picks the id from the node's menu, as the user would. */
    void replace (CompositionNode* node, int id)
    {
        main.nodeContextMenuRequested (node);
        menus.choose (id);
    }

    // Walks the menu depth first and leaves out separators and the headings themselves, keeping
    // menu order: Hosted Synth under Acme under VST3 becomes \"VST3/Acme/Hosted Synth\" with id
    // 6001.
    static Entries flat (const std::vector<CapturedItem>& items, const juce::String& prefix = {})
    {
        Entries out;
        for (const auto& item : items)
        {
            if (item.separator)
                continue;
            if (! item.subMenu.empty())
            {
                const auto inner = flat (item.subMenu, prefix + item.text + "/");
                out.insert (out.end(), inner.begin(), inner.end());
            }
            else
                out.emplace_back (prefix + item.text, item.id);
        }
        return out;
    }

    CompositionNode* named (const juce::String& name)
    {
        for (const auto& node : project.getNodes())
            if (node->name == name)
                return node.get();
        return nullptr;
    }
    /** Every edge as "source>target:sourcePort/targetPort", sorted. */
    juce::String edges()
    {
        // Reads outputs only, so an edge is listed once, from its source; one whose target is not
        // in the project is skipped. Sorting makes the text independent of the order in which
        // nodes were made.
        juce::StringArray list;
        for (const auto& node : project.getNodes())
            for (const auto& c : node->getOutputs())
                if (auto* target = project.findNodeById (c.targetId))
                    list.add (node->name + ">" + target->name + ":" + juce::String (c.sourcePort) + "/" + juce::String (c.targetPort));
        list.sort (false);
        return list.joinIntoString (" ");
    }
    int cables() { return (int) main.getCanvas()->getCables().size(); }
    int snapshots() { return main.getUndoHistory().getNumSnapshots(); }
};
} // namespace

TEST_F (ReplaceTest, TheSubmenuOffersTheKindsThatMayTakeTheNodesPlace)
{
    auto* pattern = add<Pattern> ("Pattern 1");
    auto* waveform = add<Waveform> ("Waveform 1");
    auto* markov = add<MarkovChain> ("Markov Chain 3");
    auto* randomTranspose = add<RandomTranspose> ("Random Transpose 1");
    auto* group = add<GroupNode> ("Group 1");
    auto* melisk = instrument ("melisk", "Melisk 1");
    auto* pravino = instrument ("pravino", "Pravino 1");
    auto* reverb = effect ("reverb", "Reverb 1");
    auto* arp = instrument ("zelzel", "Arp 1");
    // Marked by hand: the menu has to go by this flag, not by how the node was loaded, and offer
    // MIDI effects instead of instruments.
    arp->isMidiEffect = true;

    const Entries chanceAll = { { "Chance/Humanize", 5011 }, { "Chance/Markov Chain", 5013 }, { "Chance/Probability Gate", 5010 },
                                { "Chance/Random Transpose", 5012 }, { "Chance/Style Learner", 5014 } };
    const Entries rest = { { "Filter/Scale/Note Filter", 5040 }, { "Filter/Scale/Velocity Scaler", 5041 },
                           { "Pitch/Chord Generator", 5022 },   { "Pitch/Scale Quantizer", 5021 },
                           { "Pitch/Transpose", 5020 },         { "Rhythm/Arpeggiator", 5030 },
                           { "Rhythm/Euclidean Rhythm", 5031 } };
    // A node is not offered its own kind. It is known by type and not by name, so \"Markov Chain
    // 3\" loses just 5013.
    const auto without = [&] (int id)
    {
        Entries out;
        for (const auto& e : chanceAll)
            if (e.second != id)
                out.push_back (e);
        out.insert (out.end(), rest.begin(), rest.end());
        return out;
    };
    // Hosted ids count the instrument list (MIDI effects first here) and the effect list.
    const Entries hostedInstruments = { { "VST3/Acme/Hosted Synth", 6001 } };
    // An id is a base plus the position in its list. Arp Tool, being no instrument, stands in both
    // lists: first among the instruments as 6000, which moves Hosted Synth to 6001, and first
    // among the effects as 7000, with Room Verb at 7001. An entry without a maker goes under
    // Unknown.
    const Entries hostedEffects = { { "LV2/Unknown/Room Verb", 7001 }, { "VST3/Acme/Arp Tool", 7000 } };
    const auto plus = [] (Entries a, const Entries& b)
    {
        a.insert (a.end(), b.begin(), b.end());
        return a;
    };

    struct Case
    {
        const char* name;
        CompositionNode* node;
        Entries expected;
    };
    // The instrument rows differ: the vocal synth is missing from its own menu, while the
    // four-oscillator synth is still offered itself. Group and Mixer have no submenu, which reads
    // as an empty list.
    const Case cases[] = {
        { "Pattern", pattern, { { "Generator", 5002 }, { "Rhythm", 5003 }, { "Sequencer", 5006 }, { "LiveCode", 5056 } } },
        { "Waveform", waveform, { { "Slicer", 5005 }, { "Granular", 5057 } } },
        { "Markov Chain 3", markov, without (5013) },
        { "Random Transpose 1", randomTranspose, without (5012) },
        { "vocal synth", melisk,
          plus ({ { "Internal/Pravino (4-Osc Synth)", 5900 }, { "Internal/Tullox (Drum Synth)", 5904 },
                  { "Internal/Kavrik (Drum Sampler)", 5901 }, { "Internal/Zelzel (Wavetable Synth)", 5902 } },
                hostedInstruments) },
        { "four-oscillator synth", pravino,
          plus ({ { "Internal/Melisk (Vocal Synth)", 5903 }, { "Internal/Pravino (4-Osc Synth)", 5900 },
                  { "Internal/Tullox (Drum Synth)", 5904 }, { "Internal/Kavrik (Drum Sampler)", 5901 },
                  { "Internal/Zelzel (Wavetable Synth)", 5902 } },
                hostedInstruments) },
        { "reverb", reverb,
          plus ({ { "Internal/Chorus", 5910 }, { "Internal/Compressor", 5911 }, { "Internal/Delay", 5912 },
                  { "Internal/EQ (4-Band)", 5913 }, { "Internal/Multimode Filter", 5914 }, { "Internal/Phaser", 5915 } },
                hostedEffects) },
        { "MIDI effect", arp, { { "VST3/Acme/Arp Tool", 6000 } } },
        { "Group", group, {} },
        { "Mixer", mixer, {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (flat (replaceMenu (c.node)), c.expected);
    }
}

TEST_F (ReplaceTest, HostedIdsBeyondTheirRoomComeFromRangesOfTheirOwn)
{
    // Instruments have 1000 ids from 6000; index 1000 would give 7000, the first effect, so from
    // there the base is 100000 and the id 101000. Effects run from 7000 to 13999 and go on from a
    // base of 200000, so index 7000 becomes 207000.
    const std::pair<int, int> instruments[] = { { 0, 6000 }, { 999, 6999 }, { 1000, 101000 }, { 1500, 101500 } };
    for (const auto& [index, id] : instruments)
        EXPECT_EQ (MainComponent::replaceIdForInstrument (index), id) << index;
    const std::pair<int, int> effects[] = { { 0, 7000 }, { 6999, 13999 }, { 7000, 207000 } };
    for (const auto& [index, id] : effects)
        EXPECT_EQ (MainComponent::replaceIdForEffect (index), id) << index;
}

TEST_F (ReplaceTest, APatternBecomesAGeneratorInItsPlaceGroupAndMidiConnections)
{
    auto* group = add<GroupNode> ("Group 1");
    add<Pattern> ("Pattern 1");
    auto* pattern = add<Pattern> ("Pattern 2", 320.0f, 180.0f);
    // Membership is kept on both sides, as an id on the node and as an entry in the group, so the
    // test sets both and later checks both for the new node.
    pattern->groupId = group->id.toString();
    group->addChild (pattern->id.toString());
    auto* synth = instrument ("zelzel", "Synth");
    link (pattern, synth);
    link (synth, mixer);
    // An open editor and an armed recording both refer to the node about to go, so the replacement
    // must close the one and disarm the other.
    main.openEditorForNode (pattern);
    ASSERT_NE (main.getCurrentEditor(), nullptr);
    main.armRecord (pattern);
    ASSERT_TRUE (main.isRecordArmed());

    replace (pattern, 5002);

    auto* generator = dynamic_cast<Generator*> (named ("Generator 1"));
    ASSERT_NE (generator, nullptr);
    EXPECT_EQ (named ("Pattern 2"), nullptr);
    EXPECT_EQ (generator->posX, 320.0f);
    EXPECT_EQ (generator->posY, 180.0f);
    EXPECT_EQ (generator->groupId, group->id.toString());
    EXPECT_TRUE (group->hasChild (generator->id.toString()));
    EXPECT_EQ (edges(), "Generator 1>Synth:0/0 Synth>Mixer:0/0");
    EXPECT_EQ (main.getCurrentEditor(), nullptr);
    EXPECT_FALSE (main.isRecordArmed());
    EXPECT_EQ (main.getStatusText(), "Replaced with: Generator 1");
    // One undo step brings the Pattern back.
    main.performUndo();
    EXPECT_NE (named ("Pattern 2"), nullptr);
    EXPECT_EQ (named ("Generator 1"), nullptr);
}

TEST_F (ReplaceTest, MixerEdgesAreRemadeOnlyForAnInstrumentAndLeaveNoTrackBehind)
{
    struct Case
    {
        const char* name;
        bool oldIsEffect;
        int id;
        const char* newName;
        const char* expectedEdges;
        int expectedCables;
    };
    // A, B and C take mixer channels 0, 1 and 2, and B is the one replaced. A new instrument gets
    // channel 1 back, while a new effect leaves it empty and C stays on 2 rather than moving up.
    // The four cables of the first row are its four edges.
    const Case cases[] = {
        { "instrument by instrument", false, 5900, "Pravino 1",
          "A>Mixer:0/0 C>Mixer:0/2 P>Pravino 1:0/0 Pravino 1>Mixer:0/1", 4 },
        // The Pattern's notes do not fit an effect's audio input; the effect keeps no Mixer edge.
        { "instrument by effect", false, 5916, "Reverb 1", "A>Mixer:0/0 C>Mixer:0/2", 2 },
        { "effect by effect", true, 5912, "Delay 1", "A>Mixer:0/0 C>Mixer:0/2", 2 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Marked as saved so that newProject() meets no unsaved work from the row before. The new
        // project has its own Mixer node, so the pointer is fetched again.
        main.getUndoHistory().markSaved();
        main.newProject();
        mixer = dynamic_cast<MixerNode*> (main.getMixerNode());
        auto* a = instrument ("zelzel", "A");
        auto* b = c.oldIsEffect ? effect ("chorus", "B") : instrument ("zelzel", "B");
        auto* cc = instrument ("zelzel", "C");
        for (auto* node : { a, b, cc })
            main.connectToMixer (node);
        if (! c.oldIsEffect)
            link (add<Pattern> ("P"), b);
        // A mark on B's channel, to see whether the old node's settings pass to its successor.
        mixer->setChannelVolume (1, -12.0f);
        const auto tracksBefore = project.getEdit()->getAudioTracks().size();
        const int before = snapshots();

        replace (b, c.id);

        EXPECT_EQ (edges(), c.expectedEdges);
        // Holds when channel 1 has no state left and also when it has one with another volume, as
        // after a new instrument took the channel.
        EXPECT_FALSE (mixer->hasChannelState (1) && mixer->getChannelState (1).volumeDb == -12.0f);
        // The old node's track went with it; the new node brought at most its own.
        EXPECT_EQ (project.getEdit()->getAudioTracks().size(), tracksBefore);
        // However many edges are cut and remade, the whole replacement is one undo step.
        EXPECT_EQ (snapshots(), before + 1);
        EXPECT_EQ (main.getStatusText(), juce::String ("Replaced with: ") + c.newName);
        EXPECT_EQ (cables(), c.expectedCables);
    }
}

TEST_F (ReplaceTest, AHostedInstrumentBehindAMidiEffectIsLoadedAsAnInstrument)
{
    auto* pattern = add<Pattern> ("P");
    auto* synth = instrument ("zelzel", "Synth");
    link (pattern, synth);
    main.connectToMixer (synth);

    // The id 6001 is position 1 in the instrument list, behind the MIDI effect at 0. Ending up
    // with the wrong entry, or treating this one as a MIDI effect, would show in the name or in
    // the flag.
    replace (synth, 6001);

    auto* hosted = dynamic_cast<PluginNode*> (named ("Hosted Synth 1"));
    ASSERT_NE (hosted, nullptr);
    EXPECT_FALSE (hosted->isMidiEffect);
    EXPECT_EQ (edges(), "Hosted Synth 1>Mixer:0/0 P>Hosted Synth 1:0/0");
}

TEST_F (ReplaceTest, AReplacementThatCannotBeMadeKeepsTheOldNodeAndSaysWhy)
{
    auto* pattern = add<Pattern> ("P");
    auto* synth = instrument ("zelzel", "Synth");
    auto* reverb = effect ("reverb", "Reverb 1");
    link (pattern, synth);
    main.connectToMixer (synth);
    const auto edgesBefore = edges();
    const int cablesBefore = cables();
    // Taken once for all rows, since no failed attempt may change the edges, the cables or the
    // history.
    const int before = snapshots();

    struct Case
    {
        const char* name;
        CompositionNode* node;
        int id;
        const char* status;   // null: nothing is said
    };
    const Case cases[] = {
        { "hosted instrument gone from the list", synth, 6001, "Failed to load plugin" },
        { "hosted MIDI effect gone from the list", synth, 6000, "Failed to load MIDI effect" },
        { "hosted effect gone from the list", reverb, 7001, "Failed to load effect" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The menu keeps the names it opened with; the list loses them before the choice.
        main.nodeContextMenuRequested (c.node);
        // The order is the point of the test: the menu is already open when the list is emptied,
        // so the chosen id has no plug-in behind it any more.
        main.getTracktionEngine().getPluginManager().knownPluginList.clear();
        menus.choose (c.id);

        EXPECT_EQ (project.findNodeById (c.node->id), c.node);
        EXPECT_EQ (edges(), edgesBefore);
        EXPECT_EQ (cables(), cablesBefore);
        EXPECT_EQ (snapshots(), before);
        EXPECT_EQ (main.getStatusText(), c.status);
        // Fills the list again, so that the next row's menu offers its hosted entry before the
        // list is emptied once more.
        SetUp();
    }
}

TEST_F (ReplaceTest, ReplacingTheNodeWhoseEditorIsDockedGivesTheCanvasItsBandBack)
{
    main.setSize (1400, 900);
    auto* pattern = add<Pattern> ("Pattern 1", 200.0f, 200.0f);
    // Measured after the window has its size and before the editor opens, as the bounds to return
    // to.
    const auto undocked = main.getCanvas()->getBounds();
    main.openEditorForNode (pattern);
    ASSERT_NE (main.getCurrentEditor(), nullptr);
    // Without this the last check would prove nothing, as a canvas that never shrank would match
    // as well.
    ASSERT_LT (main.getCanvas()->getHeight(), undocked.getHeight()) << "the editor takes a band under the canvas";

    replace (pattern, 5002);

    ASSERT_NE (named ("Generator 1"), nullptr);
    EXPECT_EQ (main.getCurrentEditor(), nullptr);
    EXPECT_EQ (main.getCanvas()->getBounds().toString(), undocked.toString());
}

TEST_F (ReplaceTest, AReplacedNodeWithItsKeptCablesOnScreen)
{
    main.setSize (1400, 900);
    auto* pattern = add<Pattern> ("Pattern 1", 200.0f, 200.0f);
    // Called quantizer for what it becomes: it starts as a Markov Chain in the middle of the
    // chain, so the replacement has to keep both an incoming and an outgoing edge.
    auto* quantizer = add<MarkovChain> ("Markov Chain 1", 450.0f, 200.0f);
    auto* synth = instrument ("zelzel", "Zelzel 1", 700.0f, 200.0f);
    link (pattern, quantizer);
    link (quantizer, synth);
    main.connectToMixer (synth);

    replace (quantizer, 5021);

    ASSERT_NE (named ("Scale Quantizer 1"), nullptr);
    EXPECT_EQ (edges(), "Pattern 1>Scale Quantizer 1:0/0 Scale Quantizer 1>Zelzel 1:0/0 Zelzel 1>Mixer:0/0");
    // Pattern to quantizer, quantizer to synth and synth to Mixer: a count above 3 would mean that
    // cables of the old node were left on the canvas.
    EXPECT_EQ (cables(), 3);
    testing::saveShot (testing::snapshotOf (*main.getCanvas()), "Replace", "replaced-node-with-kept-cables");
}
} // namespace zarpo
