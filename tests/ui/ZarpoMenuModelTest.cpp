/*
 * Checks the menus of a real MainComponent by building them through its menu model, capturing them
 * as plain item trees, and comparing texts, ids, ticks, enabled states and shortcuts. Choices are
 * sent to the model by id, and their effect is read back from the project, the canvas, the window
 * or its status text. Menus are built afresh for each look, so a test must fetch a menu again
 * after changing state. The status text serves as a probe: id 35 puts "MTS-ESP: Off" there, and a
 * later choice that should do nothing must leave it standing.
 */
#include "ui/ZarpoMenuModel.h"

#include "composition/GroupNode.h"
#include "composition/MixerNode.h"
#include "composition/Pattern.h"
#include "core/ZarpoProject.h"
#include "support/MTSState.h"
#include "support/MessageLoop.h"
#include "support/TempHome.h"
#include "ui/MainComponent.h"
#include "ui/canvas/NodeCanvas.h"
#include "ui/lookandfeel/ZarpoLookAndFeel.h"
#include "ui/support/MenuCapture.h"
#include "ui/support/ScopedLookAndFeel.h"
#include "ui/support/UiSnapshot.h"

#include <gtest/gtest.h>

#include <tuple>

using zarpo::MainComponent;
using zarpo::testing::CapturedItem;
using zarpo::testing::MenuCapture;

namespace
{
// A submenu's own entry has no id.
bool isSubMenu (const CapturedItem& item) { return ! item.separator && item.id == 0; }

// Depth-first search: an entry is tested before its own submenu, and that submenu before the next
// sibling. The result points into the vector passed in, so that vector must outlive it. Id 0 is no
// use here, as it would match the first submenu's entry.
const CapturedItem* findItem (const std::vector<CapturedItem>& items, int id)
{
    for (const auto& item : items)
    {
        if (! item.separator && item.id == id)
            return &item;
        if (const auto* inner = findItem (item.subMenu, id))
            return inner;
    }
    return nullptr;
}

// Looks at the given level only, unlike findItem, and also returns a pointer into the caller's
// vector. Null means that no submenu entry has exactly this text.
const CapturedItem* findSubMenu (const std::vector<CapturedItem>& items, const juce::String& text)
{
    for (const auto& item : items)
        if (isSubMenu (item) && item.text == text)
            return &item;
    return nullptr;
}

/** Item texts, separators as "-", submenus as "> name". */
juce::StringArray outline (const std::vector<CapturedItem>& items)
{
    // Submenus are named but not entered, so an outline pins one level of a menu and says nothing
    // about what lies below it.
    juce::StringArray texts;
    for (const auto& item : items)
        texts.add (item.separator ? juce::String ("-") : isSubMenu (item) ? "> " + item.text : item.text);
    return texts;
}

// Gives each test its own window and support objects, with helpers to read a menu, choose from it
// and put nodes on the canvas.
class ZarpoMenuModelTest : public ::testing::Test
{
protected:
    // The theme is static state that outlives the window, so a test that applied one would
    // otherwise hand it on to the next test in the process.
    ~ZarpoMenuModelTest() override { zarpo::ZarpoLookAndFeel::resetThemeForTesting(); }

    // Asks the model for the menu on every call, so the result reflects the state at that moment.
    // An index past the last name is allowed: StringArray then yields an empty name, which the
    // test with index 4 relies on.
    std::vector<CapturedItem> menu (int index)
    {
        auto* model = main.getMenuModel();
        return MenuCapture::itemsOf (model->getMenuForIndex (index, model->getMenuBarNames()[index]));
    }

    // Keeps the captured menu in the items member so that the returned reference stays valid. The
    // next call replaces that vector, so two results must not be held at once. A missing id
    // throws, since the ASSERT macros cannot be used in a function that returns a value; gtest
    // reports the exception as a failure.
    const CapturedItem& item (int index, int id)
    {
        items = menu (index);
        const auto* found = findItem (items, id);
        if (found == nullptr)
            throw std::runtime_error ("no item " + std::to_string (id));
        return *found;
    }

    // Goes straight to the model, so an entry's enabled state does not hold a choice back, and ids
    // that no menu shows can be sent too. The menu index passed is 0 whichever menu the id belongs
    // to.
    void choose (int id) { main.getMenuModel()->menuItemSelected (id, 0); }

    // The project takes ownership before the canvas is given the raw pointer, and only then can
    // the canvas be asked for the component. No undo snapshot is pushed here; a test that needs
    // one does it after this call.
    template <typename Node>
    zarpo::NodeComponent* addNode (const juce::String& name)
    {
        auto node = std::make_unique<Node>();
        node->name = name;
        auto* raw = node.get();
        main.getProject()->addNode (std::move (node));
        main.getCanvas()->addNode (raw);
        return main.getCanvas()->findNodeComponentForNode (raw);
    }

    // Finds the node by its dynamic type, not its name, and returns the component on the canvas,
    // or null if the project has no mixer.
    zarpo::NodeComponent* mixer()
    {
        for (const auto& node : main.getProject()->getNodes())
            if (dynamic_cast<zarpo::MixerNode*> (node.get()) != nullptr)
                return main.getCanvas()->findNodeComponentForNode (node.get());
        return nullptr;
    }

    // The order of these members matters: they are built from top to bottom and destroyed in
    // reverse, so the temporary home, the tuning state and the look are in place before the window
    // is created and remain until it is gone.
    zarpo::testing::TempHome home;
    zarpo::testing::FreshMTSState freshTuning;
    zarpo::testing::ScopedLookAndFeel lookAndFeel;
    MainComponent main;
    std::vector<CapturedItem> items;
};
} // namespace

TEST_F (ZarpoMenuModelTest, TheBarShowsFourMenusAndTheFileMenuInOrder)
{
    EXPECT_EQ (main.getMenuBar().getModel(), main.getMenuModel());
    EXPECT_EQ (main.getMenuModel()->getMenuBarNames(), juce::StringArray ({ "File", "Edit", "View", "Help" }));
    // Index 4 is one past Help, and must give an empty menu.
    EXPECT_TRUE (menu (4).empty());

    const auto file = menu (0);
    EXPECT_EQ (outline (file),
               juce::StringArray ({ "New Project", "Open...", "> Open Recent", "-", "Save", "Save As...", "Export Audio...", "-",
                                    "Project Details...", "Randomize Project", "Generate Song Structure...",
                                    "Count-in before recording", "> Demo Projects", "-", "Audio Settings...", "MIDI Settings...",
                                    "OSC Settings...", "> Microtuning Settings", "Plugin Settings...", "Keyboard Shortcuts...", "-",
                                    "Quit Zarpo" }));
    // The outline fixes the order of the entries but not their ids. Since choices are made by id,
    // each text is tied to its number here; the numbers do not follow the menu order.
    const std::pair<int, const char*> ids[] = { { 1, "New Project" },         { 2, "Open..." },
                                                { 3, "Save" },                { 4, "Save As..." },
                                                { 5, "Export Audio..." },     { 61, "Project Details..." },
                                                { 62, "Randomize Project" },  { 60, "Generate Song Structure..." },
                                                { 63, "Count-in before recording" }, { 6, "Audio Settings..." },
                                                { 31, "MIDI Settings..." },   { 44, "OSC Settings..." },
                                                { 46, "Plugin Settings..." }, { 43, "Keyboard Shortcuts..." },
                                                { 7, "Quit Zarpo" } };
    for (const auto& [id, text] : ids)
    {
        SCOPED_TRACE (text);
        const auto* found = findItem (file, id);
        ASSERT_NE (found, nullptr);
        EXPECT_EQ (found->text, text);
        EXPECT_TRUE (found->enabled);
    }
    EXPECT_FALSE (findItem (file, 63)->ticked);

    EXPECT_EQ (outline (menu (3)), juce::StringArray ({ "Documentation", "About Zarpo" }));
    EXPECT_EQ (item (3, 300).shortcut, main.getShortcutManager().getShortcutDescription ("showDocs"));
    EXPECT_EQ (item (3, 301).text, "About Zarpo");
}

TEST_F (ZarpoMenuModelTest, ShortcutTextsFollowTheKeysInForceWhenAMenuOpens)
{
    auto& shortcuts = main.getShortcutManager();
    const std::tuple<int, int, const char*> rows[] = { { 0, 3, "saveProject" }, { 1, 10, "undo" }, { 1, 18, "groupNodes" },
                                                       { 2, 30, "toggleModPanel" }, { 2, 34, "zoomToFit" } };
    for (const auto& [menuIndex, id, command] : rows)
    {
        SCOPED_TRACE (command);
        // Without this check, a command with no key would pass the next comparison, as both texts
        // would be empty.
        ASSERT_TRUE (shortcuts.getShortcutDescription (command).isNotEmpty());
        EXPECT_EQ (item (menuIndex, id).shortcut, shortcuts.getShortcutDescription (command));
    }
    // Rebound: the next opening shows the new key; unbound: no text at all.
    shortcuts.setKeyForCommand ("saveProject", juce::KeyPress ('k', juce::ModifierKeys::altModifier, 0));
    EXPECT_EQ (item (0, 3).shortcut, juce::KeyPress ('k', juce::ModifierKeys::altModifier, 0).getTextDescription());
    shortcuts.setKeyForCommand ("undo", {});
    EXPECT_TRUE (item (1, 10).shortcut.isEmpty());
    // Project Details has no key to show, so its text is empty without any unbinding.
    EXPECT_TRUE (item (0, 61).shortcut.isEmpty());
}

// Shows that the entries depend on what is selected and, for Ungroup, on the order of selection.
// The Mixer alone enables none of the node entries, but it does not block them when other nodes
// are selected with it.
TEST_F (ZarpoMenuModelTest, EditEntriesFollowTheSelection)
{
    auto* patternA = addNode<zarpo::Pattern> ("Pattern 1");
    auto* patternB = addNode<zarpo::Pattern> ("Pattern 2");
    auto* group = addNode<zarpo::GroupNode> ("Group 1");
    ASSERT_NE (mixer(), nullptr);
    auto& canvas = *main.getCanvas();

    struct Case
    {
        const char* name;
        std::vector<zarpo::NodeComponent*> selected;   // the last added becomes primary
        bool cutCopyDeleteExport, group, ungroup;
    };
    // The same kinds of node appear in both orders: Group then Pattern leaves the Pattern primary,
    // so Ungroup is off; Pattern then Group makes the Group primary, so it is on. Neither pair can
    // be grouped, while two Patterns can, even with the Mixer selected as well.
    const Case cases[] = {
        { "nothing", {}, false, false, false },
        { "only the Mixer", { mixer() }, false, false, false },
        { "one Pattern", { patternA }, true, false, false },
        { "a Group and a Pattern", { group, patternA }, true, false, false },
        { "two Patterns and the Mixer", { mixer(), patternA, patternB }, true, true, false },
        { "a Pattern, then a Group", { patternA, group }, true, false, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        canvas.deselectAll();
        // The first node starts the selection and the rest extend it, in the listed order, which
        // decides the primary one. For the empty case the loop does not run and the canvas stays
        // deselected.
        for (size_t i = 0; i < c.selected.size(); ++i)
            i == 0 ? canvas.selectNode (c.selected[i]) : canvas.addToSelection (c.selected[i]);
        const auto edit = menu (1);
        for (const int id : { 12, 13, 15, 16 })
            EXPECT_EQ (findItem (edit, id)->enabled, c.cutCopyDeleteExport) << id;
        // Paste and Import Patch do not depend on the selection, so they are expected to be
        // enabled in every case.
        EXPECT_TRUE (findItem (edit, 14)->enabled);
        EXPECT_TRUE (findItem (edit, 17)->enabled);
        EXPECT_EQ (findItem (edit, 18)->enabled, c.group);
        EXPECT_EQ (findItem (edit, 19)->enabled, c.ungroup);
    }
    EXPECT_EQ (outline (menu (1)), juce::StringArray ({ "Undo", "Redo", "-", "Cut", "Copy", "Paste", "Delete", "-",
                                                       "Export Selection...", "Import Patch...", "-", "Group Selection",
                                                       "Ungroup" }));
}

TEST_F (ZarpoMenuModelTest, UndoAndRedoAreEnabledByTheHistoryAndEachStepRefreshesTheBar)
{
    // Counts the refresh messages that reach the menu bar's listeners. Only an increase is tested,
    // not an exact number, because several requests may arrive as one message.
    struct Counter : juce::MenuBarModel::Listener
    {
        int changes = 0;
        void menuBarItemsChanged (juce::MenuBarModel*) override { ++changes; }
        void menuCommandInvoked (juce::MenuBarModel*, const juce::ApplicationCommandTarget::InvocationInfo&) override {}
    } counter;
    main.getMenuModel()->addListener (&counter);
    // The start-up's own refresh is delivered first, so that each step below is seen alone.
    main.getMenuModel()->menuItemsChanged();
    ASSERT_TRUE (zarpo::testing::pumpUntil ([&] { return counter.changes > 0; }));
    // Takes the count before running the step, then pumps the message loop until it grows, since
    // the refresh is delivered later and not inside the step itself. The result is false if no
    // refresh arrives.
    auto refreshedAfter = [&] (auto&& step)
    {
        const auto before = counter.changes;
        step();
        return zarpo::testing::pumpUntil ([&] { return counter.changes > before; });
    };

    EXPECT_FALSE (item (1, 10).enabled);
    EXPECT_FALSE (item (1, 11).enabled);
    // The snapshot is pushed after the node is added, so undo has an earlier state to return to:
    // from Mixer and Pattern, two nodes, back to the Mixer alone. Redo then brings the count to
    // two again.
    EXPECT_TRUE (refreshedAfter ([&] { addNode<zarpo::Pattern> ("Pattern 1"); main.pushUndoSnapshot(); }));
    EXPECT_TRUE (item (1, 10).enabled);
    EXPECT_FALSE (item (1, 11).enabled);

    EXPECT_TRUE (refreshedAfter ([&] { choose (10); }));
    EXPECT_EQ (main.getProject()->getNodes().size(), 1u);
    EXPECT_FALSE (item (1, 10).enabled);
    EXPECT_TRUE (item (1, 11).enabled);

    EXPECT_TRUE (refreshedAfter ([&] { choose (11); }));
    EXPECT_EQ (main.getProject()->getNodes().size(), 2u);
    // The counter is local while the model lives on in the fixture, so it has to be unregistered
    // before this scope ends.
    main.getMenuModel()->removeListener (&counter);
}

TEST_F (ZarpoMenuModelTest, OpenRecentListsTheFilesThatStillExistAndClearsAtOnce)
{
    // Returns a copy, because the items vector it was found in is replaced by the next call. It
    // expects the submenu entry to be present even when there is nothing to list.
    auto openRecent = [this] { items = menu (0); return *findSubMenu (items, "Open Recent"); };
    EXPECT_FALSE (openRecent().enabled);

    const auto folder = home.getFolder();
    const auto first = folder.getChildFile ("First.zpi"), gone = folder.getChildFile ("Gone.zpi"),
               last = folder.getChildFile ("Last Song.zpi");
    for (const auto& f : { first, gone, last })
        ASSERT_TRUE (f.replaceWithText ("<ZarpoProject/>"));
    auto& recent = main.getRecentFiles();
    // Added in reverse, so the list reads First, Gone, Last Song, at positions 0, 1 and 2.
    for (const auto& f : { last, gone, first })
        recent.addFile (f);   // the newest comes first
    ASSERT_TRUE (gone.deleteFile());

    const auto submenu = openRecent();
    EXPECT_TRUE (submenu.enabled);
    ASSERT_EQ (submenu.subMenu.size(), 4u);
    // An id is 200 plus the position in the full list, not in the visible one. Gone.zpi is left
    // out but keeps position 1, so Last Song.zpi has id 202 and 201 is absent. Numbering only the
    // visible entries would make a choice open the wrong file.
    EXPECT_EQ (submenu.subMenu[0].id, 200);
    EXPECT_EQ (submenu.subMenu[0].text, "First.zpi");
    EXPECT_EQ (submenu.subMenu[1].id, 202);
    EXPECT_EQ (submenu.subMenu[1].text, "Last Song.zpi");
    EXPECT_TRUE (submenu.subMenu[2].separator);
    EXPECT_EQ (submenu.subMenu[3].id, 199);
    EXPECT_EQ (submenu.subMenu[3].text, "Clear Recent Files");

    // An entry opens through the project files; one past the list's end opens nothing.
    choose (35);
    choose (200);
    EXPECT_EQ (main.getStatusText(), "Loaded: First.zpi");
    choose (35);
    // This must hold before the next choice, or an unchanged status line would prove nothing. The
    // list has three positions, so id 203 is the first one past its end.
    ASSERT_EQ (main.getStatusText(), "MTS-ESP: Off");
    choose (203);
    EXPECT_EQ (main.getStatusText(), "MTS-ESP: Off");

    choose (199);
    EXPECT_EQ (recent.getNumFiles(), 0);
    EXPECT_FALSE (openRecent().enabled);
    // Clearing empties the list only; the files on disk are left alone.
    EXPECT_TRUE (last.existsAsFile());

    // Only stale entries: disabled too.
    recent.addFile (first);
    ASSERT_TRUE (first.deleteFile());
    EXPECT_FALSE (openRecent().enabled);
}

TEST_F (ZarpoMenuModelTest, ViewTextsAndTicksFollowTheWindow)
{
    EXPECT_EQ (item (2, 30).text, "Show Modulation Matrix");
    EXPECT_EQ (item (2, 41).text, "Hide Tooltips");
    // The starting state of the minimap is read, not assumed, and the later texts are derived from
    // it.
    const auto minimapShown = main.getCanvas()->isMinimapVisible();
    EXPECT_EQ (item (2, 42).text, minimapShown ? "Hide Minimap" : "Show Minimap");

    choose (30);
    EXPECT_TRUE (main.isModPanelVisible());
    EXPECT_TRUE (main.modMatrixButton.getToggleState());
    EXPECT_EQ (item (2, 30).text, "Hide Modulation Matrix");
    choose (41);
    EXPECT_FALSE (main.areTooltipsEnabled());
    EXPECT_EQ (item (2, 41).text, "Show Tooltips");
    choose (42);
    EXPECT_EQ (item (2, 42).text, minimapShown ? "Show Minimap" : "Hide Minimap");

    // The empty third text is a placeholder, filled in below once it is known whether the minimap
    // is now shown. The choice of 42 has just flipped it, hence the text opposite to the one at
    // the start.
    juce::StringArray expected ({ "Hide Modulation Matrix", "Show Tooltips", "", "Performance View", "-", "Zoom In", "Zoom Out",
                                  "Fit to Window", "-", "> Theme", "> UI Scale" });
    expected.set (2, minimapShown ? "Show Minimap" : "Hide Minimap");
    EXPECT_EQ (outline (menu (2)), expected);

    struct ThemeCase
    {
        const char* name;
        int chosen;     // a menu id, or -1 for the unlisted theme
        int ticked;     // the one ticked entry, 0 for none
    };
    // Dark comes after two other themes so that its tick has to move back. Midnight has no menu
    // entry and is applied directly; with 0 as the expected tick, all three listed entries must be
    // unticked.
    const ThemeCase themes[] = { { "light", 51, 51 }, { "high contrast", 52, 52 }, { "dark", 50, 50 }, { "midnight", -1, 0 } };
    for (const auto& t : themes)
    {
        SCOPED_TRACE (t.name);
        if (t.chosen > 0)
            choose (t.chosen);
        else
            main.applyTheme ((int) zarpo::ThemeId::Midnight);
        for (const int id : { 50, 51, 52 })
            EXPECT_EQ (item (2, id).ticked, id == t.ticked) << id;
    }
    EXPECT_EQ (zarpo::ZarpoLookAndFeel::getActiveThemeId(), (int) zarpo::ThemeId::Midnight);

    // Zoom entries act about the canvas centre as the keys do.
    const auto zoom = main.getCanvas()->getZoomLevel();
    choose (32);
    // One step multiplies the zoom by 1.25 and the opposite step divides by it, so a level of 1.0
    // goes to 1.25 and back to 1.0. The float comparison allows for rounding on the way.
    EXPECT_FLOAT_EQ (main.getCanvas()->getZoomLevel(), zoom * 1.25f);
    choose (33);
    EXPECT_FLOAT_EQ (main.getCanvas()->getZoomLevel(), zoom);
}

TEST_F (ZarpoMenuModelTest, UiScaleEntriesTickWithinTheirMarginAndSetAUserScale)
{
    struct Case
    {
        float scale;
        std::vector<int> ticked;
    };
    // Ticks go by nearness, so there may be two or none. A scale of 0.7 is 0.03 from 67% and 0.05
    // from 75%, and both are ticked; 0.6 is about 0.07 from 67% and 0.1 from 50%, and neither is.
    const Case cases[] = { { 0.7f, { 696, 697 } }, { 0.6f, {} }, { 1.0f, { 700 } }, { 2.0f, { 704 } }, { 3.0f, { 706 } }, { 0.5f, { 695 } } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.scale);
        main.setUIScale (c.scale);
        // The captured menu is held in a local because scaleMenu points into it.
        const auto view = menu (2);
        const auto* scaleMenu = findSubMenu (view, "UI Scale");
        ASSERT_NE (scaleMenu, nullptr);
        std::vector<int> ticked;
        for (const auto& entry : scaleMenu->subMenu)
            if (entry.ticked)
                ticked.push_back (entry.id);
        EXPECT_EQ (ticked, c.ticked);
    }
    items = menu (2);
    juce::StringArray ids;
    for (const auto& entry : findSubMenu (items, "UI Scale")->subMenu)
        ids.add (juce::String (entry.id) + " " + entry.text);
    // The ids are not contiguous: 698 is followed by 700. An entry's scale therefore cannot be
    // worked out from its id by counting from 695.
    EXPECT_EQ (ids, juce::StringArray ({ "695 50%", "696 67%", "697 75%", "698 85%", "700 100%", "701 125%", "702 150%",
                                         "703 175%", "704 200%", "705 250%", "706 300%" }));

    main.setSize (1600, 1000);
    choose (702);
    EXPECT_FLOAT_EQ (main.getUIScale(), 1.5f);
    // A choice has to reach the global scale as well as the window's own value.
    EXPECT_FLOAT_EQ (zarpo::globalUIScale(), 1.5f);
    choose (700);
    EXPECT_FLOAT_EQ (main.getUIScale(), 1.0f);
}

TEST_F (ZarpoMenuModelTest, ThePluginEditorsFileMenuHoldsOnlyTuningAndShortcuts)
{
    // Taken before the switch, to show below that plugin mode leaves the other three menus'
    // outlines as they were.
    const auto edit = menu (1), view = menu (2), help = menu (3);
    main.setPluginModeMenus (true);
    ASSERT_TRUE (main.getMenuModel()->isPluginMode());
    EXPECT_EQ (main.getMenuBar().getModel(), main.getMenuModel());

    const auto file = menu (0);
    EXPECT_EQ (outline (file), juce::StringArray ({ "> Microtuning Settings", "Keyboard Shortcuts..." }));
    // The tuning submenu is entry 0, so the shortcuts entry is at index 1 and keeps the id it has
    // in the full menu.
    EXPECT_EQ (file[1].id, 43);
    // Ids 35 to 37 are found by descending into the tuning submenu, as the only other entry at the
    // top level is 43. Plugin mode disables 37 and leaves the other two usable.
    const auto* master = findItem (file, 37);
    ASSERT_NE (master, nullptr);
    EXPECT_FALSE (master->enabled);
    EXPECT_TRUE (findItem (file, 35)->enabled);
    EXPECT_TRUE (findItem (file, 36)->enabled);

    EXPECT_EQ (outline (menu (1)), outline (edit));
    EXPECT_EQ (outline (menu (2)), outline (view));
    EXPECT_EQ (outline (menu (3)), outline (help));
}

TEST_F (ZarpoMenuModelTest, NodeCommandsReachTheirMembersAndIdsWithoutACommandDoNothing)
{
    // New works at once (Open, Save and Save As ask for a file: the lifecycle tests answer them).
    choose (1);
    // The new project's message also shows that id 1 acts without waiting for an answer.
    EXPECT_EQ (main.getStatusText(), "New project created");
    choose (35);
    // With nothing selected the node commands refuse in their own words, or stay silent. (Export
    // Audio, Paste and Import Patch open windows or read the desktop: their own tests choose them.)
    const std::tuple<int, const char*, const char*> commands[] = { { 12, "cut", "MTS-ESP: Off" },
                                                                   { 13, "copy", "MTS-ESP: Off" },
                                                                   { 16, "export selection", "Select nodes to export" },
                                                                   { 18, "group", "Select 2+ nodes to group" },
                                                                   { 19, "ungroup", "MTS-ESP: Off" } };
    // Each round starts from "MTS-ESP: Off". Id 8 must leave it alone, and then the command either
    // writes its own refusal or stays silent, in which case the same text is expected again.
    for (const auto& [id, name, status] : commands)
    {
        SCOPED_TRACE (name);
        choose (8);   // no such id: nothing
        choose (id);
        EXPECT_EQ (main.getStatusText(), status);
        // Reset the line through an id that reports something else.
        choose (35);
        EXPECT_EQ (main.getStatusText(), "MTS-ESP: Off");
    }
    // Ids outside the commands must fall through without touching the status line. 220 and 230 lie
    // above the range tried for demo projects, which starts at 210.
    for (const int id : { 100, 101, 8, 0, 220, 230 })
    {
        SCOPED_TRACE (id);
        choose (id);
        EXPECT_EQ (main.getStatusText(), "MTS-ESP: Off");
    }
    // A demo project that ships loads through the project files; an id past the set does nothing.
    const auto demos = zarpo::ZarpoMenuModel::demoProjectResources().size();
    // How many demos there are depends on the resources built in, so both checks are conditional:
    // loading needs at least one.
    if (demos > 0)
    {
        choose (210);
        EXPECT_EQ (main.getStatusText(), "Demo: Ambient Drift");
        choose (35);
    }
    // The first id past the set is 210 plus the count: with three demos that is 213. The limit of
    // ten keeps the id below 220, which the loop above has already tried.
    if (demos < 10)
    {
        choose (210 + demos);
        EXPECT_EQ (main.getStatusText(), "MTS-ESP: Off");
    }
}

TEST_F (ZarpoMenuModelTest, PerformanceViewOpensFromTheViewMenu)
{
    main.setSize (1600, 1000);
    choose (45);
    EXPECT_TRUE (main.isPerformanceViewVisible());
    EXPECT_NE (main.getPerformanceView(), nullptr);
    // The performance view takes over the window, so the menu bar must be hidden while it is open.
    EXPECT_FALSE (main.getMenuBar().isVisible());
    EXPECT_NE (main.getStatusText(), "Not available yet");
}

TEST_F (ZarpoMenuModelTest, CountInSwitchesFromTheFileMenuAndItsTickFollows)
{
    // Builds the File menu again on each call and searches its top level only. A missing entry is
    // recorded as a failure and false is returned, because a lambda with a result cannot use
    // ASSERT.
    const auto ticked = [this]
    {
        for (const auto& item : menu (0))
            if (item.id == 63)
                return item.ticked;
        ADD_FAILURE() << "no count-in item";
        return false;
    };
    // The starting state is read so that the test holds for either default. Choosing the entry
    // twice must flip the setting and then bring it back.
    const bool before = main.isCountInEnabled();
    EXPECT_EQ (ticked(), before);
    choose (63);
    EXPECT_EQ (main.isCountInEnabled(), ! before);
    EXPECT_EQ (ticked(), ! before);
    EXPECT_EQ (main.getStatusText(), before ? "Count-in: off (recording starts immediately)"
                                            : "Count-in: on (4-beat pre-roll before recording)");
    choose (63);
    EXPECT_EQ (main.isCountInEnabled(), before);
}

TEST_F (ZarpoMenuModelTest, DeleteRemovesEverySelectedNodeButTheMixer)
{
    auto& project = *main.getProject();
    auto& canvas = *main.getCanvas();
    // Names come in project order, so the comparisons check which nodes remain as well as their
    // order. The Mixer stands first, being there before the test adds anything.
    auto names = [&]
    {
        juce::StringArray result;
        for (const auto& node : project.getNodes())
            result.add (node->name);
        return result;
    };
    auto* a = addNode<zarpo::Pattern> ("A");
    auto* b = addNode<zarpo::Pattern> ("B");
    addNode<zarpo::Pattern> ("C");

    canvas.selectNode (a);
    choose (15);
    // The deleted node's component pointer must not be used from here on; the same goes for b
    // after the next deletion.
    EXPECT_EQ (names(), juce::StringArray ({ "Mixer", "B", "C" }));

    // The Mixer among several: the others go, the Mixer stays.
    canvas.deselectAll();
    canvas.selectNode (mixer());
    canvas.addToSelection (b);
    choose (15);
    EXPECT_EQ (names(), juce::StringArray ({ "Mixer", "C" }));

    // A group selected with its own member: deleting the group takes the member, which is then
    // not deleted a second time.
    auto* member = main.getCanvas()->findNodeComponentForNode (project.getNodes().back().get());
    // The group is added after the member is fetched. The other way round, the last node in the
    // project would be the group itself and not C.
    auto* group = addNode<zarpo::GroupNode> ("G");
    auto* groupNode = dynamic_cast<zarpo::GroupNode*> (group->getNode());
    // Membership is recorded on both sides: the group lists the child's id, and the child holds
    // the group's id. Both links are set by hand here, without the Group command.
    groupNode->addChild (member->getNode()->id.toString());
    member->getNode()->groupId = groupNode->id.toString();
    canvas.deselectAll();
    canvas.selectNode (group);
    canvas.addToSelection (member);
    choose (15);
    EXPECT_EQ (names(), juce::StringArray ({ "Mixer" }));
}

TEST_F (ZarpoMenuModelTest, DemoProjectTitlesSplitTheResourceNameAtItsCapitals)
{
    // A space goes before each capital after the first, and everything from "_zpi" on is dropped,
    // including a trailing number: "MarkovPiano_zpi_2" gives "Markov Piano". A single word gains
    // no space.
    const std::pair<const char*, const char*> names[] = { { "AmbientDrift_zpi", "Ambient Drift" },
                                                          { "LiveCodeEnsemble_zpi", "Live Code Ensemble" },
                                                          { "MarkovPiano_zpi_2", "Markov Piano" },
                                                          { "Solo_zpi", "Solo" } };
    for (const auto& [resource, title] : names)
        EXPECT_EQ (zarpo::ZarpoMenuModel::demoProjectTitle (resource), title) << resource;

    items = menu (0);
    const auto* demos = findSubMenu (items, "Demo Projects");
    ASSERT_NE (demos, nullptr);
    const auto resources = zarpo::ZarpoMenuModel::demoProjectResources();
    // The sizes must agree before the entries are indexed. Ids follow the order of the resources,
    // so the third one has id 212. With no resources, the submenu must still exist and be empty.
    ASSERT_EQ ((int) demos->subMenu.size(), resources.size());
    for (int i = 0; i < resources.size(); ++i)
        EXPECT_EQ (demos->subMenu[(size_t) i].id, 210 + i);
}

TEST_F (ZarpoMenuModelTest, TheBarShowsItsNamesAndAnOpenMenuReadsInEachTheme)
{
    main.setSize (1600, 1000);
    auto& look = lookAndFeel.lookAndFeel;
    const auto names = main.getMenuModel()->getMenuBarNames();
    // Adds up the widths of the names before the given index to get that name's left edge. The
    // index may equal the number of names, which gives the right edge of the last one.
    auto menuX = [&] (int index)
    {
        int x = 0;
        for (int i = 0; i < index; ++i)
            x += look.getMenuBarItemWidth (main.getMenuBar(), i, names[i]);
        return x;
    };
    struct Case
    {
        const char* theme;
        zarpo::ThemeId id;
        int menuIndex, highlighted;
    };
    const Case cases[] = { { "dark", zarpo::ThemeId::Dark, 0, 3 },
                           { "light", zarpo::ThemeId::Light, 1, 14 },
                           { "high-contrast", zarpo::ThemeId::HighContrast, 2, 30 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.theme);
        main.applyTheme ((int) c.id);
        // The picture is taken after the theme is applied, so the bar's background has to be
        // sampled anew from it each time. The point at x 1500 is far to the right of the names in
        // a window 1600 wide.
        auto shot = zarpo::testing::snapshotOf (main);
        // Each name is drawn on the bar: its first cell holds pixels other than the bar's own.
        const auto barColour = shot.getPixelAt (1500, 12);
        for (int i = 0; i < names.size(); ++i)
        {
            bool drawn = false;
            // Scans the name's own cell, from its left edge to the next one's, in rows 4 to 19,
            // and stops at the first pixel that differs from the background.
            for (int x = menuX (i); x < menuX (i + 1) && ! drawn; ++x)
                for (int y = 4; y < 20 && ! drawn; ++y)
                    drawn = shot.getPixelAt (x, y) != barColour;
            EXPECT_TRUE (drawn) << names[i];
        }
        {
            // The inner block ends the Graphics object before the image is saved, so that drawing
            // is finished by then.
            juce::Graphics g (shot);
            // The menu is painted onto the window's picture, with its left edge under its name and
            // its top just below the bar. The highlighted id is an entry of that same menu: 3 in
            // File, 14 in Edit, 30 in View.
            const auto area = MenuCapture::paintMenu (g, menu (c.menuIndex), { menuX (c.menuIndex), MainComponent::menuBarHeight }, look,
                                                      c.highlighted);
            EXPECT_GT (area.getHeight(), 200);
        }
        zarpo::testing::saveShot (shot, "MainComponent", juce::String ("window-menu-open-") + c.theme);
    }
}
