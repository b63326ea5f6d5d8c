/*
 * Drives the preset browser against preset files in a temporary home and checks what it lists,
 * changes on disk and asks the user. writePreset() makes the files, scanPresets() reads them into
 * the library and the panel shows what the library holds, so files added later need a new scan and
 * then refreshPresetList(). Filters and clicks alter the shown list, so rows are mostly looked up
 * by name through rowOf(). Three tests stand outside the fixture: an empty library, no library at
 * all, and the browser inside the main window.
 */
#include "composition/MixerNode.h"
#include "composition/Pattern.h"
#include "composition/transformers/Arpeggiator.h"
#include "core/PresetManager.h"
#include "core/ZarpoProject.h"
#include "support/ProgramLog.h"
#include "support/TempHome.h"
#include "ui/MainComponent.h"
#include "ui/canvas/NodeCanvas.h"
#include "ui/dialogs/ModalAnswers.h"
#include "ui/dialogs/PresetBrowserPanel.h"
#include "ui/lookandfeel/ZarpoLookAndFeel.h"
#include "ui/support/PixelProbe.h"
#include "ui/support/ScopedLookAndFeel.h"
#include "ui/support/SyntheticInput.h"
#include "ui/support/UiSnapshot.h"

#include <gtest/gtest.h>

namespace zarpo
{
namespace
{
using namespace zarpo::testing;

// The fields hold plain pointers, so text made at run time has to outlive the call that gets the
// spec. An entry may stop after the favourite flag, as the fields behind it have defaults.
struct PresetSpec
{
    const char* file;
    const char* name;
    const char* category;
    const char* tags;
    bool favourite;
    const char* description = "";
    const char* author = "";
    bool factory = false;
};

void writePreset (const juce::File& root, const PresetSpec& spec)
{
    juce::XmlElement xml ("ZarpoPreset");
    auto* meta = xml.createNewChildElement ("Metadata");
    meta->setAttribute ("name", spec.name);
    meta->setAttribute ("category", spec.category);
    meta->setAttribute ("tags", spec.tags);
    meta->setAttribute ("favorite", spec.favourite ? "1" : "0");
    meta->setAttribute ("description", spec.description);
    meta->setAttribute ("author", spec.author);
    meta->setAttribute ("isFactory", spec.factory ? "1" : "0");
    xml.createNewChildElement ("NodeState");
    // The category is both an attribute and the folder name, so a.zpp of "Keys" lands in
    // Keys/a.zpp. Later tests check files by such paths.
    const auto file = root.getChildFile (spec.category).getChildFile (spec.file);
    file.getParentDirectory().createDirectory();
    // An ASSERT in a helper returns from the helper alone: the failure is recorded, but the caller
    // goes on.
    ASSERT_TRUE (xml.writeTo (file));
}

juce::StringArray namesOf (const std::vector<PresetInfo>& presets)
{
    juce::StringArray names;
    for (const auto& p : presets)
        names.add (p.name);
    return names;
}

/** A small library in a temporary home: two categories, tags in two cases, favourites, a factory preset. */
class PresetBrowserPanelTest : public ::testing::Test
{
protected:
    PresetBrowserPanelTest()
    {
        const PresetSpec specs[] {
            { "a.zpp", "Glass Pad", "Keys", "warm, pad", true, "Soft glass", "Ana" },
            { "b.zpp", "Dark Pad", "Keys", "pad, dark", false, "", "Ben" },
            { "c.zpp", "Pluck", "Keys", "Warm", true, "Short pluck", "" },
            { "d.zpp", "Sub Pad", "Bass", "pad, warm", true },
            { "e.zpp", "Factory Bass", "Bass", "", false, "", "", true },
        };
        for (const auto& spec : specs)
            writePreset (root, spec);
        // The files have to exist before the scan, and the scan has to come before the panel is
        // built, for the first list to hold all five.
        library.scanPresets();
        panel = std::make_unique<PresetBrowserPanel> (&library);
        panel->setSize (800, 300);
    }

    ~PresetBrowserPanelTest() override
    {
        // Open dialogs go while the panel they came from still exists. The panel goes next, as it
        // was given a plain pointer to the library.
        closeAllModals();
        panel.reset();
    }

    int rowOf (const juce::String& name) const
    {
        const auto& shown = panel->getShownPresets();
        for (size_t i = 0; i < shown.size(); ++i)
            if (shown[i].name == name)
                return (int) i;
        return -1;
    }

    /** A click on a row at x, through the row's own mouse handling. */
    void clickRow (int row, int x, bool twice = false)
    {
        juce::Component* rowComponent = nullptr;
        // The row's component is found by its y position in the list's content, row times row
        // height. Nothing is scrolled here, so the row has to be on screen already.
        if (auto* content = panel->presetList.getViewport()->getViewedComponent())
            for (auto* child : content->getChildren())
                if (child->isVisible() && child->getY() == row * panel->presetList.getRowHeight())
                    rowComponent = child;
        ASSERT_NE (rowComponent, nullptr);
        SyntheticMouse mouse (*rowComponent);
        if (twice)
            mouse.doubleClick ({ (float) x, 10.0f });
        else
            mouse.click ({ (float) x, 10.0f });
    }

    void clickChip (const juce::String& tag)
    {
        // Looked up anew for each click, since a filter change can take chips away.
        auto* chip = panel->findChip (tag);
        ASSERT_NE (chip, nullptr) << tag;
        clickButton (*chip);
        deliverPostedMessages();
    }

    ScopedLookAndFeel lookAndFeel;
    TempHome home;
    juce::File root { home.getFolder().getChildFile ("Presets") };
    PresetManager library { root };
    std::unique_ptr<PresetBrowserPanel> panel;
};
} // namespace

TEST_F (PresetBrowserPanelTest, SearchCategoryAndFavouritesNarrowTogetherAndClearFilterShowsAll)
{
    ASSERT_EQ (panel->getShownPresets().size(), 5u);
    EXPECT_EQ (panel->categoryBox.getItemText (0), "All Categories");

    // "pad" leaves Glass Pad, Dark Pad and Sub Pad; the category then takes out Sub Pad and the
    // favourites switch Dark Pad. "keys" finds "Keys" regardless of case.
    panel->searchField.setText ("pad", juce::sendNotification);
    panel->filterToCategory ("keys");
    panel->favouritesSwitch.setToggleState (true, juce::sendNotification);
    EXPECT_EQ (namesOf (panel->getShownPresets()), juce::StringArray ("Glass Pad"));

    panel->clearFilter();
    EXPECT_EQ (panel->getShownPresets().size(), 5u);
    // ComboBox ids start at 1, as 0 means no selection, so "All Categories" at index 0 has id 1.
    EXPECT_EQ (panel->categoryBox.getSelectedId(), 1);
    EXPECT_TRUE (panel->searchField.isEmpty());
    EXPECT_FALSE (panel->favouritesSwitch.getToggleState());
}

TEST_F (PresetBrowserPanelTest, TagChipsNarrowByEveryActiveTagAndVanishWithTheirPresets)
{
    // "warm" and "Warm" are two chips, sorted ignoring case; widths follow the tag length.
    ASSERT_NE (panel->findChip ("warm"), nullptr);
    ASSERT_NE (panel->findChip ("Warm"), nullptr);
    // Both widths fit 8 pixels a letter plus 30: 3 * 8 + 30 = 54 and 4 * 8 + 30 = 62.
    EXPECT_EQ (panel->findChip ("pad")->getWidth(), 54);
    EXPECT_EQ (panel->findChip ("dark")->getWidth(), 62);

    clickChip ("pad");
    // Bass comes before Keys, and names are sorted within a category, whatever order the files
    // were written in.
    EXPECT_EQ (namesOf (panel->getShownPresets()), juce::StringArray ("Sub Pad", "Dark Pad", "Glass Pad"));
    // A preset needs all the active tags. Dark Pad has "pad" but not "warm", so it drops out, and
    // the "dark" chip that it alone carries goes with it.
    clickChip ("warm");
    EXPECT_EQ (namesOf (panel->getShownPresets()), juce::StringArray ("Sub Pad", "Glass Pad"));
    EXPECT_EQ (panel->findChip ("dark"), nullptr) << "no shown preset carries it";
    EXPECT_TRUE (panel->findChip ("warm")->getToggleState());

    clickChip ("warm");
    EXPECT_EQ (panel->getActiveTags(), juce::StringArray ("pad"));
    EXPECT_EQ (panel->getShownPresets().size(), 3u);
}

TEST_F (PresetBrowserPanelTest, FilterToAnAbsentCategoryChangesNothing)
{
    panel->filterToCategory ("Bass");
    ASSERT_EQ (panel->getShownPresets().size(), 2u);
    // The "Bass" choice has to stay: falling back to all categories would show five presets
    // instead of two.
    panel->filterToCategory ("Drums");
    EXPECT_EQ (panel->categoryBox.getText(), "Bass");
    EXPECT_EQ (panel->getShownPresets().size(), 2u);
}

TEST_F (PresetBrowserPanelTest, TheStarColumnTogglesFavouritesAndOtherClicksOnlySelect)
{
    // Clicks are measured from the right end of the row. The star column is taken as the last 28
    // pixels in the painting test, so 40 from the end only selects, while 10 or 5 toggles.
    const int width = panel->presetList.getVisibleRowWidth();
    clickRow (rowOf ("Dark Pad"), width - 40);
    EXPECT_EQ (panel->presetList.getSelectedRow(), rowOf ("Dark Pad"));
    EXPECT_FALSE (panel->getShownPresets()[(size_t) rowOf ("Dark Pad")].favorite);

    clickRow (rowOf ("Dark Pad"), width - 10);
    EXPECT_TRUE (panel->getShownPresets()[(size_t) rowOf ("Dark Pad")].favorite);
    // Parsing the file afresh shows that the flag reached the disk and not just the panel's copy.
    EXPECT_TRUE (PresetManager::parsePresetFile (root.getChildFile ("Keys/b.zpp")).favorite) << "written to the file";

    panel->favouritesSwitch.setToggleState (true, juce::sendNotification);
    // Pluck starts as a favourite, so the switch keeps it listed. Taking its star away filters the
    // list again at once.
    ASSERT_GE (rowOf ("Pluck"), 0);
    clickRow (rowOf ("Pluck"), width - 5);
    EXPECT_EQ (rowOf ("Pluck"), -1) << "no longer a favourite, so no longer shown";
}

TEST_F (PresetBrowserPanelTest, TheDescriptionJoinsTextAndAuthor)
{
    struct Case { const char* preset; const char* text; };
    // The separator appears only when both parts are there: Dark Pad has an author but no
    // description and shows "Ben" alone, and Sub Pad has neither.
    for (const auto& c : { Case { "Glass Pad", "Soft glass  -  Ana" }, Case { "Dark Pad", "Ben" },
                           Case { "Pluck", "Short pluck" }, Case { "Sub Pad", "" } })
    {
        SCOPED_TRACE (c.preset);
        panel->presetList.selectRow (rowOf (c.preset));
        EXPECT_EQ (panel->getDescriptionText(), c.text);
    }
    panel->presetList.deselectAllRows();
    EXPECT_EQ (panel->getDescriptionText(), "");
}

TEST_F (PresetBrowserPanelTest, DraggingTheTopEdgeKeepsThePreferredHeightBetween150And800)
{
    EXPECT_EQ (panel->getPreferredHeight(), -1);
    struct Case { float toY; int height; };
    // The panel is 300 high and the press is at y 2, so a drag to -40 goes up 42 pixels and gives
    // 342. A drag to -5000 would give 5302 and is held at 800; one to 5000 would fall below zero
    // and is held at 150.
    for (const auto& c : { Case { -40.0f, 342 }, Case { -5000.0f, 800 }, Case { 5000.0f, 150 } })
    {
        SCOPED_TRACE (c.toY);
        SyntheticMouse mouse (*panel);
        mouse.press ({ 100.0f, 2.0f });
        mouse.drag ({ 100.0f, c.toY });
        mouse.release ({ 100.0f, c.toY });
        EXPECT_EQ (panel->getPreferredHeight(), c.height);
    }
    // The last case left the height at 150. This drag goes up 140 pixels, so a value still at 150
    // shows that it was ignored.
    SyntheticMouse below (*panel);
    below.press ({ 100.0f, 40.0f });
    below.drag ({ 100.0f, -100.0f });
    EXPECT_EQ (panel->getPreferredHeight(), 150) << "a press below the strip resizes nothing";
}

TEST_F (PresetBrowserPanelTest, LoadAndDoubleClickHandTheSelectedPresetOver)
{
    juce::StringArray loaded;
    panel->onLoadPreset = [&] (const PresetInfo& p) { loaded.add (p.name); };
    clickButton (panel->loadButton);
    EXPECT_TRUE (loaded.isEmpty()) << "nothing selected";
    panel->presetList.selectRow (rowOf ("Pluck"));
    clickButton (panel->loadButton);
    // Sub Pad is loaded although Pluck was the selected row, and it is loaded once. An x of 20
    // keeps clear of the star column.
    clickRow (rowOf ("Sub Pad"), 20, true);
    EXPECT_EQ (loaded, juce::StringArray ("Pluck", "Sub Pad"));
}

TEST_F (PresetBrowserPanelTest, DeleteAsksFirstAndNeverTouchesAFactoryPreset)
{
    panel->presetList.selectRow (rowOf ("Factory Bass"));
    clickButton (panel->deleteButton);
    EXPECT_EQ (topAlert(), nullptr);

    panel->presetList.selectRow (rowOf ("Pluck"));
    clickButton (panel->deleteButton);
    auto* alert = topAlert();
    ASSERT_NE (alert, nullptr);
    EXPECT_EQ (alert->getName(), "Delete Preset");
    EXPECT_EQ (buttonTextsOf (*alert), juce::StringArray ("Delete", "Cancel"));
    // 0 is Cancel and 1 is Delete. The row stays selected after Cancel, so the next click on the
    // button asks about Pluck again.
    answerTopModal (0);
    EXPECT_TRUE (root.getChildFile ("Keys/c.zpp").existsAsFile());

    clickButton (panel->deleteButton);
    answerTopModal (1);
    EXPECT_FALSE (root.getChildFile ("Keys/c.zpp").existsAsFile());
    EXPECT_EQ (rowOf ("Pluck"), -1);
    EXPECT_TRUE (root.getChildFile ("Bass/e.zpp").existsAsFile());
}

TEST_F (PresetBrowserPanelTest, ImportTakesPresetsAndLeavesEverythingElseAlone)
{
    const auto notAPreset = home.getFolder().getChildFile ("notes.zpp");
    notAPreset.replaceWithText ("just some words");
    // The extension is right but the content is no preset, so the import is refused and a line
    // goes to the program's log.
    panel->importPresetFrom (notAPreset);
    EXPECT_EQ (panel->getShownPresets().size(), 5u);
    EXPECT_TRUE (programLogContains ("is no preset, not imported"));

    panel->importPresetFrom (home.getFolder().getChildFile ("gone.zpp"));
    EXPECT_EQ (panel->getShownPresets().size(), 5u);

    const auto exported = home.getFolder().getChildFile ("Glass.zpp");
    // The export lands beside the Presets folder, not in it, so it does not add to the library by
    // itself. Importing it gives a sixth entry next to the original Glass Pad instead of replacing
    // it.
    panel->exportPresetTo (panel->getShownPresets()[(size_t) rowOf ("Glass Pad")], exported);
    ASSERT_TRUE (exported.existsAsFile());
    panel->importPresetFrom (exported);
    EXPECT_EQ (panel->getShownPresets().size(), 6u);
}

TEST_F (PresetBrowserPanelTest, TheSaveDialogSavesOnlyANamedPreset)
{
    Arpeggiator arp;
    arp.name = "Arp";
    panel->showSaveDialog (nullptr);
    EXPECT_EQ (topAlert(), nullptr);

    panel->showSaveDialog (&arp);
    auto* alert = topAlert();
    ASSERT_NE (alert, nullptr);
    EXPECT_EQ (alert->getName(), "Save Preset");
    // The node's name is proposed while displayName is not set. Further down displayName is set
    // and takes its place.
    EXPECT_EQ (alert->getTextEditorContents ("name"), "Arp");
    alert->getTextEditor ("name")->setText ("");
    answerTopModal (1);
    EXPECT_EQ (panel->getShownPresets().size(), 5u) << "an empty name saves nothing";

    arp.displayName = "My Arp";
    panel->showSaveDialog (&arp);
    // The first alert was closed by its answer, so the pointer has to be fetched again.
    alert = topAlert();
    ASSERT_NE (alert, nullptr);
    EXPECT_EQ (alert->getTextEditorContents ("name"), "My Arp");
    alert->getTextEditor ("tags")->setText ("up, fast");
    answerTopModal (1);
    ASSERT_EQ (panel->getShownPresets().size(), 6u);
    ASSERT_GE (rowOf ("My Arp"), 0);
    EXPECT_EQ (panel->getShownPresets()[(size_t) rowOf ("My Arp")].tags, juce::StringArray ("up", "fast"));
}

TEST_F (PresetBrowserPanelTest, RowsShowStarsAndNamesOverFortyPresets)
{
    const char* tagSets[] = { "warm, pad", "dark", "bright, lead", "", "pluck, Warm" };
    const char* categories[] = { "Keys", "Bass", "Lead", "Drums" };
    // The remainders by 4, 5 and 3 mix categories, tags and stars: i = 7 gives "Preset 8" in
    // Drums, tagged "bright, lead", with no star. With the fixture's five files the library holds
    // 40.
    for (int i = 0; i < 35; ++i)
    {
        // Named locals keep the text alive while the spec points to it.
        const auto file = juce::String (i) + "x.zpp";
        const auto name = juce::String ("Preset ") + juce::String (i + 1);
        writePreset (root, { file.toRawUTF8(), name.toRawUTF8(), categories[i % 4], tagSets[i % 5], i % 3 == 0,
                             "A sound for the gallery", "Zarpo" });
    }
    library.scanPresets();
    panel->refreshPresetList();
    panel->setSize (900, 420);
    panel->presetList.selectRow (2);
    auto image = snapshotOf (*panel);
    saveShot (image, "PresetBrowserPanel", "forty-presets");

    ASSERT_EQ (panel->getShownPresets().size(), 40u);
    // Favourites draw an accent star in the last column, other rows none.
    const auto starOfRow = [&] (int row)
    {
        // The list is at its top and rows are 22 pixels high, so row 3 starts 66 pixels down. The
        // left trim leaves the star column.
        return panel->presetList.getBounds().withY (panel->presetList.getY() + row * 22).withHeight (22)
            .withTrimmedLeft (panel->presetList.getVisibleRowWidth() - 28);
    };
    const auto accent = ZarpoLookAndFeel::getAccentColour();
    for (int row = 0; row < 6; ++row)
    {
        SCOPED_TRACE (row);
        // Compared with the flag itself, so a star on a row that is no favourite fails just like a
        // missing one.
        EXPECT_EQ (regionHolds (image, starOfRow (row), accent, 30), panel->getShownPresets()[(size_t) row].favorite);
    }
    // The divider is blended over the background to get the colour as painted. The region is one
    // pixel high and 900 wide, so a count of 900 means an unbroken line.
    EXPECT_EQ (countNear (image, { 0, 5, 900, 1 },
                         ZarpoLookAndFeel::getBackgroundColour().overlaidWith (ZarpoLookAndFeel::getDividerColour()), 4), 900) << "the resize strip's line";
}
} // namespace zarpo

namespace zarpo
{
TEST (PresetBrowserPanelEmpty, SaysWherePresetsLiveAndHowToSaveOneOrThatTheFiltersHideThemAll)
{
    ScopedLookAndFeel lookAndFeel;
    TempHome home;
    const auto root = home.getFolder().getChildFile ("Presets");
    PresetManager library { root };
    library.scanPresets();
    PresetBrowserPanel panel (&library);
    panel.setSize (800, 300);
    panel.refreshPresetList();
    ASSERT_TRUE (panel.getShownPresets().empty());
    ASSERT_TRUE (panel.emptyHint.isVisible());
    const auto hint = panel.emptyHint.getText();
    EXPECT_TRUE (hint.contains (root.getFullPathName())) << hint;
    EXPECT_TRUE (hint.contains ("\"Save As...\"")) << hint;
    EXPECT_TRUE (panel.presetList.getBounds().contains (panel.emptyHint.getBounds()));
    saveShot (snapshotOf (panel), "PresetBrowserPanel", "empty-library");

    writePreset (root, { "a.zpp", "Glass Pad", "Keys", "warm", false });
    library.scanPresets();
    panel.refreshPresetList();
    EXPECT_FALSE (panel.emptyHint.isVisible());
    // The library now holds a preset but the search hides it, so the hint returns with a different
    // text from that of an empty library.
    panel.searchField.setText ("nothing like it", true);
    // Run directly, so the check does not depend on when the field's change notice arrives.
    panel.applyFilters();
    EXPECT_TRUE (panel.emptyHint.isVisible());
    EXPECT_EQ (panel.emptyHint.getText(), "No preset matches the search and filters.");
}

TEST (PresetBrowserPanelWithoutLibrary, ShowsNothingAndIgnoresEveryButton)
{
    testing::ScopedLookAndFeel lookAndFeel;
    // A null library is accepted: the list stays empty, the category box holds a single entry, and
    // the buttons neither load nor open a dialog.
    PresetBrowserPanel panel (nullptr);
    panel.setSize (600, 300);
    int loads = 0;
    panel.onLoadPreset = [&] (const PresetInfo&) { ++loads; };
    for (auto* button : { &panel.loadButton, &panel.deleteButton, &panel.exportButton })
        testing::clickButton (*button);
    panel.importPresetFrom (juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("missing.zpp"));
    EXPECT_TRUE (panel.getShownPresets().empty());
    EXPECT_EQ (panel.categoryBox.getNumItems(), 1);
    EXPECT_EQ (loads, 0);
    EXPECT_EQ (testing::topModal(), nullptr);
}
} // namespace zarpo


namespace zarpo
{
TEST (PresetBrowserPanelInTheWindow, LoadingOntoANodeOfAnotherKindShowsTheMismatch)
{
    // The single preset counted below needs a library that starts empty, so the temporary home has
    // to be in place before MainComponent is built.
    testing::TempHome home;
    testing::ScopedLookAndFeel lookAndFeel;
    MainComponent main;
    auto* presets = main.getPresetManager();
    auto* browser = main.getPresetBrowser();
    ASSERT_NE (presets, nullptr);
    ASSERT_NE (browser, nullptr);
    Pattern pattern;
    ASSERT_TRUE (presets->savePreset (&pattern, "Walking Line", "bass", {}));
    const auto category = PresetManager::getCategoryForNode (&pattern);

    browser->setSize (800, 300);
    browser->clearFilter();
    ASSERT_EQ (browser->getShownPresets().size(), 1u);
    browser->presetList.selectRow (0);

    // A preset is selected but no node is, so loading ends with the status message.
    testing::clickButton (browser->loadButton);
    EXPECT_EQ (main.getStatusText(), "Select a node first to load a preset");

    const MixerNode* mixer = nullptr;
    // The mixer serves as a node of another kind than the saved Pattern. The project that
    // MainComponent starts with has to contain one.
    for (const auto& node : main.getProject()->getNodes())
        if (auto* m = dynamic_cast<const MixerNode*> (node.get()))
            mixer = m;
    ASSERT_NE (mixer, nullptr);
    main.getCanvas()->selectNode (main.getCanvas()->findNodeComponentForNode (mixer));
    testing::clickButton (browser->loadButton);
    // The message names the kind the preset needs, taken from the pattern, not the kind of the
    // selected mixer.
    EXPECT_EQ (main.getStatusText(), "Preset type mismatch  -  select a " + category + " node");
}
} // namespace zarpo
