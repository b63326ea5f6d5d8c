/*
 * Opens the toolbar's menus for modules, instruments and effects, picks entries by id and checks
 * which nodes and connections result. MenuCapture catches each menu as it opens, so a test reads
 * the captured items and then calls choose or dismiss in place of a user. Hosted plug-ins come
 * from a made-up list written straight into the engine's known list. Connections are read from the
 * nodes themselves, mostly as the port at which one node enters another. A last part draws the
 * captured menus into pictures.
 */
#include "ui/MainComponent.h"

#include "composition/MidiInputNode.h"
#include "composition/MixerNode.h"
#include "composition/Pattern.h"
#include "composition/PluginNode.h"
#include "core/ZarpoProject.h"
#include "engine/Engine.h"
#include "engine/PluginManager.h"
#include "support/TempHome.h"
#include "ui/canvas/NodeCanvas.h"
#include "ui/support/MenuCapture.h"
#include "ui/support/ScopedLookAndFeel.h"
#include "ui/support/SyntheticInput.h"
#include "ui/support/UiSnapshot.h"

#include <gtest/gtest.h>

using zarpo::CompositionNode;
using zarpo::MainComponent;
using zarpo::PluginNode;
using zarpo::testing::CapturedItem;

namespace
{
/** A main window whose engine knows a synthetic plug-in list, its menus caught as they open. */
class MainComponentMenusTest : public ::testing::Test
{
protected:
    zarpo::testing::TempHome home;
    zarpo::testing::ScopedLookAndFeel lookAndFeel;
    MainComponent main;
    // Bound to the project that main owns, so it has to be declared after main.
    zarpo::ZarpoProject& project = *main.getProject();
    zarpo::testing::MenuCapture menus;

    juce::KnownPluginList& known() { return main.getTracktionEngine().getPluginManager().knownPluginList; }

    // Adds one made-up plug-in to the known list. Nothing is loaded from the path; it just has to
    // tell the entries apart.
    void know (const juce::String& name, const juce::String& format, const juce::String& maker, bool instrument, int channels,
               const juce::String& category)
    {
        juce::PluginDescription d;
        d.name = d.descriptiveName = name;
        d.pluginFormatName = format;
        d.manufacturerName = maker;
        d.isInstrument = instrument;
        d.numInputChannels = d.numOutputChannels = channels;
        d.category = category;
        d.fileOrIdentifier = "/plugins/" + format + "/" + name;
        // Numbered from the current list length, so the first entry after a clear gets 1, the next
        // 2. With the path, this keeps the list from taking two entries for the same plug-in.
        d.uniqueId = d.deprecatedUid = known().getNumTypes() + 1;
        known().addType (d);
    }

    /** Stored as listed here (each new type goes first, so they are added last to first): ids
        100.. follow this order, the display order does not. */
    void knowTheSyntheticList()
    {
        // Clearing first lets a test call this again after emptying the list.
        known().clear();
        know ("Beta Synth", "LV2", "", true, 2, "Synth");
        know ("Plain Reverb", "LV2", "", false, 2, "Reverb");
        know ("Note Tool", "VST3", "Acme", false, 0, "Tools");
        know ("Arp Thing", "VST3", "Acme", false, 0, "Fx|midi");
        know ("alpha synth", "VST3", "Acme", true, 2, "Instrument");
        know ("Zeta Synth", "VST3", "Acme", true, 2, "Instrument");
        // The menu ids in the tests follow from this order, so it is checked here: if new types
        // were added at the end instead, the ids would point at other plug-ins.
        ASSERT_EQ (known().getTypes().getFirst().name, "Zeta Synth");
    }

    // Gives the first item with this text, or null. The pointer leads into the given vector and is
    // good only while that vector lives. A text can occur twice: in the modules menu "Rhythm" is
    // first an item with id 3 and later a submenu.
    static const CapturedItem* find (const std::vector<CapturedItem>& items, const juce::String& text)
    {
        for (const auto& item : items)
            if (item.text == text)
                return &item;
        return nullptr;
    }

    /** The items of the submenu reached by the texts in turn. */
    static std::vector<CapturedItem> at (const std::vector<CapturedItem>& items, std::initializer_list<const char*> path)
    {
        // Walks down by pointer and copies just the level it ends on, so the result does not
        // depend on the captured menu afterwards. A missing text reports a failure and gives an
        // empty list, and the test goes on.
        const std::vector<CapturedItem>* level = &items;
        for (const auto* text : path)
        {
            const auto* item = find (*level, text);
            if (item == nullptr)
            {
                ADD_FAILURE() << "no menu item " << text;
                return {};
            }
            level = &item->subMenu;
        }
        return *level;
    }

    // Reduces a level to text and id for comparing. Separators are dropped, while section headers
    // and submenus stay, with id 0.
    static std::vector<std::pair<juce::String, int>> entries (const std::vector<CapturedItem>& items)
    {
        std::vector<std::pair<juce::String, int>> out;
        for (const auto& item : items)
            if (! item.separator)
                out.emplace_back (item.text, item.id);
        return out;
    }

    // Puts a named node into the canvas and the project without connecting it. The project takes
    // ownership at the end; moving the unique_ptr does not move the node, so the raw pointer given
    // to the canvas and to the caller stays good.
    template <typename Node>
    Node* add (const juce::String& name)
    {
        auto node = std::make_unique<Node>();
        node->name = name;
        auto* raw = node.get();
        main.getCanvas()->addNode (raw);
        project.addNode (std::move (node));
        return raw;
    }

    void select (CompositionNode* node) { main.getCanvas()->selectNode (main.getCanvas()->findNodeComponentForNode (node)); }

    // Finds a node by its exact name, or gives null. Tests use it to get at nodes that a menu
    // choice created.
    CompositionNode* named (const juce::String& name)
    {
        for (const auto& node : project.getNodes())
            if (node->name == name)
                return node.get();
        return nullptr;
    }

    // Gives the input port at which source enters target, or -1 if they are not directly
    // connected. For the Mixer the port is the channel, counted from 0. It reads the source's
    // output list, so it sees one end of the connection.
    int portInto (const CompositionNode& source, const CompositionNode& target)
    {
        for (const auto& c : source.getOutputs())
            if (c.targetId == target.id)
                return c.targetPort;
        return -1;
    }

    // Repeats by hand what a menu choice does for an instrument, so that a test can start from
    // instruments that already have channels. Each call takes the next free channel: four calls
    // give 0 to 3.
    PluginNode* instrumentOnMixer()
    {
        const auto name = main.getNumberedName ("Pravino");   // before the load adds the node
        auto* node = project.loadInternalPluginAsNode ("pravino");
        node->name = name;
        main.getCanvas()->addNode (node);
        main.connectToMixer (node);
        return node;
    }

    using Entries = std::vector<std::pair<juce::String, int>>;
};
} // namespace

// Compares the whole menu with fixed lists, so an item that is moved, renamed or given another id
// fails here. It then chooses some ids and reads the status text to see which creator ran.
TEST_F (MainComponentMenusTest, TheModulesMenuHasItsSectionsAndEachIdCallsItsCreator)
{
    main.showModulesMenu();
    ASSERT_EQ (menus.count(), 1);
    EXPECT_EQ (menus.last().target, &main.modulesButton);
    const auto& items = menus.last().items;
    // Id 0 marks entries that cannot be chosen: the section headers and the submenus. The other
    // ids are not in display order, so a choice has to be matched by id and not by position.
    EXPECT_EQ (entries (items),
               (Entries { { "Sources", 0 }, { "Generator", 2 }, { "Granular", 57 }, { "LiveCode", 56 }, { "Pattern", 1 }, { "Rhythm", 3 },
                          { "Sequencer", 6 }, { "Slicer", 5 }, { "Waveform", 4 }, { "I/O", 0 }, { "Audio Input", 52 },
                          { "MIDI Input", 51 }, { "MIDI Output", 50 }, { "OSC Input", 58 }, { "OSC Output", 59 },
                          { "Link Audio Input", 62 }, { "Transformers", 0 }, { "Chance", 0 }, { "Filter/Scale", 0 },
                          { "Pitch", 0 }, { "Rhythm", 0 } }));
    EXPECT_EQ (entries (at (items, { "Chance" })),
               (Entries { { "Humanize", 11 }, { "Markov Chain", 13 }, { "Probability Gate", 10 }, { "Random Transpose", 12 },
                          { "Style Learner", 14 } }));
    EXPECT_EQ (entries (at (items, { "Filter/Scale" })), (Entries { { "Note Filter", 40 }, { "Velocity Scaler", 41 } }));
    EXPECT_EQ (entries (at (items, { "Pitch" })), (Entries { { "Chord Generator", 22 }, { "Scale Quantizer", 21 }, { "Transpose", 20 } }));

    struct Case
    {
        int id;
        const char* status;
    };
    const Case cases[] = { { 50, "Added MIDI Output" }, { 31, "Added Euclidean Rhythm 1" }, { 20, "Added Transpose 1" },
                           { 41, "Added Velocity Scaler 1" }, { 6, "Added Sequencer" }, { 62, "Added Link Audio Input (enable Link Audio mode to receive)" } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.id);
        // The menu is opened anew for each choice, since one choice ends it.
        main.showModulesMenu();
        menus.choose (c.id);
        EXPECT_EQ (main.getStatusText(), c.status);
    }
    // The last case chose the Link Audio input, so its node is the newest one. The node's name is
    // shorter than the menu text and numbered.
    EXPECT_EQ (project.getNodes().back()->name, "Link Audio In 1");

    const auto nodes = project.getNodes().size();
    // 0 is what JUCE reports for a menu closed without a choice; 7 and 60 belong to no entry. None
    // of them may add a node.
    for (const int id : { 0, 7, 60 })
    {
        main.showModulesMenu();
        menus.choose (id);
    }
    EXPECT_EQ (project.getNodes().size(), nodes);
}

// Hosted plug-ins get ids from 100 in the order of the known list, while the menu shows them by
// format, maker and name. The two orders differ here on purpose, so ids given out after sorting
// would fail.
TEST_F (MainComponentMenusTest, HostedPluginsAreFiledByFormatAndMakerSortedIgnoringCaseWithIdsInListOrder)
{
    knowTheSyntheticList();

    main.showInstrumentSelector();
    EXPECT_EQ (menus.last().target, &main.instrumentsButton);
    // Taken as a copy, because the capture changes when the next menu opens.
    auto items = menus.last().items;
    EXPECT_EQ (entries (at (items, { "Internal" })),
               (Entries { { "Melisk (Vocal Synth)", 53 }, { "Pravino (4-Osc Synth)", 50 }, { "Tullox (Drum Synth)", 54 },
                          { "Kavrik (Drum Sampler)", 51 }, { "Zelzel (Wavetable Synth)", 52 } }));
    // Instruments, and MIDI effects marked as such; a silent tool without "MIDI" in its category is no instrument.
    EXPECT_EQ (entries (at (items, { "VST3", "Acme" })),
               (Entries { { "alpha synth", 101 }, { "Arp Thing (MIDI Effect)", 102 }, { "Zeta Synth", 100 } }));
    // The count runs on across the formats: Beta Synth is the only LV2 entry and still gets 103.
    EXPECT_EQ (entries (at (items, { "LV2", "Unknown" })), (Entries { { "Beta Synth", 103 } }));
    EXPECT_EQ (menus.lastTexts(), (juce::StringArray { "Internal", "LV2", "VST3", "Scan for Plugins..." }));

    main.showEffectSelector();
    items = menus.last().items;
    EXPECT_EQ (menus.last().target, &main.effectsButton);
    // Counting starts again for this menu and takes in just what it lists. Arp Thing is in both
    // menus, with 102 among the instruments and 100 here, so an id means something only together
    // with its menu.
    EXPECT_EQ (entries (at (items, { "VST3", "Acme" })), (Entries { { "Arp Thing", 100 }, { "Note Tool", 101 } }));
    EXPECT_EQ (entries (at (items, { "LV2", "Unknown" })), (Entries { { "Plain Reverb", 102 } }));
    // The built-in effects use ids from 50, as the built-in instruments do: 50 is Chorus here and
    // Pravino in the other menu.
    EXPECT_EQ (entries (at (items, { "Internal" })),
               (Entries { { "Chorus", 50 }, { "Compressor", 51 }, { "Delay", 52 }, { "EQ (4-Band)", 53 }, { "Multimode Filter", 54 },
                          { "Phaser", 55 }, { "Reverb", 56 } }));
}

// With an empty list the instrument menu gains a line that says so, and the effect menu does not.
// The built-in entries and the scan stay available in both.
TEST_F (MainComponentMenusTest, WithoutHostedPlugInsTheMenusSayWhatToDo)
{
    known().clear();
    main.showInstrumentSelector();
    EXPECT_EQ (menus.lastTexts(), (juce::StringArray { "Internal", "No instruments found - Scan for plugins", "Scan for Plugins..." }));
    // This line has an id of its own, 1, so it can be chosen and is not a mere header.
    EXPECT_EQ (find (menus.last().items, "No instruments found - Scan for plugins")->id, 1);
    menus.dismiss();

    main.showEffectSelector();
    EXPECT_EQ (menus.lastTexts(), (juce::StringArray { "Internal", "Scan for Plugins..." }));
    EXPECT_EQ (find (menus.last().items, "Scan for Plugins...")->id, 2);
}

// The source for a new instrument is remembered when the menu opens, so a selection that changes
// while the menu is up does not redirect the connection.
TEST_F (MainComponentMenusTest, AnInstrumentIsFedByTheSourceSelectedWhenTheMenuOpenedAndGoesToTheMixer)
{
    auto* pattern = add<zarpo::Pattern> ("Pattern 1");
    auto* midiIn = add<zarpo::MidiInputNode> ("MIDI Input 1");
    auto& mixer = *main.getMixerNode();

    select (pattern);
    main.showInstrumentSelector();
    select (midiIn);   // the choice comes later; the selection of the opening counts
    menus.choose (50);
    auto* pravino = named ("Pravino 1");
    ASSERT_NE (pravino, nullptr);
    EXPECT_EQ (main.getStatusText(), "Loaded: Pravino 1");
    // The pattern was selected at the opening and feeds port 0, although the MIDI input was
    // selected when the choice was made.
    EXPECT_EQ (portInto (*pattern, *pravino), 0);
    EXPECT_EQ (portInto (*pravino, mixer), 0);

    // A MIDI input is no note source for a new instrument: only the Mixer channel.
    main.showInstrumentSelector();
    menus.choose (52);
    auto* zelzel = named ("Zelzel 1");
    ASSERT_NE (zelzel, nullptr);
    EXPECT_TRUE (zelzel->getInputs().empty());
    // Channel 0 already belongs to Pravino 1, so the next instrument gets channel 1.
    EXPECT_EQ (portInto (*zelzel, mixer), 1);
    EXPECT_EQ (main.getStatusText(), "Loaded: Zelzel 1");
}

// A MIDI effect is placed behind the selected plug-in node and gets no channel, unlike an
// instrument chosen from the same menu.
TEST_F (MainComponentMenusTest, AHostedMidiEffectFollowsTheSelectedPlugInNodeAndStaysOffTheMixer)
{
    knowTheSyntheticList();
    auto* synth = project.loadInternalPluginAsNode ("pravino");
    synth->name = "Pravino 1";
    main.getCanvas()->addNode (synth);
    select (synth);
    main.showInstrumentSelector();
    // 102 is Arp Thing in the instrument menu. The node is named after the plug-in, without the
    // "(MIDI Effect)" that the menu adds.
    menus.choose (102);
    auto* arp = named ("Arp Thing 1");
    ASSERT_NE (arp, nullptr);
    EXPECT_EQ (main.getStatusText(), "Loaded: Arp Thing 1");
    EXPECT_EQ (portInto (*synth, *arp), 0);
    EXPECT_TRUE (arp->getOutputs().empty());
}

// The known list can change between opening a menu and choosing from it. The choice then has to
// fail cleanly: a status text for the kind of plug-in, no new node and no undo step.
TEST_F (MainComponentMenusTest, AHostedPlugInThatCannotBeFoundAtTheChoiceLeavesNoNodeAndSaysWhich)
{
    struct Case
    {
        const char* label;
        // A pointer to member, so that one loop can open either menu. The two cases with id 102
        // mean different plug-ins: Arp Thing among the instruments, Plain Reverb among the
        // effects.
        void (MainComponent::*show)();
        int id;
        const char* status;
    };
    const Case cases[] = {
        { "instrument", &MainComponent::showInstrumentSelector, 100, "Failed to load plugin" },
        { "MIDI effect", &MainComponent::showInstrumentSelector, 102, "Failed to load MIDI effect" },
        { "effect", &MainComponent::showEffectSelector, 102, "Failed to load effect" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        const auto nodes = project.getNodes().size();
        const auto snapshots = main.getUndoHistory().getNumSnapshots();
        // The list is filled again for each case, because the case before has emptied it.
        knowTheSyntheticList();
        (main.*c.show)();
        // The menu resolves its own copy of the names; the plug-in is gone by the time of the choice.
        known().clear();
        menus.choose (c.id);
        EXPECT_EQ (main.getStatusText(), c.status);
        EXPECT_EQ (project.getNodes().size(), nodes);
        // A snapshot after a failed load would give the user an undo step that changes nothing.
        EXPECT_EQ (main.getUndoHistory().getNumSnapshots(), snapshots);
    }
}

// The effect goes between the instrument and the Mixer and keeps the instrument's channel. The
// fourth instrument is used, so an effect that took channel 0 or the next free channel 4 would be
// noticed.
TEST_F (MainComponentMenusTest, AnEffectTakesTheSelectedInstrumentsMixerChannel)
{
    std::vector<PluginNode*> instruments;
    for (int i = 0; i < 4; ++i)
        instruments.push_back (instrumentOnMixer());
    auto* fourth = instruments.back();
    auto& mixer = *main.getMixerNode();
    ASSERT_EQ (portInto (*fourth, mixer), 3);

    select (fourth);
    main.showEffectSelector();
    // The first entry names the node that the effect will be attached to.
    EXPECT_EQ (menus.last().items.front().text, "Add Effect for: " + fourth->name);
    menus.choose (56);

    auto* reverb = named ("Reverb 1");
    ASSERT_NE (reverb, nullptr);
    EXPECT_EQ (main.getStatusText(), "Added effect: Reverb 1");
    EXPECT_EQ (portInto (*fourth, *reverb), 0);
    // Before: fourth to Mixer channel 3. After: fourth to Reverb, and Reverb to channel 3, with
    // the direct connection gone.
    EXPECT_EQ (portInto (*reverb, mixer), 3);
    EXPECT_EQ (portInto (*fourth, mixer), -1);
    // A connection is recorded at both ends, so the Mixer's input list is searched too. An entry
    // left there would not show in portInto.
    for (const auto& input : mixer.getInputs())
        EXPECT_NE (input.sourceId, fourth->id);
    // The other instruments keep channels 0 to 2, so taking over a channel must not shift its
    // neighbours.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ (portInto (*instruments[(size_t) i], mixer), i);

    main.showEffectSelector();
    menus.choose (53);
    // The menu calls this entry "EQ (4-Band)"; the node's name leaves the bracketed part out.
    EXPECT_EQ (main.getStatusText(), "Added effect: EQ 1");
}

// An effect can take over a Mixer channel only if the selected node has one. This synth is never
// connected to the Mixer, so its effects stay off it as well.
TEST_F (MainComponentMenusTest, AnEffectAfterANodeThatFeedsOnlyAnEffectGetsNoMixerChannel)
{
    auto* synth = project.loadInternalPluginAsNode ("pravino");
    synth->name = "Pravino 1";
    main.getCanvas()->addNode (synth);
    select (synth);
    main.showEffectSelector();
    menus.choose (52);
    auto* delay = named ("Delay 1");
    ASSERT_NE (delay, nullptr);
    ASSERT_EQ (portInto (*synth, *delay), 0);

    // Selected again so that the second effect starts from the synth, whatever is selected after
    // the first load.
    select (synth);
    main.showEffectSelector();
    menus.choose (55);
    auto* phaser = named ("Phaser 1");
    ASSERT_NE (phaser, nullptr);
    EXPECT_EQ (portInto (*synth, *phaser), 0);
    // Neither effect claimed a channel, although the synth already had an output, to the delay.
    EXPECT_TRUE (main.getMixerNode()->getInputs().empty());

    // Nothing selected: the effect is connected to nothing.
    main.getCanvas()->deselectAll();
    main.showEffectSelector();
    // "Add Effect" is 10 characters long, so this compares just the start of the first entry.
    // Without a selection there is no node to name.
    EXPECT_NE (menus.last().items.front().text.substring (0, 10), "Add Effect");
    menus.choose (50);
    auto* chorus = named ("Chorus 1");
    ASSERT_NE (chorus, nullptr);
    EXPECT_TRUE (chorus->getInputs().empty() && chorus->getOutputs().empty());
}

// Goes through real button clicks, while the other tests call the show methods directly, so it
// covers the link from button to menu.
TEST_F (MainComponentMenusTest, TheFirstThreeToolbarButtonsOpenTheirMenusBesideThemselves)
{
    for (auto* button : { &main.modulesButton, &main.instrumentsButton, &main.effectsButton })
    {
        SCOPED_TRACE (button->getButtonText());
        const auto shown = menus.count();
        zarpo::testing::clickButton (*button);
        // An assertion, because without a new menu the next check would look at the one before it.
        ASSERT_EQ (menus.count(), shown + 1);
        EXPECT_EQ (menus.last().target, button);
        // Closed without a choice, so nothing may have been edited by the end.
        menus.dismiss();
    }
    EXPECT_FALSE (main.getUndoHistory().isDirty());
}

namespace
{
/** A captured menu drawn as the look and feel draws a pop-up: the top level, then each submenu
    along the path in a column to its right, so people can look at what the menu offers. */
juce::Image drawCaptured (const std::vector<CapturedItem>& top, std::initializer_list<std::initializer_list<const char*>> paths)
{
    // Column 0 is the top level, and each path adds one column. A text that is not found leaves
    // the level as it was, so the column then repeats the level above instead of failing.
    std::vector<std::vector<CapturedItem>> columns { top };
    for (const auto& path : paths)
    {
        const std::vector<CapturedItem>* level = &top;
        for (const auto* text : path)
            for (const auto& item : *level)
                if (item.text == text)
                {
                    level = &item.subMenu;
                    break;
                }
        columns.push_back (*level);
    }

    auto& lf = juce::LookAndFeel::getDefaultLookAndFeel();
    const int columnWidth = 260, rowHeight = 24, separatorHeight = 8;
    int height = 0;
    for (const auto& column : columns)
    {
        // The 8 pixels are the margins, 4 above and 4 below. A column of 3 rows and 1 separator is
        // 8 + 3 * 24 + 8 = 88 high, and the tallest column sets the height of the image.
        int h = 8;
        for (const auto& item : column)
            h += item.separator ? separatorHeight : rowHeight;
        height = std::max (height, h);
    }
    juce::Image image (juce::Image::ARGB, columnWidth * (int) columns.size(), height, true);
    juce::Graphics g (image);
    const juce::PopupMenu::Options options;
    for (size_t c = 0; c < columns.size(); ++c)
    {
        const auto x = (int) c * columnWidth;
        // setOrigin adds to the current origin and the clip region can only shrink, so both have
        // to be restored before the next column is drawn.
        juce::Graphics::ScopedSaveState save (g);
        g.setOrigin (x, 0);
        // Columns are drawn 4 pixels narrower than their spacing, which leaves a gap between them.
        g.reduceClipRegion (0, 0, columnWidth - 4, height);
        lf.drawPopupMenuBackgroundWithOptions (g, columnWidth - 4, height, options);
        int y = 4;
        for (const auto& captured : columns[c])
        {
            juce::PopupMenu::Item item;
            item.text = captured.text;
            item.itemID = captured.id;
            item.isSeparator = captured.separator;
            item.isEnabled = captured.enabled;
            // A header is recognised by what it lacks: it has no id, is not a separator and opens
            // no submenu.
            item.isSectionHeader = ! captured.separator && captured.id == 0 && captured.subMenu.empty();
            // An empty menu is enough to mark the item as one that opens a submenu; the entries
            // themselves are drawn in a column of their own when a path asks for them.
            if (! captured.subMenu.empty())
                item.subMenu = std::make_unique<juce::PopupMenu>();
            const auto h = captured.separator ? separatorHeight : rowHeight;
            const juce::Rectangle<int> area (0, y, columnWidth - 4, h);
            if (item.isSectionHeader)
                lf.drawPopupMenuSectionHeaderWithOptions (g, area, item.text, options);
            else
                lf.drawPopupMenuItemWithOptions (g, area, false, item, options);
            y += h;
        }
    }
    return image;
}
} // namespace

TEST_F (MainComponentMenusTest, ScreenshotsOfTheThreeMenus)
{
    knowTheSyntheticList();
    // With an instrument selected, the effect menu also shows its "Add Effect for" entry in the
    // picture.
    auto* synth = instrumentOnMixer();
    select (synth);

    main.showModulesMenu();
    // Each menu is drawn before the next one opens, because the last captured menu is then a
    // different one.
    const auto modules = drawCaptured (menus.last().items, { { "Chance" }, { "Pitch" } });
    main.showInstrumentSelector();
    // Gives four columns: the top level, the built-in instruments, the makers under VST3 and the
    // plug-ins of one maker.
    const auto instruments = drawCaptured (menus.last().items, { { "Internal" }, { "VST3" }, { "VST3", "Acme" } });
    main.showEffectSelector();
    const auto effects = drawCaptured (menus.last().items, { { "Internal" }, { "LV2", "Unknown" } });

    for (const auto* image : { &modules, &instruments, &effects })
    {
        // Text was drawn: the first row holds pixels of more than one colour.
        std::set<juce::uint32> colours;
        // The first row starts at y 4 and is 24 high, so y 16 runs through its middle, where the
        // text is. x stops at 250, inside the 256 pixels of the first column.
        for (int x = 0; x < 250; ++x)
            colours.insert (image->getPixelAt (x, 16).getARGB());
        EXPECT_GT (colours.size(), 2u);
    }
    zarpo::testing::saveShot (modules, "MainComponentMenus", "modules menu");
    zarpo::testing::saveShot (instruments, "MainComponentMenus", "instruments menu");
    zarpo::testing::saveShot (effects, "MainComponentMenus", "effects menu");
}
