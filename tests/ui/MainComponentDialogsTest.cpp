/*
 * Drives a real main window through its menu items and show methods, then inspects whatever modal
 * window comes up: its type, title, size, scaling, texts and what its buttons change. The fixture
 * supplies a temporary home, a look and feel, a dropped start-up and a recorded browser, so a test
 * begins with no dialog open. The usual path is to open a dialog, find it with topModal, look
 * inside with contentOf, click, and deliver the posted messages before checking the result. The UI
 * scale, the start-up hook and the modal stack are shared by the whole process, so they have to be
 * put back before the next round or test. The last test checks the text fitting for the status
 * line without any window.
 */
#include "ui/MainComponent.h"

#include "composition/MixerNode.h"
#include "composition/Pattern.h"
#include "core/ZarpoProject.h"
#include "plugin/PluginProcessor.h"
#include "support/TempHome.h"
#include "ui/ZarpoMenuModel.h"
#include "ui/dialogs/DocViewer.h"
#include "ui/dialogs/ModalAnswers.h"
#include "ui/dialogs/SongStatusLine.h"
#include "ui/dialogs/SongStructureDialog.h"
#include "ui/dialogs/WelcomeDialog.h"
#include "ui/lookandfeel/ZarpoLookAndFeel.h"
#include "ui/support/ScopedLookAndFeel.h"
#include "ui/support/SyntheticInput.h"
#include "ui/support/UiSnapshot.h"
#include "ui/windows/ScaledDialogContent.h"

#include <gtest/gtest.h>

#include <cmath>

namespace zarpo
{
namespace
{
using namespace zarpo::testing;

/** A main window whose browser never opens, so the manual comes up in the built-in viewer. */
class MainComponentDialogsTest : public ::testing::Test
{
protected:
    // The hook is installed in the constructor body, when browserOpens and browserAsked already
    // exist, although both are declared after main. It records the address and answers with
    // browserOpens, so a test can play a working browser or a failing one. By default it reports
    // failure.
    MainComponentDialogsTest()
    {
        main.openInBrowser = [this] (const juce::URL& url)
        {
            // The argument false leaves out GET parameters, so the recorded text is the bare
            // address.
            browserAsked.add (url.toString (false));
            return browserOpens;
        };
    }
    // A failed ASSERT leaves a test early, perhaps with the scale raised or a dialog open, so both
    // are cleaned up here. The body runs before the members are destroyed, which means the dialogs
    // close while main still exists.
    ~MainComponentDialogsTest() override
    {
        globalUIScale() = 1.0f;
        closeAllModals();
    }

    /** What the dialog's content is, inside the scaling wrapper when there is one. */
    template <class Content>
    static Content* contentOf (juce::Component* window)
    {
        // A cast from null gives null, so callers may pass topModal() directly even when nothing
        // is open; the ASSERT on the result then catches a missing dialog and a wrong content type
        // alike.
        auto* dialog = dynamic_cast<juce::DialogWindow*> (window);
        if (dialog == nullptr)
            return nullptr;
        auto* content = dialog->getContentComponent();
        // At a scale other than 1 the window holds a ScaledDialogContent and the real content is
        // its first child. Unwrapping it here lets the tests ask for the content type without
        // caring about the scale.
        if (auto* scaled = dynamic_cast<ScaledDialogContent*> (content))
            content = scaled->getChildComponent (0);
        return dynamic_cast<Content*> (content);
    }

    /** The size the window takes on the screen, in the desktop's units. */
    static juce::Point<float> shownSize (juce::Component& window)
    {
        const auto factor = window.getDesktopScaleFactor() / juce::Desktop::getInstance().getGlobalScaleFactor();
        return { (float) window.getWidth() * factor, (float) window.getHeight() * factor };
    }

    /** The start-up steps (recovery check, welcome) are dropped: each test opens what it needs. */
    struct NoStartupSteps
    {
        // The hook is static and takes over each posted step; this one throws the step away
        // without running it. Resetting it to null on destruction keeps the replacement from
        // reaching tests that don't use this fixture.
        NoStartupSteps() { MainComponent::postStartupStep = [] (std::function<void()>) {}; }
        ~NoStartupSteps() { MainComponent::postStartupStep = nullptr; }
    };

    // Declaration order matters: members are built from top to bottom and destroyed in reverse.
    // The home, the look and feel and the dropped start-up must be in place before main is
    // constructed, and they must outlast it.
    TempHome home;
    ScopedLookAndFeel lookAndFeel;
    NoStartupSteps noStartupSteps;
    MainComponent main;
    bool browserOpens = false;
    juce::StringArray browserAsked;
};
} // namespace

TEST_F (MainComponentDialogsTest, MenuItemsOpenTheirDialogsAndTheUIScaleEnlargesEach)
{
    // One menu item with what its window must look like. The width and height are those of the
    // unscaled content, from which the enlarged size is worked out.
    struct Case
    {
        const char* name;
        int menuId;
        const char* title;
        bool resizable;
        int width, height; // the content's own size; 0 for the project details' alert
    };
    const Case cases[] = {
        { "MIDI settings", ZarpoMenuModel::midiSettings, "MIDI Settings", false, 420, 520 },
        { "OSC settings", ZarpoMenuModel::oscSettings, "OSC Settings", false, 420, 330 },
        { "plug-in settings", ZarpoMenuModel::pluginSettings, "Plugin Settings", false, 500, 520 },
        { "shortcut editor", ZarpoMenuModel::keyboardShortcuts, "Keyboard Shortcuts", false, 450, 550 },
        { "About box", ZarpoMenuModel::about, "About Zarpo", false, 380, 300 },
        { "manual", ZarpoMenuModel::documentation, "Zarpo Documentation", true, 900, 650 },
        { "project details", ZarpoMenuModel::projectDetails, "Project Details", false, 0, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Scale 1 covers the plain dialog and 1.5 the enlarged one, so both the unwrapped and the
        // wrapped content are checked for each item.
        for (const float scale : { 1.0f, 1.5f })
        {
            SCOPED_TRACE (scale);
            // The scale is raised only while the item opens its window and is back at 1 before the
            // checks. The window must therefore take its scale on opening and keep it afterwards.
            globalUIScale() = scale;
            main.performMenuItem (c.menuId);
            globalUIScale() = 1.0f;
            // TopLevelWindow is the common base of alerts and dialogs, so one cast serves both
            // before the branches below part them.
            auto* window = dynamic_cast<juce::TopLevelWindow*> (topModal());
            ASSERT_NE (window, nullptr);
            EXPECT_EQ (window->getName(), c.title);
            // An alert has no wrapped content to measure. It is enlarged through its own desktop
            // scale factor, which must be the global factor times the UI scale: with a global
            // factor of 1, a scale of 1.5 gives 1.5.
            if (auto* alert = dynamic_cast<juce::AlertWindow*> (window))
            {
                // The alert itself sits on the desktop at the scale.
                EXPECT_FLOAT_EQ (static_cast<juce::Component&> (*alert).getDesktopScaleFactor(), juce::Desktop::getInstance().getGlobalScaleFactor() * scale);
            }
            else
            {
                auto* dialog = dynamic_cast<juce::DialogWindow*> (window);
                ASSERT_NE (dialog, nullptr);
                EXPECT_EQ (dialog->isResizable(), c.resizable);
                EXPECT_TRUE (dialog->isUsingNativeTitleBar());
                auto* scaled = dynamic_cast<ScaledDialogContent*> (dialog->getContentComponent());
                // The wrapper is expected exactly when the scale differs from 1; at scale 1 the
                // dialog holds its content directly and the size checks below are skipped.
                EXPECT_EQ (scaled != nullptr, scale != 1.0f);
                if (scaled != nullptr)
                {
                    auto* inner = scaled->getChildComponent (0);
                    ASSERT_NE (inner, nullptr);
                    // The content keeps its own layout size and only its transform enlarges it.
                    // Sending the corner (420, 520) of the MIDI settings through that transform
                    // must give (630, 780). For the resizable manual the width is instead derived
                    // from the wrapper: a wrapper 1200 wide gives content 800 wide.
                    const auto drawn = juce::Point<float> ((float) c.width, (float) c.height).transformedBy (inner->getTransform());
                    EXPECT_EQ (juce::roundToInt (drawn.x), juce::roundToInt (c.width * 1.5f));
                    EXPECT_EQ (juce::roundToInt (drawn.y), juce::roundToInt (c.height * 1.5f));
                    // A resizable window may have been fitted to the screen; its content follows it.
                    if (! c.resizable)
                        EXPECT_EQ (inner->getBounds(), juce::Rectangle<int> (0, 0, c.width, c.height));
                    else
                        EXPECT_EQ (inner->getWidth(), juce::roundToInt ((float) scaled->getWidth() / 1.5f));
                }
            }
            // Without this the next topModal() could find the window of this round instead of the
            // one just opened.
            closeAllModals();
        }
    }
    // Checked once after the loop, so it sees the status text as it stands then, not what the
    // single items may have written on the way.
    EXPECT_NE (main.getStatusText(), "Not available yet");
}

// Large scales ask for more room than a screen may have: the manual's 900 by 650 would become 2700
// by 1950 at scale 3. The window must then stay on the screen without cutting its content, so the
// outer bounds and the content inside them are checked separately.
TEST_F (MainComponentDialogsTest, EveryDialogFitsTheScreensUserAreaAtLargeScales)
{
    struct Case
    {
        const char* name;
        int menuId;
    };
    const Case cases[] = {
        { "MIDI settings", ZarpoMenuModel::midiSettings },     { "OSC settings", ZarpoMenuModel::oscSettings },
        { "plug-in settings", ZarpoMenuModel::pluginSettings }, { "shortcut editor", ZarpoMenuModel::keyboardShortcuts },
        { "About box", ZarpoMenuModel::about },                 { "manual", ZarpoMenuModel::documentation },
        { "project details", ZarpoMenuModel::projectDetails },   { "song structure", ZarpoMenuModel::songStructure },
        { "export", ZarpoMenuModel::exportAudio },
    };
    // The user area is the part of the display not taken up by task bars and the like. The pointer
    // is used unchecked, so the test needs a primary display, real or virtual.
    const auto userArea = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea.toFloat();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        for (const float scale : { 1.0f, 2.0f, 3.0f })
        {
            SCOPED_TRACE (scale);
            globalUIScale() = scale;
            main.performMenuItem (c.menuId);
            globalUIScale() = 1.0f;
            auto* window = dynamic_cast<juce::TopLevelWindow*> (topModal());
            ASSERT_NE (window, nullptr);
            // A window's bounds are in its own units. Multiplying by its scale factor, with the
            // global factor divided out, turns them into the units of the user area: a window 400
            // wide with a factor of 3 takes up 1200.
            const auto factor = window->getDesktopScaleFactor() / juce::Desktop::getInstance().getGlobalScaleFactor();
            const auto shown = window->getBounds().toFloat() * factor;
            // The one unit of slack on each side allows for rounding when the scaled bounds are
            // compared with the screen.
            EXPECT_TRUE (userArea.expanded (1.0f).contains (shown)) << shown.toString() << " on " << userArea.toString();
            // All of the content is inside the window: none of it is cut off by a window that the
            // framework kept on the screen.
            if (auto* dialog = dynamic_cast<juce::DialogWindow*> (window))
            {
                auto* content = dialog->getContentComponent();
                ASSERT_NE (content, nullptr);
                EXPECT_TRUE (dialog->getLocalBounds().contains (content->getBoundsInParent()))
                    << content->getBoundsInParent().toString() << " in " << dialog->getLocalBounds().toString();
                // Second level of the same check: the wrapper lies inside the dialog, and the
                // transformed content must lie inside the wrapper. getBoundsInParent includes the
                // transform, so this is the enlarged size; the slack of 1 again absorbs rounding.
                if (auto* scaled = dynamic_cast<ScaledDialogContent*> (content))
                    EXPECT_TRUE (scaled->getLocalBounds().expanded (1).contains (scaled->getChildComponent (0)->getBoundsInParent()))
                        << scaled->getChildComponent (0)->getBoundsInParent().toString() << " in " << scaled->getLocalBounds().toString();
            }
            // Only the largest scale is photographed, and it has to happen before the window is
            // closed. Spaces in the name become hyphens, as in "scale3-MIDI-settings".
            if (scale == 3.0f)
                saveShot (snapshotOf (*window), "MainComponentDialogs", juce::String ("scale3-") + juce::String (c.name).replaceCharacter (' ', '-'));
            closeAllModals();
        }
    }
}

// Resizing has to reach the content through the wrapper: first the viewer's size in its own units,
// then the width at which the chapter wraps its text.
TEST_F (MainComponentDialogsTest, TheScaledManualFollowsItsWindowsSize)
{
    globalUIScale() = 1.5f;
    main.showDocumentation();
    globalUIScale() = 1.0f;
    auto* dialog = dynamic_cast<juce::DialogWindow*> (topModal());
    ASSERT_NE (dialog, nullptr);
    auto* scaled = dynamic_cast<ScaledDialogContent*> (dialog->getContentComponent());
    ASSERT_NE (scaled, nullptr);
    auto* viewer = contentOf<DocViewer> (dialog);
    ASSERT_NE (viewer, nullptr);
    // The wrapper is resized directly, as a drag of the window's edge would do in the end. At
    // scale 1.5 the viewer gets 900 / 1.5 = 600 by 600 / 1.5 = 400.
    scaled->setSize (900, 600);
    EXPECT_EQ (viewer->getBounds(), juce::Rectangle<int> (0, 0, 600, 400));
    EXPECT_EQ (viewer->getContent().getWidth(), viewer->getViewport().getMaximumVisibleWidth()) << "the chapter re-wraps";
}

// The three ids stand for different kinds of window: a fixed dialog, the resizable manual and an
// alert. Each must accept the key itself and be gone once the message queue has run.
TEST_F (MainComponentDialogsTest, EscapeClosesTheDialogsOfTheWindow)
{
    for (const int id : { (int) ZarpoMenuModel::about, (int) ZarpoMenuModel::documentation, (int) ZarpoMenuModel::projectDetails })
    {
        SCOPED_TRACE (id);
        main.performMenuItem (id);
        auto* window = topModal();
        ASSERT_NE (window, nullptr);
        EXPECT_TRUE (pressKey (*window, juce::KeyPress (juce::KeyPress::escapeKey)));
        // Closing may be finished by messages still in the queue, so they are delivered before the
        // modal stack is looked at.
        deliverPostedMessages();
        EXPECT_EQ (topModal(), nullptr);
        // The check above doesn't stop the test, so a window that stayed open is removed here and
        // can't be mistaken for the next one.
        closeAllModals();
    }
}

TEST_F (MainComponentDialogsTest, F1OpensTheBuiltInManualAndTheOnlineOneHasItsOwnItemWhenConfigured)
{
    // The browser would open: F1 still shows the manual the program carries.
    browserOpens = true;
    main.keyPressed (juce::KeyPress (juce::KeyPress::F1Key)); // the "showDocs" key
    EXPECT_TRUE (browserAsked.isEmpty());
    auto* viewer = contentOf<DocViewer> (topModal());
    ASSERT_NE (viewer, nullptr);
    EXPECT_EQ (viewer->getSectionList().getModel()->getNumRows(), 33);
    EXPECT_EQ (viewer->getSectionList().getSelectedRow(), 0);
    EXPECT_FALSE (viewer->getContent().getBlocks().empty());
    closeAllModals();

    // Rebuilds the Help menu on each call and joins its item ids in menu order, so one string
    // comparison covers which items exist and where they stand. With an address set, 302 appears
    // between 300 and 301.
    const auto helpItems = [this]
    {
        juce::StringArray ids;
        const auto help = main.getMenuModel()->getMenuForIndex (3, "Help");
        for (juce::PopupMenu::MenuItemIterator it (help); it.next();)
            ids.add (juce::String (it.getItem().itemID));
        return ids.joinIntoString (" ");
    };
    // The address and browserOpens are put in before the item runs; the rest is what must come
    // out. A null status means that the status text must stay as it was.
    struct Case
    {
        const char* name;
        juce::String address;
        bool browserOpens;
        const char* items;
        int asked;
        const char* status;
    };
    const Case cases[] = {
        { "no address", {}, true, "300 301", 0, nullptr },
        { "an address", "https://example.org/zarpo/manual", true, "300 302 301", 1, nullptr },
        { "an address and no browser", "https://example.org/zarpo/manual", false, "300 302 301", 1,
          "Could not open a web browser for the online manual" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        browserAsked.clear();
        browserOpens = c.browserOpens;
        main.onlineManualAddress = c.address;
        // Read afresh in each round, because the text is carried over from the round before and
        // two of the cases require it to be unchanged.
        const auto before = main.getStatusText();
        EXPECT_EQ (helpItems(), juce::String (c.items));
        // Performed even without an address, when the menu doesn't show the item: the browser must
        // then not be asked, and the status must not change.
        main.performMenuItem (ZarpoMenuModel::onlineManual);
        ASSERT_EQ (browserAsked.size(), c.asked);
        if (c.asked > 0)
        {
            EXPECT_EQ (browserAsked[0], c.address);
        }
        EXPECT_EQ (main.getStatusText(), c.status != nullptr ? juce::String (c.status) : before);
        EXPECT_EQ (topModal(), nullptr) << "the online manual opens no window of ours";
    }
}

TEST_F (MainComponentDialogsTest, TheAboutBoxShowsTheIconNameVersionAndMaker)
{
    main.showAboutDialog();
    auto* window = dynamic_cast<juce::DialogWindow*> (topModal());
    ASSERT_NE (window, nullptr);
    EXPECT_EQ (window->getBackgroundColour(), ZarpoLookAndFeel::getSurfaceColour());
    auto* content = window->getContentComponent();
    ASSERT_NE (content, nullptr);

    // The icon is expected as the first child. Its x of 130 centres it in the box: 130 + 120 + 130
    // = 380, the content's width.
    auto* icon = dynamic_cast<juce::ImageComponent*> (content->getChildComponent (0));
    ASSERT_NE (icon, nullptr);
    EXPECT_EQ (icon->getBounds(), juce::Rectangle<int> (130, 24, 120, 120));
    EXPECT_TRUE (icon->getImage().isValid());

    struct Line
    {
        juce::String text;
        juce::Rectangle<int> bounds;
        float height;
        bool bold;
        juce::Colour colour;
    };
    // The rows are in the order in which the labels were added to the content, since they are
    // compared by index. Each label spans 24 + 332 + 24 = 380, the full width with equal margins.
    // The maker and web lines come from MainComponent's own constants, so their wording can change
    // without touching this table.
    const Line lines[] = {
        { "Zarpo", { 24, 156, 332, 36 }, 28.0f, true, ZarpoLookAndFeel::getTextColour() },
        { "Version 1.0.0 beta 6", { 24, 196, 332, 24 }, 14.0f, false, ZarpoLookAndFeel::getDimTextColour() },
        { MainComponent::makerLine, { 24, 224, 332, 24 }, 13.0f, false, ZarpoLookAndFeel::getDimTextColour() },
        { MainComponent::webLine, { 24, 250, 332, 24 }, 13.0f, false, ZarpoLookAndFeel::getDimTextColour() },
    };
    std::vector<juce::Label*> labels;
    for (auto* child : content->getChildren())
        if (auto* label = dynamic_cast<juce::Label*> (child))
            labels.push_back (label);
    // Stops the test on a different number of labels, because the loop below indexes both arrays
    // with the same counter.
    ASSERT_EQ (labels.size(), std::size (lines));
    for (size_t i = 0; i < labels.size(); ++i)
    {
        SCOPED_TRACE (lines[i].text);
        EXPECT_EQ (labels[i]->getText(), lines[i].text);
        EXPECT_EQ (labels[i]->getBounds(), lines[i].bounds);
        EXPECT_FLOAT_EQ (labels[i]->getFont().getHeight(), lines[i].height);
        // A font may be bold through its style flag or through a typeface style that has "Bold" in
        // its name, so either counts.
        EXPECT_EQ (labels[i]->getFont().isBold() || labels[i]->getFont().getTypefaceStyle().containsIgnoreCase ("Bold"), lines[i].bold);
        EXPECT_EQ (labels[i]->findColour (juce::Label::textColourId), lines[i].colour);
        EXPECT_TRUE (labels[i]->getJustificationType().testFlags (juce::Justification::horizontallyCentred));
        EXPECT_TRUE (labels[i]->findColour (juce::Label::backgroundColourId).isTransparent());
    }
}

// Each round types the same new text and then leaves by a different button, so a difference in the
// stored details or in the undo history comes from the button alone.
TEST_F (MainComponentDialogsTest, ProjectDetailsAreStoredOnSaveOnlyAndSaveIsAnUndoStep)
{
    main.getProject()->setProjectDetails ("Written for the spring concert.");
    struct Case
    {
        const char* button;
        int result;
        bool stored;
    };
    // Cancel has to come first: it must leave the original text in place, so the Save round starts
    // from the same details and really has something to change.
    for (const auto& c : { Case { "Cancel", 0, false }, Case { "Save", 1, true } })
    {
        SCOPED_TRACE (c.button);
        // Both baselines are taken before the dialog opens. Save must add exactly one snapshot to
        // the history, Cancel none.
        const auto before = main.getProject()->getProjectDetails();
        const auto snapshots = main.getUndoHistory().getNumSnapshots();
        main.showProjectDetailsDialog();
        auto* alert = topAlert();
        ASSERT_NE (alert, nullptr);
        EXPECT_EQ (alert->getName(), "Project Details");
        EXPECT_EQ (buttonTextsOf (*alert), juce::StringArray ({ "Save", "Cancel" }));
        auto* editor = dynamic_cast<juce::TextEditor*> (alert->getCustomComponent (0));
        ASSERT_NE (editor, nullptr);
        EXPECT_EQ (editor->getText(), before);
        EXPECT_EQ (editor->getWidth(), 400);
        EXPECT_EQ (editor->getHeight(), 200);
        EXPECT_TRUE (editor->isMultiLine());
        EXPECT_TRUE (editor->getReturnKeyStartsNewLine());
        editor->setText ("Second movement, slower.\nEnds in A minor.");

        // The button is looked up by its text, so the order of the alert's children doesn't
        // matter. A missing button ends the test before the click.
        juce::Button* chosen = nullptr;
        for (auto* child : alert->getChildren())
            if (auto* button = dynamic_cast<juce::TextButton*> (child); button != nullptr && button->getButtonText() == c.button)
                chosen = button;
        ASSERT_NE (chosen, nullptr);
        clickButton (*chosen); // the alert is gone after this
        deliverPostedMessages();
        EXPECT_EQ (topModal(), nullptr);
        EXPECT_EQ (main.getProject()->getProjectDetails(), c.stored ? "Second movement, slower.\nEnds in A minor." : before);
        EXPECT_EQ (main.getUndoHistory().getNumSnapshots(), snapshots + (c.stored ? 1 : 0));
    }
}

// The cases pin down three rules: a trailing "_zpi" is dropped in upper or lower case, a space
// goes before each capital inside the name, and a name without the suffix is still split.
TEST_F (MainComponentDialogsTest, DemoNamesReadAsWords)
{
    struct Case
    {
        const char* resource;
        const char* shown;
    };
    for (const auto& c : { Case { "AmbientDrift_zpi", "Ambient Drift" }, Case { "LiveCodeEnsemble_zpi", "Live Code Ensemble" },
                           Case { "MarkovPiano_ZPI", "Markov Piano" }, Case { "Solo_zpi", "Solo" }, Case { "StyleMorphing", "Style Morphing" } })
    {
        SCOPED_TRACE (c.resource);
        EXPECT_EQ (MainComponent::demoDisplayName (c.resource), c.shown);
    }
}

TEST_F (MainComponentDialogsTest, TheWelcomeOffersTheDemosAndItsBoxDecidesTheNextStart)
{
    // The fixture drops the start-up steps, so the first-run check is called by hand, here and
    // twice more below, to play successive program starts.
    main.showWelcomeIfFirstRun();
    EXPECT_EQ (main.getWelcomeCount(), 1);
    auto* window = main.getWelcomeWindow();
    ASSERT_NE (window, nullptr);
    EXPECT_EQ (window->getName(), "Welcome");
    EXPECT_FALSE (window->isResizable());
    EXPECT_EQ (window->getBackgroundColour(), ZarpoLookAndFeel::getBackgroundColour());
    auto* welcome = contentOf<WelcomeDialog> (window);
    ASSERT_NE (welcome, nullptr);
    const auto demos = ZarpoMenuModel::demoProjectResources();
    // The list must hold one row per demo resource in the same order; the count is asserted first
    // because the loop compares them by index.
    ASSERT_EQ (welcome->demoList.getNumItems(), demos.size());
    for (int i = 0; i < demos.size(); ++i)
        EXPECT_EQ (welcome->demoList.getItemText (i), MainComponent::demoDisplayName (demos[i]));
    EXPECT_TRUE (welcome->showOnStartupToggle.getToggleState());

    // Unticked: the welcome counts as shown, so the next start skips it.
    welcome->showOnStartupToggle.triggerClick();
    // triggerClick only posts the click, so it takes effect when the messages are delivered.
    // Closing the window first could lose the change of the box.
    deliverPostedMessages();
    closeAllModals();
    main.showWelcomeIfFirstRun();
    EXPECT_EQ (main.getWelcomeCount(), 1);
    EXPECT_EQ (main.getWelcomeWindow(), nullptr);

    // Opened from the menu it shows the box unticked; ticking it again brings the welcome back.
    main.showWelcomeDialog();
    welcome = contentOf<WelcomeDialog> (main.getWelcomeWindow());
    ASSERT_NE (welcome, nullptr);
    EXPECT_FALSE (welcome->showOnStartupToggle.getToggleState());
    welcome->showOnStartupToggle.triggerClick();
    deliverPostedMessages();
    closeAllModals();
    main.showWelcomeIfFirstRun();
    // The count is 2 although the welcome was opened three times: the one opened through
    // showWelcomeDialog must not count as a start-up welcome.
    EXPECT_EQ (main.getWelcomeCount(), 2);
    EXPECT_NE (main.getWelcomeWindow(), nullptr);
}

TEST_F (MainComponentDialogsTest, TheEmptyCanvasChoiceClosesTheWelcomeAndKeepsTheProject)
{
    // The node count is taken before the welcome opens, so the comparison at the end shows that
    // choosing the empty canvas neither cleared nor filled the project.
    const auto nodes = main.getProject()->getNodes().size();
    main.showWelcomeDialog();
    auto* welcome = contentOf<WelcomeDialog> (main.getWelcomeWindow());
    ASSERT_NE (welcome, nullptr);
    clickButton (welcome->emptyCanvasButton);
    deliverPostedMessages();
    EXPECT_EQ (main.getWelcomeWindow(), nullptr);
    EXPECT_EQ (main.getProject()->getNodes().size(), nodes);
}

TEST_F (MainComponentDialogsTest, AGeneratedSongBringsItsNodesAndCablesOntoTheCanvas)
{
    auto* project = main.getProject();
    auto* canvas = main.getCanvas();
    // The node goes straight into the project, which takes ownership; the plain pointer is kept
    // only for the lookups. Nothing has told the canvas yet, which the assertion on the missing
    // component confirms.
    auto* pattern = project->addNode (std::make_unique<Pattern>());
    auto* mixer = main.getMixerNode();
    ASSERT_NE (mixer, nullptr);
    ASSERT_TRUE (project->connectNodes (pattern, mixer, 0, 0));
    ASSERT_EQ (canvas->findNodeComponentForNode (pattern), nullptr);
    // Taken after the project was connected but before the canvas caught up, so the new cable must
    // appear as one more than this count.
    const auto cablesBefore = canvas->getCables().size();

    // The second round repeats the call on a canvas that is already up to date. It must add no
    // second cable and must keep the same mixer node.
    for (int round = 0; round < 2; ++round)
    {
        SCOPED_TRACE (round == 0 ? "first completion" : "a second completion adds nothing");
        main.completeSongStructure();
        EXPECT_NE (canvas->findNodeComponentForNode (pattern), nullptr);
        EXPECT_EQ (canvas->getCables().size(), cablesBefore + 1);
        EXPECT_EQ (main.getMixerNode(), mixer);
    }
}

TEST_F (MainComponentDialogsTest, PicturesOfTheDialogsForPeopleToLookAt)
{
    main.getProject()->setProjectDetails ("A slow piece for two Generators and a Granular cloud.\nTempo 84, A minor.");
    // Saves a picture of the open window and closes it, leaving the stack empty for the next one.
    // A failed ASSERT inside returns from the lambda only, so the remaining pictures are still
    // taken. The pictures aren't compared with anything; only the file's existence is checked.
    auto shoot = [] (const char* name)
    {
        auto* window = topModal();
        ASSERT_NE (window, nullptr) << name;
        const auto file = saveShot (snapshotOf (*window), "MainComponentDialogs", name);
        EXPECT_TRUE (file.existsAsFile()) << name;
        closeAllModals();
    };
    main.showAboutDialog();
    shoot ("about");
    main.showProjectDetailsDialog();
    shoot ("project-details");
    main.showWelcomeDialog();
    shoot ("welcome");
    main.showMidiSettings();
    shoot ("midi-settings");

    // One viewer serves three pictures: the section is changed between them, and only the last
    // goes through shoot, which also closes the window.
    main.showDocumentation();
    auto* viewer = contentOf<DocViewer> (topModal());
    ASSERT_NE (viewer, nullptr);
    saveShot (snapshotOf (*topModal()), "MainComponentDialogs", "manual-quick-start");
    viewer->getSectionList().selectRow (2);
    saveShot (snapshotOf (*topModal()), "MainComponentDialogs", "manual-canvas");
    viewer->getSectionList().selectRow (20);
    shoot ("manual-transport-mixer");
}

// Doesn't use the fixture, because the main window here has to be built on a plug-in processor.
// The start-up steps are therefore dropped and restored by hand.
TEST (MainComponentDialogsInAPlugin, NeitherThePluginFoldersNorTheWelcomeOpenInAHost)
{
    TempHome home;
    ScopedLookAndFeel lookAndFeel;
    MainComponent::postStartupStep = [] (std::function<void()>) {};
    {
        // The inner scope ends the main window before the start-up hook is restored below. Within
        // it the processor is declared first, so it outlives the window that refers to it.
        ZarpoAudioProcessor processor;
        MainComponent main (processor);
        main.showPluginSettings();
        main.showWelcomeIfFirstRun();
        deliverPostedMessages();
        EXPECT_EQ (topModal(), nullptr);
        EXPECT_EQ (main.getWelcomeCount(), 0);
        main.completeSongStructure(); // without a transport bar
        closeAllModals();
    }
    MainComponent::postStartupStep = nullptr;
}

//==============================================================================
// The song-structure dialog from the main window
TEST_F (MainComponentDialogsTest, TheSongDialogGeneratesAndPutsItsSummaryOnTheStatusLine)
{
    auto* project = main.getProject();
    main.showSongStructureDialog();
    auto* dialog = contentOf<SongStructureDialog> (topModal());
    ASSERT_NE (dialog, nullptr);
    EXPECT_EQ (topModal()->getName(), "Generate Song Arrangement");
    // Pattern and cable are added while the dialog is already open, and before the click that
    // generates the song.
    auto* pattern = project->addNode (std::make_unique<Pattern>());
    ASSERT_TRUE (project->connectNodes (pattern, main.getMixerNode(), 0, 0));
    clickButton (dialog->getGenerateButton());
    deliverPostedMessages();
    EXPECT_EQ (topModal(), nullptr);
    // The line holds what fits, whole and unsquashed; hovering shows the whole summary.
    auto& status = main.getStatusLabel();
    EXPECT_EQ (status.getText(), "Generated \"Pop Verse-Chorus\" (3:44)");
    // The text must fit the label's width less its left and right borders, measured in the label's
    // own font.
    EXPECT_LE (status.getFont().getStringWidthFloat (status.getText()),
               (float) (status.getWidth() - status.getBorderSize().getLeftAndRight()));
    EXPECT_TRUE (status.getTooltip().startsWith ("Generated \"Pop Verse-Chorus\" arrangement:\n10 sections")) << status.getTooltip();
    EXPECT_GT (project->getSongArrangement().getNumSections(), 0);
    saveShot (snapshotOf (status), "MainComponentDialogs", "song-status-line");
}

TEST (SongStatusLine, TakesTheLongestFormThatFits)
{
    // The summary has what the one-line form must deal with: line breaks, blank lines, an indented
    // entry and a break at the end. Blank lines and indents vanish, the break after the heading
    // becomes a space and the others become "; ".
    const juce::String summary = "Generated \"Rondo\" arrangement:\n5 sections, 3 unique roles\n3 scenes captured\n\nElements:\n"
                                 "  Melody: Lead\n\n80 bars total (2:40)\nKey: Major C\n";
    const juce::Font font (12.0f);
    struct Row { int width; const char* text; };
    // Going down the rows the width shrinks and the text steps through four forms, from the whole
    // summary to the bare name. The third width is that form's own length rounded up, so a text
    // that only just fits must be taken. At 20 not even the shortest form fits, yet it comes back
    // whole, not cut off.
    const Row rows[] = {
        { 4000, "Generated \"Rondo\" arrangement: 5 sections, 3 unique roles; 3 scenes captured; Elements:; Melody: Lead; "
                "80 bars total (2:40); Key: Major C" },
        { 300, "Generated \"Rondo\": 5 sections, 2:40" },
        { (int) std::ceil (font.getStringWidthFloat ("Generated \"Rondo\" (2:40)")), "Generated \"Rondo\" (2:40)" },
        { 20, "Generated \"Rondo\"" },
    };
    for (const auto& row : rows)
        EXPECT_EQ (SongStatusLine::fit (summary, font, row.width), row.text) << row.width;
    // An empty summary gives an empty line, without a leftover "Generated" or quotes.
    EXPECT_TRUE (SongStatusLine::fit ({}, font, 100).isEmpty());
}
} // namespace zarpo
