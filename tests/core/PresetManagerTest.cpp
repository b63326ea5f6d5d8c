/*
 * Exercises PresetManager against real files: saving, scanning, sorting, searching, marking
 * favourites, deleting, importing, exporting and applying presets to nodes. The base fixture owns
 * a temporary folder and a manager rooted in it. Tests either save through the manager or plant
 * XML with writePreset, and planted files are not listed until a scan. One derived fixture plants
 * a fixed catalogue, and another saves a node and hands back its PresetInfo for applying to a
 * second node.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include "audio/AudioPluginTestEdit.h"
#include "composition/PluginNode.h"
#include "composition/transformers/Arpeggiator.h"
#include "core/PresetManager.h"
#include "engine/plugins/FourOscPlugin.h"
#include "support/ProgramLog.h"

namespace zarpo
{
namespace
{
/** A transformer that names no kind. */
struct KindlessTransformer : Transformer
{
    KindlessTransformer() : Transformer ({}) {}
    bool transformNote (NoteEvent&) override { return true; }
};

// The plugin pointer is left for the caller to set, so a node from here has only its stored fields
// until a test links it to a live synth.
std::unique_ptr<PluginNode> pluginNode (const juce::String& word, bool effect = false)
{
    auto node = std::make_unique<PluginNode>();
    node->name = "Synth";
    node->internalType = word;
    node->isEffect = effect;
    return node;
}

/** A preset file written by hand: the metadata attributes given, and an empty node state. */
void writePreset (const juce::File& file, const juce::StringPairArray& meta, const char* root = "ZarpoPreset")
{
    juce::XmlElement xml (root);
    auto* m = xml.createNewChildElement ("Metadata");
    for (const auto& key : meta.getAllKeys())
        m->setAttribute (key, meta[key]);
    xml.createNewChildElement ("NodeState");
    file.getParentDirectory().createDirectory();
    // A failing ASSERT returns from this helper only, which is also why the helper must return
    // void. The calling test carries on with the failure recorded.
    ASSERT_TRUE (xml.writeTo (file));
}

// Pairs keep the order given here, and a repeated key would replace the earlier value.
juce::StringPairArray meta (std::initializer_list<std::pair<const char*, const char*>> pairs)
{
    juce::StringPairArray result;
    for (const auto& [k, v] : pairs)
        result.set (k, v);
    return result;
}

// The order of the presets is kept, so comparing against a list of names checks the sorting as
// well as the selection.
juce::StringArray namesOf (const std::vector<PresetInfo>& presets)
{
    juce::StringArray names;
    for (const auto& p : presets)
        names.add (p.name);
    return names;
}

/** A preset root in a fresh temporary folder, removed afterwards. */
class PresetManagerTest : public ::testing::Test
{
protected:
    PresetManagerTest()
        // ctest runs the cases as separate processes side by side: each takes a folder of its own
        : base (juce::File::getSpecialLocation (juce::File::tempDirectory)
                    .getChildFile ("presets-test-" + juce::Uuid().toDashedString()))
    {
    }

    ~PresetManagerTest() override
    {
        // Removing entries from a folder needs execute permission on it, so this is granted before
        // the recursive delete.
        base.setExecutePermission (true);
        base.deleteRecursively();
    }

    // The order of these three matters: root is derived from base and manager is built from root,
    // so moving one up would use a member before it is initialised.
    juce::File base;
    juce::File root { base.getChildFile ("Presets") };
    PresetManager manager { root };
};

TEST_F (PresetManagerTest, ConstructionMakesTheRootWithoutScanning)
{
    EXPECT_TRUE (root.isDirectory());
    writePreset (root.getChildFile ("X/a.zpp"), meta ({ { "name", "A" } }));
    // This manager is built when the file already exists, so its empty list shows that the
    // constructor does not read the folder.
    PresetManager other (root);
    EXPECT_TRUE (other.getPresets().empty());
    other.scanPresets();
    EXPECT_EQ (other.getPresets().size(), 1u);
}

TEST_F (PresetManagerTest, SavingNeverOverwritesAndSanitisesTheFileName)
{
    Arpeggiator arp;
    // The first save takes the plain name and the numbering starts at 2, giving Bass, Bass 2 and
    // Bass 3.
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE (manager.savePreset (&arp, "Bass", {}, {}));
    ASSERT_TRUE (manager.savePreset (&arp, "a/b:c", {}, {}));

    const auto folder = root.getChildFile ("Transformer/Arpeggiator");
    for (const char* file : { "Bass.zpp", "Bass 2.zpp", "Bass 3.zpp", "a_b_c.zpp" })
    {
        SCOPED_TRACE (file);
        EXPECT_TRUE (folder.getChildFile (file).existsAsFile());
    }
    // Only the file name has its slash and colon replaced by underscores. The metadata keeps the
    // name as typed, so what a user sees does not depend on file system rules.
    EXPECT_EQ (PresetManager::parsePresetFile (folder.getChildFile ("a_b_c.zpp")).name, "a/b:c");
    EXPECT_EQ (manager.getPresets().size(), 4u);

    // A save without a node, or without a name, is refused.
    EXPECT_FALSE (manager.savePreset (nullptr, "X", {}, {}));
    EXPECT_FALSE (manager.savePreset (&arp, {}, {}, {}));
}

TEST_F (PresetManagerTest, SavedFilesCarryMetadataInOrderAndNoIdentity)
{
    Arpeggiator arp;
    arp.name = "Arp 1";
    arp.posX = 10.0f;
    ASSERT_TRUE (manager.savePreset (&arp, "Up", "pad, warm,,  dark ", "rising"));
    const auto file = root.getChildFile ("Transformer/Arpeggiator/Up.zpp");
    const auto xml = juce::parseXML (file);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getStringAttribute ("formatVersion"), "1");
    ASSERT_EQ (xml->getNumChildElements(), 2);
    const auto* m = xml->getChildElement (0);
    ASSERT_TRUE (m->hasTagName ("Metadata"));
    juce::StringArray order;
    for (int i = 0; i < m->getNumAttributes(); ++i)
        order.add (m->getAttributeName (i));
    // This pins both the set of attributes and their order in the file, so adding, dropping or
    // moving one breaks the test.
    EXPECT_EQ (order.joinIntoString (","), "name,category,tags,author,description,favorite,isFactory,nodeType,transformerType");
    EXPECT_EQ (m->getStringAttribute ("category"), "Transformer/Arpeggiator");
    EXPECT_EQ (m->getStringAttribute ("favorite"), "0");

    const auto* state = xml->getChildElement (1);
    ASSERT_TRUE (state->hasTagName ("NodeState"));
    // These belong to the node that was saved. Leaving them out of the file keeps a preset from
    // renaming or moving the node it is applied to.
    for (const char* key : { "id", "name", "displayName", "posX", "posY" })
        EXPECT_FALSE (state->hasAttribute (key)) << key;
    EXPECT_EQ (state->getChildByName ("Connections"), nullptr);
    // The ratio is stored in the file even though applying a preset leaves the target's own ratio
    // alone, as the apply test below shows.
    EXPECT_TRUE (state->hasAttribute ("ratioNum"));
    EXPECT_TRUE (state->hasAttribute ("octaveRange"));

    const auto info = manager.getPresets().at (0);
    // The tag text is split at commas, each piece is trimmed and blank pieces are dropped, so
    // "pad, warm,,  dark " gives three tags.
    EXPECT_EQ (info.tags, juce::StringArray ({ "pad", "warm", "dark" }));
    EXPECT_EQ (info.transformerType, "Arpeggiator");
}

TEST_F (PresetManagerTest, CategoriesByNode)
{
    Arpeggiator arp;
    KindlessTransformer kindless;
    // These owners must outlive the table below, which holds only raw pointers to the nodes.
    const auto pravino = pluginNode ("pravino"), kavrik = pluginNode ("kavrik"), tullox = pluginNode ("tullox");
    const auto zelzel = pluginNode ("zelzel"), melisk = pluginNode ("melisk"), hosted = pluginNode ({});
    const auto effect = pluginNode ("reverb", true), upperCase = pluginNode ("Pravino");

    // A plugin node gets a category of its own only for certain internal words, matched with
    // letter case: "pravino" gives Pravino, while "Pravino" falls back to Plugin. The words zelzel
    // and melisk fall back as well, and the node marked as an effect gets Effect.
    const struct { const char* name; const CompositionNode* node; const char* category; } cases[] = {
        { "no node", nullptr, "Unknown" },
        { "arpeggiator", &arp, "Transformer/Arpeggiator" },
        { "kindless transformer", &kindless, "Transformer" },
        { "pravino", pravino.get(), "Pravino" },
        { "kavrik", kavrik.get(), "Kavrik" },
        { "tullox", tullox.get(), "Tullox" },
        { "zelzel", zelzel.get(), "Plugin" },
        { "melisk", melisk.get(), "Plugin" },
        { "hosted", hosted.get(), "Plugin" },
        { "built-in effect", effect.get(), "Effect" },
        { "word in other case", upperCase.get(), "Plugin" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (PresetManager::getCategoryForNode (c.node), c.category);
    }

    // The folder follows the category, nested for transformers.
    ASSERT_TRUE (manager.savePreset (&kindless, "K", {}, {}));
    ASSERT_TRUE (manager.savePreset (zelzel.get(), "Z", {}, {}));
    ASSERT_TRUE (manager.savePreset (effect.get(), "E", {}, {}));
    EXPECT_TRUE (root.getChildFile ("Transformer/K.zpp").existsAsFile());
    EXPECT_TRUE (root.getChildFile ("Plugin/Z.zpp").existsAsFile());
    EXPECT_TRUE (root.getChildFile ("Effect/E.zpp").existsAsFile());
}

TEST_F (PresetManagerTest, ScanKeepsOnlyNamedPresetsInLowerCaseFiles)
{
    writePreset (root.getChildFile ("Bass/good.zpp"), meta ({ { "name", "Good" }, { "category", "Bass" } }));
    // From here on each file breaks one condition: another root tag, no name, an upper-case
    // extension, another extension, and XML cut off inside an attribute. None of them may stop the
    // scan or push out the good preset.
    writePreset (root.getChildFile ("Bass/wrongroot.zpp"), meta ({ { "name", "Wrong" } }), "OtherRoot");
    writePreset (root.getChildFile ("Bass/noname.zpp"), meta ({ { "category", "Bass" } }));
    writePreset (root.getChildFile ("Bass/upper.ZPP"), meta ({ { "name", "Upper" } }));
    writePreset (root.getChildFile ("Bass/other.xml"), meta ({ { "name", "Xml" } }));
    root.getChildFile ("Bass/broken.zpp").replaceWithText ("<ZarpoPreset><Metadata name=");
    manager.scanPresets();
    EXPECT_EQ (namesOf (manager.getPresets()), juce::StringArray ({ "Good" }));
}

TEST_F (PresetManagerTest, ScanFinishesDespiteALinkCycle)
{
    writePreset (root.getChildFile ("A/one.zpp"), meta ({ { "name", "One" } }));
    // A/loop points back to A, so a walk that followed links would find A/loop/one.zpp,
    // A/loop/loop/one.zpp and so on. The single "One" expected below shows that the preset is also
    // not listed twice.
    ASSERT_TRUE (root.getChildFile ("A").createSymbolicLink (root.getChildFile ("A/loop"), true));
    ASSERT_TRUE (root.getChildFile ("A/loop").isSymbolicLink());
    manager.scanPresets();
    EXPECT_EQ (namesOf (manager.getPresets()), juce::StringArray ({ "One" }));
}

// The seven files lie directly in the root, so their categories can come only from the metadata
// and not from a folder. The word "bass" appears once each in a name, a category, a description
// and a tag, which gives the search test one hit per searched field.
class PresetCatalogueTest : public PresetManagerTest
{
protected:
    void SetUp() override
    {
        writePreset (root.getChildFile ("a1.zpp"), meta ({ { "name", "beta" }, { "category", "alpha" }, { "favorite", "1" } }));
        writePreset (root.getChildFile ("a2.zpp"), meta ({ { "name", "Alpha" }, { "category", "alpha" }, { "tags", "Warm, pad" } }));
        writePreset (root.getChildFile ("z1.zpp"), meta ({ { "name", "Deep bass" }, { "category", "Zeta" }, { "tags", "warm" } }));
        writePreset (root.getChildFile ("z2.zpp"), meta ({ { "name", "Lead" }, { "category", "Zeta" }, { "description", "a bassline" } }));
        writePreset (root.getChildFile ("b1.zpp"), meta ({ { "name", "Plain" }, { "category", "Bass" } }));
        writePreset (root.getChildFile ("t1.zpp"), meta ({ { "name", "Thump" }, { "category", "Drums" }, { "tags", "sub bass, Pad" } }));
        writePreset (root.getChildFile ("n1.zpp"), meta ({ { "name", "Nothing" }, { "category", "Keys" } }));
        // The files were written without the manager's help, so it must scan before a test can
        // query them.
        manager.scanPresets();
    }
};

TEST_F (PresetCatalogueTest, OrderCategoriesTagsAndQueries)
{
    // Categories compare with letter case in the catalogue (upper case first), names without.
    EXPECT_EQ (namesOf (manager.getPresets()),
               juce::StringArray ({ "Plain", "Thump", "Nothing", "Deep bass", "Lead", "Alpha", "beta" }));
    // Letter case is ignored in this list, so alpha comes first here although its presets come
    // last in the catalogue above.
    EXPECT_EQ (manager.getCategories(), juce::StringArray ({ "alpha", "Bass", "Drums", "Keys", "Zeta" }));
    // Tags that differ only in case stay separate. Within such a pair the order is that of the
    // catalogue: Thump's "Pad" is met before Alpha's "pad", and Deep bass's "warm" before Alpha's
    // "Warm".
    EXPECT_EQ (manager.getAllTags(), juce::StringArray ({ "Pad", "pad", "sub bass", "warm", "Warm" }));
    EXPECT_EQ (namesOf (manager.getFavorites()), juce::StringArray ({ "beta" }));
    // The category filter ignores letter case, unlike the catalogue's sorting.
    EXPECT_EQ (namesOf (manager.getPresetsForCategory ("ALPHA")), juce::StringArray ({ "Alpha", "beta" }));

    // For "BASS" the hits come from different fields: Plain by its category, Thump by its tag "sub
    // bass", Deep bass by its name and Lead by its description "a bassline". Results keep the
    // catalogue order, and an empty query returns the whole catalogue.
    const struct { const char* query; juce::StringArray names; } searches[] = {
        { "BASS", { "Plain", "Thump", "Deep bass", "Lead" } },
        { "", namesOf (manager.getPresets()) },
        { " bass", { "Thump", "Deep bass", "Lead" } },   // not trimmed: "Plain" in "Bass" does not match
        { "nomatch", {} },
    };
    for (const auto& s : searches)
    {
        SCOPED_TRACE (s.query);
        EXPECT_EQ (namesOf (manager.searchPresets (s.query)), s.names);
    }
}

TEST_F (PresetCatalogueTest, FavouriteToggleRewritesOnlyTheFlag)
{
    // This is Deep bass, whose file has no favorite attribute yet, so the toggle has to add one.
    auto preset = manager.getPresetsForCategory ("Zeta").at (0);
    const auto before = juce::parseXML (preset.file);
    manager.setFavorite (preset, true);
    const auto after = juce::parseXML (preset.file);
    ASSERT_NE (after, nullptr);
    // The caller's own PresetInfo is updated along with the file.
    EXPECT_TRUE (preset.favorite);
    EXPECT_EQ (after->getChildByName ("Metadata")->getStringAttribute ("favorite"), "1");

    // With the flag taken out of both trees the rest must be the same. Passing false to
    // isEquivalentTo makes the order of attributes count too, so a rewrite that shuffled them
    // would fail.
    after->getChildByName ("Metadata")->removeAttribute ("favorite");
    before->getChildByName ("Metadata")->removeAttribute ("favorite");
    EXPECT_TRUE (after->isEquivalentTo (before.get(), false));
    EXPECT_EQ (namesOf (manager.getFavorites()), juce::StringArray ({ "Deep bass", "beta" }));
}

TEST_F (PresetManagerTest, FactoryPresetsAreNotDeleted)
{
    writePreset (root.getChildFile ("F/factory.zpp"), meta ({ { "name", "Factory" }, { "isFactory", "1" } }));
    writePreset (root.getChildFile ("F/mine.zpp"), meta ({ { "name", "Mine" } }));
    manager.scanPresets();
    // This is a copy, which keeps both entries usable after a deletion has changed the manager's
    // own list. Neither preset has a category, so the names decide the order: Factory, then Mine.
    const auto presets = manager.getPresets();
    ASSERT_EQ (presets.size(), 2u);
    EXPECT_FALSE (manager.deletePreset (presets[0]));
    EXPECT_TRUE (presets[0].file.existsAsFile());
    EXPECT_TRUE (manager.deletePreset (presets[1]));
    EXPECT_FALSE (presets[1].file.existsAsFile());
    EXPECT_EQ (namesOf (manager.getPresets()), juce::StringArray ({ "Factory" }));
}

TEST_F (PresetManagerTest, ImportFindsAFreeNameAndStaysInsideTheRoot)
{
    const auto outside = base.getChildFile ("outside");
    writePreset (outside.getChildFile ("My Pad.zpp"), meta ({ { "name", "My Pad" }, { "category", "Pads" } }));
    // With "My Pad" and "My Pad 2" both taken in the Pads folder, the import has to settle on "My
    // Pad 3".
    writePreset (root.getChildFile ("Pads/My Pad.zpp"), meta ({ { "name", "Existing" } }));
    writePreset (root.getChildFile ("Pads/My Pad 2.zpp"), meta ({ { "name", "Existing 2" } }));
    // A category that climbs out of the root, like this one, or is an absolute path, like the
    // next, must not be used as a folder. The preset is still imported, but into Imported.
    writePreset (outside.getChildFile ("Escape.zpp"), meta ({ { "name", "Escape" }, { "category", "../../evil" } }));
    writePreset (outside.getChildFile ("Abs.zpp"), meta ({ { "name", "Abs" }, { "category", "/tmp/evil" } }));
    // Importing accepts the upper-case extension that a scan passes over. The copy gets the
    // lower-case one, without which it would never be listed.
    writePreset (outside.getChildFile ("Shout.ZPP"), meta ({ { "name", "Shout" }, { "category", "Pads" } }));
    writePreset (outside.getChildFile ("Foreign.zpp"), meta ({ { "name", "F" } }), "NotAPreset");
    outside.getChildFile ("text.txt").replaceWithText ("<ZarpoPreset/>");

    EXPECT_TRUE (manager.importPreset (outside.getChildFile ("My Pad.zpp")));
    EXPECT_TRUE (root.getChildFile ("Pads/My Pad 3.zpp").existsAsFile());
    EXPECT_TRUE (manager.importPreset (outside.getChildFile ("Escape.zpp")));
    EXPECT_TRUE (root.getChildFile ("Imported/Escape.zpp").existsAsFile());
    EXPECT_TRUE (manager.importPreset (outside.getChildFile ("Abs.zpp")));
    EXPECT_TRUE (root.getChildFile ("Imported/Abs.zpp").existsAsFile());
    EXPECT_FALSE (base.getChildFile ("evil").exists());
    EXPECT_TRUE (manager.importPreset (outside.getChildFile ("Shout.ZPP")));
    EXPECT_TRUE (root.getChildFile ("Pads/Shout.zpp").existsAsFile());
    EXPECT_FALSE (manager.importPreset (outside.getChildFile ("Foreign.zpp")));
    EXPECT_FALSE (manager.importPreset (outside.getChildFile ("text.txt")));
    EXPECT_FALSE (manager.importPreset (outside.getChildFile ("missing.zpp")));

    // No scan is called here, so the import itself must have refreshed the catalogue.
    EXPECT_TRUE (manager.searchPresets ("Shout").size() == 1);

    const auto exported = base.getChildFile ("exported.zpp");
    const auto shout = manager.searchPresets ("Shout").at (0);
    EXPECT_TRUE (manager.exportPreset (shout, exported));
    // Exporting copies the file byte for byte instead of writing the preset anew.
    EXPECT_TRUE (exported.hasIdenticalContentTo (shout.file));
}

TEST_F (PresetManagerTest, ACategoryLeavingTheRootSavesIntoImported)
{
    // Only getState's "transformerType" feeds the category; a node of that kind comes from a
    // damaged file.
    struct Escaping : KindlessTransformer
    {
        // Only the saved state is changed, which is enough because the category is worked out from
        // getState.
        juce::ValueTree getState() const override
        {
            auto t = KindlessTransformer::getState();
            t.setProperty ("transformerType", "../../../escape", nullptr);
            return t;
        }
    } escaping;
    ASSERT_TRUE (manager.savePreset (&escaping, "Out", {}, {}));
    EXPECT_TRUE (root.getChildFile ("Imported/Out.zpp").existsAsFile());
    // Starting from root/Transformer, the three steps up pass root and base and end in the folder
    // that holds base, so that is where a stray "escape" folder would appear.
    EXPECT_FALSE (base.getParentDirectory().getChildFile ("escape").exists());
}

TEST_F (PresetManagerTest, AFailedWriteGivesFalseAndKeepsTheExistingFile)
{
    Arpeggiator arp;
    ASSERT_TRUE (manager.savePreset (&arp, "Keep", {}, {}));
    const auto folder = root.getChildFile ("Transformer/Arpeggiator");
    const auto existing = folder.getChildFile ("Keep.zpp");
    const auto text = existing.loadFileAsString();

    if (::geteuid() == 0)
    {
        // Permissions do not stop this user: block the folder with a plain file instead.
        KindlessTransformer kindless;
        // The category of a kindless transformer is plain Transformer, so the save needs a folder
        // at exactly the path the text file now occupies.
        root.getChildFile ("Transformer").deleteRecursively();
        ASSERT_TRUE (root.getChildFile ("Transformer").replaceWithText ("in the way"));
        EXPECT_FALSE (manager.savePreset (&kindless, "Blocked", {}, {}));
        EXPECT_EQ (root.getChildFile ("Transformer").loadFileAsString(), "in the way");
        EXPECT_TRUE (testing::programLogContains ("PresetManager: failed to write preset to"));
        return;
    }

    // Only the folder is made read-only: Keep.zpp can still be read, but no new entry can be
    // created. The second save would go to "Keep 2.zpp", so that is the file that must not appear.
    ASSERT_TRUE (folder.setReadOnly (true));
    EXPECT_FALSE (manager.savePreset (&arp, "Keep", {}, {}));
    // Write permission is given back before the checks so that the fixture can delete the folder
    // at the end.
    folder.setReadOnly (false);
    EXPECT_EQ (existing.loadFileAsString(), text);
    EXPECT_FALSE (folder.getChildFile ("Keep 2.zpp").exists());
    EXPECT_TRUE (testing::programLogContains ("PresetManager: failed to write preset to"));
}

TEST_F (PresetManagerTest, WrittenFilesAreWellFormedXml)
{
    if (! juce::File ("/usr/bin/xmllint").existsAsFile())
        GTEST_SKIP() << "xmllint is not installed";

    Arpeggiator arp;
    const auto pravino = pluginNode ("pravino");
    // Quotes, an ampersand, angle brackets and a line break all need escaping in XML attributes,
    // so the lint run fails if the writer leaves one of them raw.
    ASSERT_TRUE (manager.savePreset (&arp, "Quote \" & <tag>", "a, b", "line\nbreak & \"quotes\""));
    ASSERT_TRUE (manager.savePreset (pravino.get(), "P", {}, {}));
    // Pravino sorts before Transformer/Arpeggiator, so this is "P". Toggling its flag means the
    // lint run covers a rewritten file as well as a freshly saved one.
    auto preset = manager.getPresets().at (0);
    manager.setFavorite (preset, true);

    for (const auto& file : root.findChildFiles (juce::File::findFiles, true, "*.zpp"))
    {
        SCOPED_TRACE (file.getFileName());
        juce::ChildProcess lint;
        ASSERT_TRUE (lint.start (juce::StringArray { juce::String ("xmllint"), juce::String ("--noout"), file.getFullPathName() }));
        // The output is read to its end before the exit code is asked for, so xmllint has finished
        // its report by then.
        const auto output = lint.readAllProcessOutput();
        EXPECT_EQ (lint.getExitCode(), 0u) << output;
    }
}

//==============================================================================
class PresetApplyTest : public PresetManagerTest
{
protected:
    // Taking the first entry is right only while the catalogue holds nothing else, so call this
    // once per test on a fresh fixture. It returns a value, so it can use EXPECT but not ASSERT.
    PresetInfo saveFrom (const CompositionNode& node)
    {
        EXPECT_TRUE (manager.savePreset (&node, "Preset", {}, {}));
        return manager.getPresets().at (0);
    }
};

TEST_F (PresetApplyTest, TheTargetKeepsItsIdentityAndTakesEverythingElse)
{
    Arpeggiator source;
    auto sourceTree = source.getState();
    sourceTree.setProperty ("pattern", 3, nullptr);
    sourceTree.setProperty ("octaveRange", 2, nullptr);
    sourceTree.setProperty ("randomSeed", 77, nullptr);
    sourceTree.setProperty ("groupId", "source-group", nullptr);
    // The source's ratio of 3 must not reach the target, which keeps its own 2 over 5.
    sourceTree.setProperty ("ratioNum", 3, nullptr);
    source.setState (sourceTree);
    const auto preset = saveFrom (source);

    // "source-group" must not leak into a target that has a group of its own, nor into one whose
    // group is empty.
    for (const char* group : { "own-group", "" })
    {
        SCOPED_TRACE (group);
        Arpeggiator target;
        target.name = "Arp 7";
        target.displayName = "My Arp";
        target.groupId = group;
        target.posX = 120.0f;
        target.posY = -40.0f;
        target.ratioNum = 2;
        target.ratioDen = 5;
        // The connection leads to a fresh random id that no node has. It is there only so the test
        // can see that applying a preset leaves the target's outputs as they were.
        NodeConnection out;
        out.sourceId = target.id;
        out.targetId = juce::Uuid();
        out.targetPort = 1;
        target.addOutput (out);
        const auto id = target.id;
        // The snapshot is taken after the target's own values and connection are set, so it holds
        // what has to survive.
        const auto before = target.getState();

        manager.applyPresetToNode (preset, &target);
        const auto after = target.getState();

        EXPECT_EQ (target.id, id);
        for (const char* kept : { "name", "displayName", "posX", "posY", "ratioNum", "ratioDen", "type", "groupId" })
            EXPECT_EQ (after[kept].toString(), before[kept].toString()) << kept;
        EXPECT_TRUE (after.getChildWithName ("Connections").isEquivalentTo (before.getChildWithName ("Connections")));
        EXPECT_EQ ((int) after["pattern"], 3);
        EXPECT_EQ ((int) after["octaveRange"], 2);
        // Comparing as text keeps a change between number and string, as a trip through XML can
        // cause, from counting as a difference.
        EXPECT_EQ (after["randomSeed"].toString(), sourceTree["randomSeed"].toString());
    }
}

TEST_F (PresetApplyTest, APresetReachesTheLiveFourOscillatorSynth)
{
    // Declared before the synths so that it is destroyed after them.
    testing::AudioPluginTestEdit edit;
    auto sourceNode = pluginNode ("pravino");
    auto sourceSynth = edit.make<engine::FourOscPlugin>();
    ASSERT_NE (sourceSynth, nullptr);
    sourceSynth->filterResonance->setParameter (33.0f, juce::sendNotification);
    sourceSynth->oscParams[1]->waveShape.setValue (3);
    // The resonance and wave shape were set on the synth alone, so the node must be linked to it
    // before saving for them to get into the preset. The target is linked in the same way before
    // the preset is applied.
    sourceNode->plugin = sourceSynth.get();
    sourceNode->setGainDb (-7.0f);
    const auto preset = saveFrom (*sourceNode);

    auto target = pluginNode ("pravino");
    auto targetSynth = edit.make<engine::FourOscPlugin>();
    target->plugin = targetSynth.get();
    manager.applyPresetToNode (preset, target.get());

    EXPECT_FLOAT_EQ (targetSynth->filterResonance->getCurrentValue(), 33.0f);
    EXPECT_EQ (targetSynth->oscParams[1]->waveShape.get(), 3);
    EXPECT_FLOAT_EQ (target->gainDb, -7.0f);
    EXPECT_EQ (target->name, "Synth");
}

TEST_F (PresetApplyTest, APresetWhoseFileWentAppliesNothing)
{
    Arpeggiator source;
    auto tree = source.getState();
    tree.setProperty ("pattern", 3, nullptr);
    source.setState (tree);
    const auto preset = saveFrom (source);
    // The PresetInfo stays usable as a value, but the node state is read from the file when the
    // preset is applied, so nothing is left to apply.
    ASSERT_TRUE (preset.file.deleteFile());

    Arpeggiator target;
    target.name = "Gone Target";
    const auto before = target.getState().toXmlString();
    manager.applyPresetToNode (preset, &target);
    EXPECT_EQ (target.getState().toXmlString(), before);
    // Nothing applied is logged; a process whose log cannot be read back (-1) cannot tell.
    if (const int applied = testing::programLogCount ("to node 'Gone Target'"); applied >= 0)
        EXPECT_EQ (applied, 0);
    // A null node must be accepted too; the test passes if this call simply returns.
    manager.applyPresetToNode (preset, nullptr);
}

struct CountingListener : PresetManager::Listener
{
    void presetsChanged() override { ++calls; }
    int calls = 0;
};

TEST_F (PresetManagerTest, ListenersHearChangesSynchronously)
{
    CountingListener listener;
    manager.addListener (&listener);
    Arpeggiator arp;
    ASSERT_TRUE (manager.savePreset (&arp, "One", {}, {}));
    // The count is read straight after the save, with no message loop run in between, so the call
    // must come from within savePreset.
    EXPECT_EQ (listener.calls, 1);
    manager.scanPresets();
    // A plain scan does not notify, so a listener that needs the result of its own scan has to
    // read the list itself.
    EXPECT_EQ (listener.calls, 1);
    auto preset = manager.getPresets().at (0);
    manager.setFavorite (preset, true);
    EXPECT_EQ (listener.calls, 2);
    // The manager is a fixture member and outlives this local listener, so the listener has to be
    // removed before the test ends.
    manager.removeListener (&listener);
    EXPECT_TRUE (manager.deletePreset (preset));
    EXPECT_EQ (listener.calls, 2);
}
} // namespace
} // namespace zarpo
