/*
 * Drives a real main component through its menu ids and checks what comes out: the rows of the
 * tuning submenu, the mode and scale name kept by the project, and the status text. The fixture
 * swaps the file chooser for a callback that answers from a member, so a test sets that member
 * before it performs a load item. Mode changes accumulate within a test, as each step starts from
 * the mode the previous one left.
 */
#include "ui/MainComponent.h"

#include "core/ZarpoProject.h"
#include "support/MTSState.h"
#include "support/TempHome.h"
#include "support/TuningFiles.h"
#include "ui/ZarpoMenuModel.h"
#include "ui/support/MenuCapture.h"
#include "ui/support/ScopedLookAndFeel.h"

#include <gtest/gtest.h>

using zarpo::MainComponent;
using zarpo::MTSMode;
using zarpo::testing::CapturedItem;

namespace
{
/** A main component whose file choosers answer with the file the test names, or cancel. */
class MainComponentMicrotuningTest : public ::testing::Test
{
protected:
    // The callback runs when a load item is performed, so it reads the answer of that moment. It
    // records title and wildcard before it decides, which lets a cancelled request be checked as
    // well. An empty file leaves the continuation uncalled, and that is what cancelling means
    // here.
    MainComponentMicrotuningTest()
    {
        main.chooseFileToOpen = [this] (const juce::String& title, const juce::String& wildcard,
                                        std::function<void (const juce::File&)> chosen)
        {
            askedTitle = title;
            askedWildcard = wildcard;
            if (answer != juce::File())
                chosen (answer);
        };
    }

    /** The submenu's items as "id text [flags]", flags e for enabled and t for ticked. */
    std::vector<std::string> submenu()
    {
        // An enabled, ticked item gives "35 Off [et]", a disabled and unticked one ends in "[]",
        // and a separator gives "-". Separators take up a row, so they count in the indexes the
        // tests use.
        std::vector<std::string> rows;
        for (const auto& item : zarpo::testing::MenuCapture::itemsOf (main.buildMTSSubMenu()))
            rows.push_back ((item.separator ? juce::String ("-")
                                            : juce::String (item.id) + " " + item.text + " [" + (item.enabled ? "e" : "")
                                                  + (item.ticked ? "t" : "") + "]")
                                .toStdString());
        return rows;
    }

    // Members are built in this order and destroyed in reverse, so the home folder, tuning state
    // and look and feel exist before the main component and outlive it.
    zarpo::testing::TempHome home;
    zarpo::testing::FreshMTSState freshTuning;
    zarpo::testing::ScopedLookAndFeel lookAndFeel;
    MainComponent main;
    juce::File answer;
    juce::String askedTitle, askedWildcard;
};
} // namespace

TEST_F (MainComponentMicrotuningTest, TheSubmenuFollowsTheModeAndThePluginCannotLead)
{
    // With the mode off, the load and reset items are listed but disabled, and the scale row is a
    // label that can't be chosen.
    EXPECT_EQ (submenu(), (std::vector<std::string> { "35 Off [et]", "36 Client (use external master) [e]",
                                               "37 Master (load .scl/.kbm files) [e]", "-", "38 Load Scale (.scl)... []",
                                               "39 Load Keyboard Map (.kbm)... []", "40 Reset to 12-TET []", "-",
                                               "100 Scale: 12-TET []" }));
    main.performMenuItem (37);
    ASSERT_EQ (main.getProject()->getMTSMode(), MTSMode::Master);
    // Master mode enables items 38 to 40 and adds the client count as a tenth row.
    EXPECT_EQ (submenu(), (std::vector<std::string> { "35 Off [e]", "36 Client (use external master) [e]",
                                               "37 Master (load .scl/.kbm files) [et]", "-", "38 Load Scale (.scl)... [e]",
                                               "39 Load Keyboard Map (.kbm)... [e]", "40 Reset to 12-TET [e]", "-",
                                               "100 Scale: Scale from patch []", "101 Clients: 0 []" }));
    // Client mode disables loading again and drops the client count, hence nine rows. Index 4 is
    // item 38, because the separator holds index 3.
    main.performMenuItem (36);
    EXPECT_EQ (submenu()[1], "36 Client (use external master) [et]");
    EXPECT_EQ (submenu()[4], "38 Load Scale (.scl)... []");
    EXPECT_EQ (submenu().size(), 9u);

    // The mode is still Client here, so this checks that the Master item is disabled, not that a
    // running master is stopped.
    main.setPluginModeMenus (true);
    EXPECT_EQ (submenu()[2], "37 Master (load .scl/.kbm files) []");
}

TEST_F (MainComponentMicrotuningTest, EachModeChoiceReportsItsOutcome)
{
    struct Case
    {
        int id;
        MTSMode mode;
        const char* status;
    };
    // Client comes twice, first from the start-up mode and then after Off, so its status must not
    // depend on the mode before it.
    const Case cases[] = { { 36, MTSMode::Client, "MTS-ESP Client - No master detected" },
                           // The master names its equal temperament so.
                           { 37, MTSMode::Master, "MTS-ESP Master - Scale from patch" },
                           { 35, MTSMode::Off, "MTS-ESP: Off" },
                           { 36, MTSMode::Client, "MTS-ESP Client - No master detected" } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.status);
        main.performMenuItem (c.id);
        EXPECT_EQ (main.getProject()->getMTSMode(), c.mode);
        EXPECT_EQ (main.getStatusText(), c.status);
    }
    // Entering Master alone reports "Scale from patch"; the explicit reset reports "12-TET"
    // instead.
    main.performMenuItem (37);
    main.performMenuItem (40);
    EXPECT_EQ (main.getStatusText(), "MTS-ESP Master - 12-TET");
}

TEST_F (MainComponentMicrotuningTest, TuningFilesLoadThroughTheChooserAndFailuresSaySo)
{
    const auto folder = home.getFolder();
    const auto scale = zarpo::testing::writeTuningFile (folder, "just.scl", zarpo::testing::justMajorScaleText());
    const auto mapping = zarpo::testing::writeTuningFile (folder, "white.kbm", zarpo::testing::whiteKeysMappingText());
    const auto broken = zarpo::testing::writeTuningFile (folder, "broken.scl", "not a scale\n");
    const auto brokenMap = zarpo::testing::writeTuningFile (folder, "broken.kbm", "not a mapping\n");
    // The load items are enabled only in Master mode, so it has to be chosen before the cases run.
    main.performMenuItem (37);

    struct Case
    {
        const char* name;
        int id;
        juce::File file;
        const char* title;
        const char* wildcard;
        juce::String status;
    };
    // The order matters. The mapping row expects "Just major" because the scale from the first row
    // is still loaded, and the last two rows keep whatever status the damaged mapping left.
    const Case cases[] = {
        { "a scale", 38, scale, "Load Scala Scale File", "*.scl", "MTS-ESP Master - Just major" },
        { "a mapping", 39, mapping, "Load Keyboard Mapping File", "*.kbm", "MTS-ESP Master - Just major" },
        { "a damaged scale", 38, broken, "Load Scala Scale File", "*.scl", "MTS-ESP: Failed to load scale" },
        { "a damaged mapping", 39, brokenMap, "Load Keyboard Mapping File", "*.kbm", "MTS-ESP: Failed to load keyboard mapping" },
        // Cancelled, or a file gone before it was read: nothing changes.
        { "cancelled", 38, {}, "Load Scala Scale File", "*.scl", "unchanged" },
        { "gone", 39, folder.getChildFile ("gone.kbm"), "Load Keyboard Mapping File", "*.kbm", "unchanged" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Taken before the item runs, since "unchanged" stands for this text. For the cancelled
        // case it is "MTS-ESP: Failed to load keyboard mapping".
        const auto before = main.getStatusText();
        answer = c.file;
        main.performMenuItem (c.id);
        EXPECT_EQ (askedTitle, c.title);
        EXPECT_EQ (askedWildcard, c.wildcard);
        EXPECT_EQ (main.getStatusText(), c.status == "unchanged" ? before : c.status);
    }
    // The damaged files came after the good scale, so this shows that a failed load leaves the
    // loaded scale in place.
    EXPECT_EQ (main.getProject()->getMTSScaleName(), "Just major");
    main.performMenuItem (40);
    // After a reset the status and the project's scale name differ on purpose: one says "12-TET",
    // the other gives the master's own name for it.
    EXPECT_EQ (main.getStatusText(), "MTS-ESP Master - 12-TET");
    EXPECT_EQ (main.getProject()->getMTSScaleName(), "Scale from patch");
}
