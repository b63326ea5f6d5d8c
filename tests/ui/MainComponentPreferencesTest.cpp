// The main window's preferences, recent files and demo projects: what a restart brings back.
#include "ui/MainComponent.h"

#include "composition/MixerNode.h"
#include "core/WaylandScaleHelper.h"
#include "core/ZarpoProject.h"
#include "engine/PrivateFolder.h"
#include "plugin/PluginProcessor.h"
#include "support/MessageLoop.h"
#include "support/TempHome.h"
#include "support/ToolOutput.h"
#include "ui/ZarpoMenuModel.h"
#include "ui/lookandfeel/ZarpoLookAndFeel.h"
#include "ui/support/AlertCapture.h"
#include "ui/support/FileChooserCapture.h"
#include "ui/support/MenuCapture.h"
#include "ui/support/ScopedLookAndFeel.h"
#include "ui/support/SyntheticInput.h"
#include "ui/support/UiSnapshot.h"
#include "ui/canvas/NodeCanvas.h"
#include "ui/canvas/NodeComponent.h"

#include <gtest/gtest.h>

namespace zarpo
{
using namespace zarpo::testing;

namespace
{
// Replaces the static hook through which the window posts its start-up steps with one that drops
// them. The hook is shared by the whole process, so the destructor puts it back to null; otherwise
// later tests would run with it still silenced.
struct QuietStartup
{
    QuietStartup() { MainComponent::postStartupStep = [] (std::function<void()>) {}; }
    ~QuietStartup() { MainComponent::postStartupStep = nullptr; }
};

/** Runs what is already posted to the message thread (the posted steps run in order). */
void drainPostedSteps()
{
    // The marker is posted last and messages are delivered in order, so once it has run,
    // everything queued before it has run too. Steps posted by those messages may still be
    // waiting.
    bool reached = false;
    juce::MessageManager::callAsync ([&reached] { reached = true; });
    pumpUntil ([&reached] { return reached; });
}

/** Whether xmllint takes the file; true when the tool is not installed. */
bool xmllintAccepts (const juce::File& file)
{
    if (! juce::File ("/usr/bin/xmllint").existsAsFile())
        return true;
    // The exit code has a meaning only after the process has ended, hence the order of the three
    // conditions. With "--noout" the tool parses without printing, and a tool that does not start
    // or takes longer than 30 seconds counts as a refusal.
    juce::ChildProcess lint;
    return lint.start (juce::StringArray { "xmllint", "--noout", file.getFullPathName() }) && lint.waitForProcessToFinish (30000)
        && lint.getExitCode() == 0;
}

/** Main windows in one fresh home, started and ended as the program starts and quits. */
class PreferencesTest : public ::testing::Test
{
protected:
    // The order of these members matters: the home must exist before a window looks for its
    // settings, and it must outlive the window, which writes its preferences as it is destroyed.
    // Members are destroyed in reverse, so the home goes last.
    TempHome home;
    QuietStartup quiet;
    ScopedLookAndFeel lookAndFeel;
    AlertCapture alerts;
    FileChooserCapture choosers;
    std::unique_ptr<MainComponent> main;

    // The window goes first, while the captures and the home are still there. The active theme is
    // global, so it is put back to dark for the tests that follow.
    ~PreferencesTest() override
    {
        main.reset();
        ZarpoLookAndFeel::setActiveThemeById (ThemeId::Dark);
    }

    juce::File settings() const { return home.getAppDataFolder(); }
    juce::File preferencesFile() const { return settings().getChildFile ("preferences.xml"); }
    juce::File recentFile() const { return settings().getChildFile ("recent.txt"); }

    // Replaces the whole file, so attributes from an earlier case don't linger. The text goes in
    // as it is: the caller supplies quoted, well-formed attributes. A failed assertion here leaves
    // this helper but not the calling test.
    void writePreferences (const juce::String& attributes)
    {
        settings().createDirectory();
        ASSERT_TRUE (preferencesFile().replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ZarpoPreferences " + attributes + "/>\n"));
    }

    void start()
    {
        // The old window must be gone before the new one is built. Assigning the new pointer alone
        // would construct the second window first, which would read the preferences before the
        // first had written its own.
        main.reset();
        main = std::make_unique<MainComponent>();
        drainPostedSteps();
    }

    void restart()
    {
        main.reset();   // the standalone window writes its preferences as it goes
        start();
    }

    // Makes a file that exists on disk with just a root element in it, which is what the recent
    // files tests need; they don't read the content.
    juce::File project (const juce::String& name)
    {
        auto folder = home.getFolder().getChildFile ("projects");
        folder.createDirectory();
        auto file = folder.getChildFile (name);
        file.replaceWithText ("<ZarpoProject/>");
        return file;
    }

    // Full paths in list order, newest first, so two states of the list can be compared as a
    // whole.
    juce::StringArray recentPaths() const
    {
        juce::StringArray paths;
        for (int i = 0; i < main->getRecentFiles().getNumFiles(); ++i)
            paths.add (main->getRecentFiles().getFile (i).getFullPathName());
        return paths;
    }
};
} // namespace

TEST_F (PreferencesTest, StoredValuesAreClampedAndAppliedAtStart)
{
    struct Case
    {
        const char* name;
        const char* attributes;
        int panelWidth;
        int theme;
        bool tooltips;
    };
    // Widths are held between 320 and 700, so 100 becomes 320 and 5000 becomes 700, while a
    // missing width gives 520. Theme numbers outside the known range, here 3 and -1, fall back to
    // 0 instead of being clamped to the nearest one.
    const Case cases[] = {
        { "narrow panel", "modPanelVisible=\"1\" modPanelWidth=\"100\"", 320, 0, true },
        { "wide panel", "modPanelWidth=\"5000\"", 700, 0, true },
        { "theme past the last", "themeId=\"3\" tooltipsEnabled=\"0\"", 520, 0, false },
        { "negative theme", "themeId=\"-1\"", 520, 0, true },
        { "light theme", "themeId=\"1\"", 520, 1, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The theme outlives a window, so each case starts from dark; otherwise an expected 0
        // could not be told from a theme left by an earlier case.
        ZarpoLookAndFeel::setActiveThemeById (ThemeId::Dark);
        writePreferences (c.attributes);
        start();
        EXPECT_EQ (main->getModPanelWidth(), c.panelWidth);
        EXPECT_EQ (ZarpoLookAndFeel::getActiveThemeId(), c.theme);
        EXPECT_EQ (main->areTooltipsEnabled(), c.tooltips);
        // The tooltip window exists exactly when tooltips are enabled, so the setting is checked
        // by its effect as well as by its flag.
        EXPECT_EQ (main->getTooltipWindow() != nullptr, c.tooltips);
        const auto written = juce::parseXML (preferencesFile());
        ASSERT_NE (written, nullptr);
        // A case that falls back to theme 0 may still have its stored 3 or -1 in the file at this
        // point, so the comparison is made where a switch really took place.
        if (c.theme != 0)
            EXPECT_EQ (written->getIntAttribute ("themeId"), c.theme) << "the theme's switch rewrote the file";
        // The window writes its preferences as it is destroyed. Left alive, it would do so inside
        // the next start(), after the next case had written its file, and that case would read the
        // wrong values.
        main.reset();
    }
    writePreferences ("modPanelVisible=\"1\"");
    start();
    EXPECT_TRUE (main->isModPanelVisible());
}

/** The start-up probe as it would run with or without a scale forced through "ZARPO_SCALE". */
void probeScaleEnvironment (bool forced)
{
    // Every access to the outside is replaced, so the result doesn't depend on the machine's
    // variables, files or commands. One variable can be seen, and only when a scale is to be
    // forced; all others read as unset.
    WaylandScaleHelper::Environment env;
    env.get = [forced] (const juce::String& name) -> std::optional<juce::String>
    {
        if (forced && name == "ZARPO_SCALE")
            return juce::String ("1");
        return std::nullopt;
    };
    env.set = [] (const juce::String&, const juce::String&) {};
    env.fileExists = [] (const juce::String&) { return false; };
    env.run = [] (const juce::String&) { return WaylandScaleHelper::CommandResult {}; };
    env.log = [] (const juce::String&) {};
    // The outcome is kept beyond this call and consulted by windows built later, so the probe has
    // to run before start().
    WaylandScaleHelper::earlyInit (env);
}

TEST_F (PreferencesTest, AScaleCloseToOneStaysAndAClearOneIsAppliedAfterTheSetUpUnlessForced)
{
    struct Case
    {
        const char* name;
        const char* scale;
        bool forced;
        float applied;
        int userSetAfter;
    };
    // A stored 1.005 is too close to 1 to count: the scale stays 1.0 and the user's mark stays 0.
    // A stored 1.25 is applied and marked. When the environment forces a scale, 1.25 is not
    // applied, but the mark is still written as 1, so the user's choice isn't lost.
    const Case cases[] = {
        { "close to one", "1.005", false, 1.0f, 0 },
        { "a clear scale", "1.25", false, 1.25f, 1 },
        { "a clear scale, forced through the environment", "1.25", true, 1.0f, 1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        probeScaleEnvironment (c.forced);
        writePreferences (juce::String ("uiScaleFactor=\"") + c.scale + "\"");
        start();
        EXPECT_FLOAT_EQ (main->getUIScale(), c.applied);
        // The mark is read from the file, which is written when the window goes.
        main.reset();
        EXPECT_EQ (juce::parseXML (preferencesFile())->getIntAttribute ("uiScaleUserSet"), c.userSetAfter);
    }
    // Puts the unforced result back for the tests that follow, because the probe's outcome is
    // process-wide.
    probeScaleEnvironment (false);
}

TEST_F (PreferencesTest, TheFileIsWrittenInItsOrderAndShortcutsSurviveARestart)
{
    start();
    main.reset();
    auto written = juce::parseXML (preferencesFile());
    ASSERT_NE (written, nullptr);
    EXPECT_TRUE (written->hasTagName ("ZarpoPreferences"));
    const juce::StringArray order { "modPanelVisible", "modPanelWidth", "uiScaleFactor", "uiScaleUserSet", "tooltipsEnabled",
                                    "welcomeShown", "countInEnabled", "themeId" };
    // The file may hold more attributes than the list, but the listed ones must come first and in
    // this order. The comparison goes by index, so a new attribute inserted between them would
    // fail here.
    ASSERT_GE (written->getNumAttributes(), order.size());
    for (int i = 0; i < order.size(); ++i)
        EXPECT_EQ (written->getAttributeName (i), order[i]);
    EXPECT_FALSE (written->hasAttribute ("windowW")) << "no document window holds this main component";
    EXPECT_EQ (written->getChildByName ("KeyboardShortcuts"), nullptr) << "only custom shortcuts are stored";
    EXPECT_TRUE (xmllintAccepts (preferencesFile()));

    // A fresh window, because the first one was destroyed to get its file written. The shortcut is
    // set on this one and must come back in the next.
    start();
    const juce::KeyPress custom ('k', juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::altModifier, 0);
    main->getShortcutManager().setKeyForCommand ("saveProject", custom);
    restart();
    EXPECT_EQ (main->getShortcutManager().getKeyForCommand ("saveProject"), custom);
    main.reset();
    written = juce::parseXML (preferencesFile());
    EXPECT_NE (written->getChildByName ("KeyboardShortcuts"), nullptr);
    EXPECT_TRUE (xmllintAccepts (preferencesFile()));
}

TEST_F (PreferencesTest, RecentFilesKeepTenDistinctEntriesAndClearingLastsUntilTheNextChange)
{
    start();
    std::vector<juce::File> files;
    // Eleven files, one more than the list keeps: p0 to p10 go in, and p10 down to p1 remain.
    for (int i = 0; i < 11; ++i)
        files.push_back (project ("p" + juce::String (i) + ".zpi"));
    for (const auto& f : files)
        main->addToRecentFiles (f);
    auto paths = recentPaths();
    ASSERT_EQ (paths.size(), 10);
    EXPECT_EQ (paths[0], files[10].getFullPathName());
    EXPECT_FALSE (paths.contains (files[0].getFullPathName())) << "the eleventh file drops the oldest";

    // p5 is already in the list, so it moves to the front and the count stays at ten. The search
    // below starts at index 1, past the new first entry, and must find nothing.
    main->addToRecentFiles (files[5]);
    paths = recentPaths();
    EXPECT_EQ (paths.size(), 10);
    EXPECT_EQ (paths[0], files[5].getFullPathName());
    EXPECT_EQ (paths.indexOf (files[5].getFullPathName(), false, 1), -1) << "no second entry";
    // Splitting into lines and joining again evens out line endings and a final newline, so the
    // stored order is compared and not the file's exact bytes.
    EXPECT_EQ (juce::StringArray::fromLines (recentFile().loadFileAsString()).joinIntoString ("\n").trim(), paths.joinIntoString ("\n"));

    // Clearing empties the list in memory and leaves the stored one as it is, which is why the
    // restart brings the ten paths back.
    main->performMenuItem (ZarpoMenuModel::clearRecentFiles);
    EXPECT_EQ (main->getRecentFiles().getNumFiles(), 0);
    restart();
    EXPECT_EQ (recentPaths(), paths) << "the stored list comes back after a restart";

    // A vanished file leaves the list (and the stored list) without a prompt.
    files[5].deleteFile();
    // The first menu entry stands for list index 0, which is p5 after the move above. Choosing it
    // with the file gone removes the entry from both lists.
    main->performMenuItem (ZarpoMenuModel::firstRecentFile);
    EXPECT_EQ (main->getStatusText(), "File not found: p5.zpi");
    EXPECT_FALSE (recentPaths().contains (files[5].getFullPathName()));
    EXPECT_FALSE (recentFile().loadFileAsString().contains ("p5.zpi"));
    EXPECT_EQ (alerts.count(), 0);
}

TEST_F (PreferencesTest, ADemoOpensUntitledAndCleanAndLeavesNoFileBehind)
{
    start();
    const auto before = recentPaths();
    main->loadDemoProject (0);
    EXPECT_EQ (main->getStatusText(), "Demo: Ambient Drift");
    // An empty file means untitled, so a later Save has to ask for a name instead of writing to
    // the demo's copy.
    EXPECT_EQ (main->getCurrentProjectFile(), juce::File());
    EXPECT_FALSE (main->getUndoHistory().isDirty());
    EXPECT_EQ (main->getProject()->getBaseTempo(), 70.0);
    EXPECT_FALSE (engine::privatefolder::userRoot().getChildFile ("Ambient Drift.zpi").exists());
    // The details box is posted by the load, not shown inside it, so the queue must run before an
    // alert can be counted.
    testing::deliverPostedMessages();
    ASSERT_GT (alerts.count(), 0);
    EXPECT_EQ (alerts.last().request.title, "Ambient Drift") << "the details box is titled as the menu names the demo";
    EXPECT_EQ (recentPaths(), before) << "the deleted copy is not offered again";

    // Ten demos have the indexes 0 to 9. The values just outside both ends must be refused with a
    // message and must not reach the resource list.
    main->loadDemoProject (10);
    EXPECT_EQ (main->getStatusText(), "Demo project not found");
    main->loadDemoProject (-1);
    EXPECT_EQ (main->getStatusText(), "Demo project not found");

    // The File menu lists them in their own order.
    main->performMenuItem (ZarpoMenuModel::firstDemoProject + 9);
    EXPECT_EQ (main->getStatusText(), "Demo: Style Morphing");
    EXPECT_EQ (main->getProject()->getBaseTempo(), 120.0);
}

TEST_F (PreferencesTest, PicturesOfTheFileMenuWithItsRecentFilesAndOfEachDemo)
{
    start();
    for (const auto* name : { "Sketch.zpi", "Live Set.zpi", "Album Mix.zpi" })
        main->addToRecentFiles (project (name));
    auto* model = main->getMenuModel();
    ASSERT_NE (model, nullptr);
    const auto file = MenuCapture::itemsOf (model->getMenuForIndex (0, "File"));
    const auto recent = std::find_if (file.begin(), file.end(), [] (const CapturedItem& item) { return item.text == "Open Recent"; });
    ASSERT_NE (recent, file.end());
    // The entries lie at 0 to 2 for the files, 3 for the separator and 4 for the clear command.
    // The file added last comes first.
    ASSERT_EQ (recent->subMenu.size(), 5u) << "three files, a separator and Clear Recent Files";
    EXPECT_EQ (recent->subMenu[0].text, "Album Mix.zpi");
    EXPECT_EQ (recent->subMenu[0].id, ZarpoMenuModel::firstRecentFile);
    EXPECT_EQ (recent->subMenu[4].text, "Clear Recent Files");

    auto shot = snapshotOf (*main);
    {
        juce::Graphics g (shot);
        const auto fileArea = MenuCapture::paintMenu (g, file, { 0, MainComponent::menuBarHeight }, main->getLookAndFeel(), 0);
        // The submenu begins at the right edge of the painted File menu, with its first recent
        // file highlighted.
        MenuCapture::paintMenu (g, recent->subMenu, { fileArea.getRight(), MainComponent::menuBarHeight + 60 }, main->getLookAndFeel(),
                                ZarpoMenuModel::firstRecentFile);
    }
    saveShot (shot, "MainComponentPreferences", "file menu with open recent");

    for (int index = 0; index < 10; ++index)
    {
        SCOPED_TRACE (index);
        main->loadDemoProject (index);
        EXPECT_TRUE (main->getStatusText().startsWith ("Demo: ")) << main->getStatusText();
        drainPostedSteps();
        // Equal counts show that the canvas was rebuilt from the loaded project and kept no
        // component of the demo before it.
        EXPECT_EQ (main->getCanvas()->getNodeComponents().size(), main->getProject()->getNodes().size()) << "every node is on the canvas";
        const auto title = ZarpoMenuModel::demoProjectTitle (MainComponent::getDemoProjectResources()[index]);
        saveShot (snapshotOf (*main), "MainComponentPreferences", "demo " + juce::String (index) + " " + title);
    }
}

TEST_F (PreferencesTest, EveryDemoLeavesRoomForItsCablesAndFeedsTheMixerFromTheLeft)
{
    constexpr float cableRoom = 40.0f;
    start();
    for (int index = 0; index < 10; ++index)
    {
        SCOPED_TRACE (MainComponent::getDemoProjectResources()[index]);
        main->loadDemoProject (index);
        drainPostedSteps();
        auto* canvas = main->getCanvas();
        auto worldBox = [] (const NodeComponent& c)
        {
            return juce::Rectangle<float> (c.getNode()->posX, c.getNode()->posY, (float) c.getWidth(), (float) c.getHeight());
        };
        const auto& boxes = canvas->getNodeComponents();
        ASSERT_GT (boxes.size(), 3u);
        for (size_t i = 0; i < boxes.size(); ++i)
            for (size_t j = i + 1; j < boxes.size(); ++j)
            {
                const auto a = worldBox (*boxes[i]), b = worldBox (*boxes[j]);
                // Half a unit is given back for rounding in the stored positions: boxes exactly 40
                // apart pass with a growth of 39.5, while 39 apart fail.
                EXPECT_FALSE (a.expanded (cableRoom - 0.5f).intersects (b))
                    << boxes[i]->getNode()->name << " " << a.toString() << " and " << boxes[j]->getNode()->name << " " << b.toString();
            }

        auto* mixer = main->getMixerNode();
        ASSERT_NE (mixer, nullptr);
        const auto mixerBox = worldBox (*canvas->findNodeComponentForNode (mixer));
        int fed = 0;
        for (const auto& input : mixer->getInputs())
            if (const auto* source = main->getProject()->findNodeById (input.sourceId))
            {
                ++fed;
                const auto sourceBox = worldBox (*canvas->findNodeComponentForNode (source));
                // The source has to end at least 40 units before the Mixer begins: one whose right
                // edge is at 560 allows a Mixer at x = 600 or further right.
                EXPECT_LE (sourceBox.getRight() + cableRoom, mixerBox.getX()) << source->name << " " << sourceBox.toString() << " feeds the Mixer at "
                                                                              << mixerBox.toString();
            }
        // Without this count, a Mixer with no connected input would pass, as the loop above would
        // have checked nothing.
        EXPECT_GT (fed, 0);
    }
}

TEST_F (PreferencesTest, APlugInNeverWritesTheStandaloneProgramsPreferences)
{
    {
        ZarpoAudioProcessor processor;
        MainComponent plugIn (processor);
        plugIn.applyTheme ((int) ThemeId::Light);       // a saving setter
        plugIn.setUIScale (1.5f, true);                 // and another
        plugIn.saveUserPreferences();
        drainPostedSteps();
    }
    EXPECT_FALSE (preferencesFile().exists());
}

TEST_F (PreferencesTest, TheWindowComesBackWhereItWasUnlessTooSmallOrOffEveryDisplay)
{
    const auto display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
    ASSERT_NE (display, nullptr);
    const auto area = display->totalArea;
    struct Case
    {
        const char* name;
        juce::Rectangle<int> saved;
        bool exact, centred;
    };
    // Saved positions are offsets from the real display, so the cases hold whatever its origin and
    // size. A width of 400 is refused outright, whereas a window far off the display keeps its
    // saved size and gets a new place.
    const Case cases[] = {
        { "on the display", { area.getX() + 20, area.getY() + 30, 900, 640 }, true, false },
        { "too narrow", { area.getX() + 20, area.getY() + 30, 400, 800 }, false, false },
        { "off every display", { area.getRight() + 5000, area.getBottom() + 5000, 900, 640 }, false, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        writePreferences ("windowX=\"" + juce::String (c.saved.getX()) + "\" windowY=\"" + juce::String (c.saved.getY())
                          + "\" windowW=\"" + juce::String (c.saved.getWidth()) + "\" windowH=\"" + juce::String (c.saved.getHeight()) + "\"");
        juce::DocumentWindow window ("Zarpo", juce::Colours::black, juce::DocumentWindow::allButtons);
        window.setUsingNativeTitleBar (false);
        // These bounds differ from every saved rectangle, so an untouched window can be told from
        // a restored one.
        window.setBounds (area.getX() + 100, area.getY() + 100, 1024, 700);
        const auto before = window.getBounds();
        auto* content = new MainComponent();
        // The window takes ownership of the content. The second argument keeps it from resizing
        // itself to the content, which would blur the comparison with the earlier bounds.
        window.setContentOwned (content, false);
        drainPostedSteps();
        if (c.exact)
            EXPECT_EQ (window.getBounds(), c.saved);
        else if (c.centred)
        {
            EXPECT_EQ (window.getWidth(), c.saved.getWidth());
            EXPECT_EQ (window.getHeight(), c.saved.getHeight());
            // The exact position isn't pinned, just that some part of the window lies on the
            // display again.
            EXPECT_TRUE (area.intersects (window.getBounds()));
        }
        else
            EXPECT_EQ (window.getBounds(), before) << "the set-up's size stays";

        // Inside a document window the four window attributes are written too.
        content->saveUserPreferences();
        const auto written = juce::parseXML (preferencesFile());
        ASSERT_NE (written, nullptr);
        EXPECT_EQ (written->getIntAttribute ("windowW", -1), window.getWidth());
        EXPECT_EQ (written->getIntAttribute ("windowH", -1), window.getHeight());
        // The eight general attributes take indexes 0 to 7, so the first window attribute is at 8.
        EXPECT_EQ (written->getAttributeName (8), "windowX");
        EXPECT_TRUE (xmllintAccepts (preferencesFile()));
        // Deletes the owned content while its window still exists. What it writes on its way out
        // is then replaced by the next case's preferences.
        window.clearContentComponent();
    }
}
} // namespace zarpo
