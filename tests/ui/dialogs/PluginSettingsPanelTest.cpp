/*
 * Checks the panel that edits plug-in scan folders: the sections it builds, the paths it stores
 * and the pixels it paints. The fixture registers three stub formats and opens a settings file in
 * a temporary home. Most tests build their panel with makePanel(), so stored paths have to be in
 * the settings before that call. Changes go in through addCustomPath or the real buttons and are
 * read back from the section's list and the stored string.
 */
#include "juce_clap_hosting/CLAPPluginFormat.h"
#include "support/TempHome.h"
#include "ui/MainComponent.h"
#include "ui/dialogs/ModalAnswers.h"
#include "ui/dialogs/PluginSettingsPanel.h"
#include "ui/lookandfeel/ZarpoLookAndFeel.h"
#include "ui/support/PixelProbe.h"
#include "ui/support/ScopedLookAndFeel.h"
#include "ui/support/SyntheticInput.h"
#include "ui/support/UiSnapshot.h"
#include "ui/windows/ScaledDialogContent.h"

#include <gtest/gtest.h>

namespace zarpo
{
namespace
{
using namespace zarpo::testing;

/** A plug-in format that only names itself and its default folders. */
class FolderOnlyFormat : public juce::AudioPluginFormat
{
public:
    FolderOnlyFormat (juce::String formatName, juce::StringArray defaultFolders)
        : name (std::move (formatName)), defaults (std::move (defaultFolders)) {}

    juce::String getName() const override { return name; }
    void findAllTypesForFile (juce::OwnedArray<juce::PluginDescription>&, const juce::String&) override {}
    bool fileMightContainThisPluginType (const juce::String&) override { return false; }
    juce::String getNameOfPluginFromIdentifier (const juce::String& id) override { return id; }
    bool pluginNeedsRescanning (const juce::PluginDescription&) override { return false; }
    bool doesPluginStillExist (const juce::PluginDescription&) override { return false; }
    bool canScanForPlugins() const override { return true; }
    bool isTrivialToScan() const override { return true; }
    juce::StringArray searchPathsForPlugins (const juce::FileSearchPath&, bool, bool) override { return {}; }
    // The folders are joined with semicolons because juce::FileSearchPath splits its text on them.
    // An empty list gives an empty search path, which is how "Bare" comes to have no default
    // folders.
    juce::FileSearchPath getDefaultLocationsToSearch() override { return juce::FileSearchPath (defaults.joinIntoString (";")); }
    bool requiresUnblockedMessageThreadDuringCreation (const juce::PluginDescription&) const override { return false; }

private:
    void createPluginInstance (const juce::PluginDescription&, double, int, PluginCreationCallback callback) override
    {
        callback (nullptr, "no plug-ins here");
    }

    juce::String name;
    juce::StringArray defaults;
};

/** Two formats with default folders and one without, over a settings file in a temporary home. */
class PluginSettingsPanelTest : public ::testing::Test
{
protected:
    PluginSettingsPanelTest()
    {
        // The manager takes ownership of each format. With "Bare" left out, the sections are Alpha
        // at index 0 and Gamma at index 1, the indexes the tests use.
        formats.addFormat (new FolderOnlyFormat ("Alpha", { "/opt/alpha/one", "/opt/alpha/two" }));
        formats.addFormat (new FolderOnlyFormat ("Bare", {}));
        formats.addFormat (new FolderOnlyFormat ("Gamma", { "/opt/gamma" }));
    }
    // Runs before the members are destroyed, so a dialog left open by a failed check goes while
    // the formats and settings it was given still exist.
    ~PluginSettingsPanelTest() override { closeAllModals(); }

    std::unique_ptr<PluginSettingsPanel> makePanel()
    {
        auto panel = std::make_unique<PluginSettingsPanel> (formats, settings);
        panel->setSize (500, 520);
        return panel;
    }

    juce::String storedPath (const char* format)
    {
        // A missing key reads as an empty string, which the check on "Bare" relies on.
        return settings.getValue (juce::String ("lastPluginScanPath_") + format);
    }

    static juce::PropertiesFile::Options settingsOptions (const juce::File& folder)
    {
        juce::PropertiesFile::Options options;
        options.applicationName = "PluginSettingsPanelTest";
        options.filenameSuffix = ".settings";
        options.folderName = folder.getFullPathName();
        return options;
    }

    ScopedLookAndFeel lookAndFeel;
    // The settings path is taken from home, so home has to be declared before settings.
    TempHome home;
    juce::PropertiesFile settings { home.getFolder().getChildFile ("engine.settings"), settingsOptions (home.getFolder()) };
    juce::AudioPluginFormatManager formats;
};
} // namespace

TEST_F (PluginSettingsPanelTest, ASectionPerFormatWithDefaultFolders)
{
    auto panel = makePanel();
    const auto& sections = panel->getSections();
    ASSERT_EQ (sections.size(), 2u) << "a format without default folders gets none";
    EXPECT_EQ (sections[0]->formatName, "Alpha");
    EXPECT_EQ (sections[1]->formatName, "Gamma");
    EXPECT_EQ (sections[0]->defaultsLabel.getText(), "Default paths:\n  /opt/alpha/one\n  /opt/alpha/two");
    EXPECT_EQ (sections[0]->addButton.getTooltip(), "Add a folder to scan for Alpha plugins");
    EXPECT_TRUE (sections[0]->customPaths.isEmpty());
}

TEST_F (PluginSettingsPanelTest, StoredExtraFoldersAreCustomAndAreWrittenAfterTheDefaults)
{
    // Taking Alpha's two defaults out leaves /home/me/plugs and /mnt/more in their stored order.
    // Saving puts the defaults first and the extras after them, so the string is reordered but no
    // folder is lost.
    settings.setValue ("lastPluginScanPath_Alpha", "/opt/alpha/one;/home/me/plugs;/opt/alpha/two;/mnt/more");
    auto panel = makePanel();
    auto& alpha = *panel->getSections()[0];
    EXPECT_EQ (alpha.customPaths, juce::StringArray ("/home/me/plugs", "/mnt/more"));

    panel->saveCustomPaths();
    EXPECT_EQ (storedPath ("Alpha"), "/opt/alpha/one;/opt/alpha/two;/home/me/plugs;/mnt/more");
    EXPECT_EQ (storedPath ("Gamma"), "/opt/gamma");
    EXPECT_EQ (storedPath ("Bare"), "") << "a format without a section is not written";
    EXPECT_TRUE (settings.getFile().existsAsFile()) << "the settings file is saved";
}

TEST_F (PluginSettingsPanelTest, AddingAndRemovingFolders)
{
    auto panel = makePanel();
    auto& gamma = *panel->getSections()[1];
    const auto folder = home.getFolder().getChildFile ("my plugins");
    panel->addCustomPath (gamma, folder);
    // This call repeats the folder and the next names Gamma's own default. Both are refused, so
    // three calls add one row.
    panel->addCustomPath (gamma, folder);
    panel->addCustomPath (gamma, juce::File ("/opt/gamma"));
    EXPECT_EQ (gamma.customPaths, juce::StringArray (folder.getFullPathName())) << "a listed folder is not added again";
    // No save is asked for here: the stored value follows each add and remove by itself.
    EXPECT_EQ (storedPath ("Gamma"), "/opt/gamma;" + folder.getFullPathName());

    clickButton (gamma.removeButton);
    EXPECT_EQ (gamma.customPaths.size(), 1) << "nothing selected, nothing removed";
    gamma.list.selectRow (0);
    clickButton (gamma.removeButton);
    EXPECT_TRUE (gamma.customPaths.isEmpty());
    EXPECT_EQ (storedPath ("Gamma"), "/opt/gamma");
}

TEST_F (PluginSettingsPanelTest, ListsGrowFromThreeToFourRowsThenScroll)
{
    auto panel = makePanel();
    auto& alpha = *panel->getSections()[0];
    struct Case { int paths; int height; };
    for (const auto& c : { Case { 0, 70 }, Case { 2, 70 }, Case { 3, 94 }, Case { 5, 94 } })
    {
        SCOPED_TRACE (c.paths);
        // Folders are only added, so the cases have to come in rising order. Names follow the
        // current count, /srv/p0, /srv/p1 and so on, because a repeated folder is refused and the
        // loop would then never end.
        while (alpha.customPaths.size() < c.paths)
            panel->addCustomPath (alpha, juce::File ("/srv/p" + juce::String (alpha.customPaths.size())));
        // The heights fit 24-pixel rows less two pixels: 3 * 24 - 2 = 70 and 4 * 24 - 2 = 94. The
        // fourth row appears at three paths already. Four paths need 96 pixels, more than 94, so
        // scrolling starts there.
        EXPECT_EQ (alpha.list.getHeight(), c.height);
        EXPECT_EQ (alpha.list.getViewport()->canScrollVertically(), c.paths >= 4);
    }
    // Title, defaults (two paths), custom label, the list and the buttons of the first section.
    EXPECT_EQ (alpha.defaultsLabel.getBounds().getY(), 22);
    EXPECT_EQ (alpha.customLabel.getY(), 76);
    EXPECT_EQ (alpha.list.getY(), 97);
    // Five paths are listed by now, so the list has its full 94 pixels. With one pixel around it,
    // it fills 96 to 192, and the buttons start 8 pixels below, at 200.
    EXPECT_EQ (alpha.addButton.getY(), 96 + 96 + 8);
    EXPECT_EQ (alpha.addButton.getRight(), alpha.list.getRight() + 1);
    EXPECT_EQ (alpha.removeButton.getRight(), alpha.addButton.getX() - 8);
    EXPECT_EQ (panel->getSections()[1]->titleLabel.getY(), 200 + 26 + 20);
}

TEST_F (PluginSettingsPanelTest, TheDialogIsTitledAndScaled)
{
    globalUIScale() = 1.5f;
    PluginSettingsPanel::showAsDialog (formats, &settings, nullptr);
    // The scale is global and outlives the test. It goes back before the first ASSERT, which could
    // return early and leave 1.5 to later tests.
    globalUIScale() = 1.0f;
    auto* window = dynamic_cast<juce::DialogWindow*> (topModal());
    ASSERT_NE (window, nullptr);
    EXPECT_EQ (window->getName(), "Plugin Settings");
    auto* scaled = dynamic_cast<ScaledDialogContent*> (window->getContentComponent());
    ASSERT_NE (scaled, nullptr);
    EXPECT_EQ (scaled->getChildComponent (0)->getBounds(), juce::Rectangle<int> (0, 0, 500, 520));
    EXPECT_TRUE (pressKey (*window, juce::KeyPress (juce::KeyPress::escapeKey)));
    // Posted messages have to run before the dialog can be expected to be gone.
    deliverPostedMessages();
    EXPECT_EQ (topModal(), nullptr);
}

TEST_F (PluginSettingsPanelTest, PaintsTheProgramsFormats)
{
    juce::AudioPluginFormatManager real;
    real.addDefaultFormats();
    real.addFormat (new juce::CLAPPluginFormat());
    PluginSettingsPanel panel (real, settings);
    panel.setSize (500, 520);
    juce::StringArray names;
    for (const auto& section : panel.getSections())
        names.add (section->formatName);
    // Gives each list a row to paint. Nothing here creates the folders on disk.
    for (auto& section : panel.getSections())
        panel.addCustomPath (*section, home.getFolder().getChildFile ("extra " + section->formatName));

    auto image = snapshotOf (panel);
    saveShot (image, "PluginSettingsPanel", "program-formats");
    saveShot (snapshotOf (panel.getContent()), "PluginSettingsPanel", "program-formats-whole");
    for (const char* format : { "VST3", "LV2", "LADSPA", "CLAP" })
        EXPECT_TRUE (names.contains (format)) << format << " in " << names.joinIntoString (", ");
    const auto& first = *panel.getSections()[0];
    // Moving the list's bounds by 12 pixels each way turns them into positions in the panel's
    // image, and the height of 24 limits the search to the first row.
    EXPECT_TRUE (regionHolds (image, first.list.getBounds().translated (12, 12).withHeight (24),
                              ZarpoLookAndFeel::getTextColour(), 60)) << "the custom folder's row";
}
} // namespace zarpo
