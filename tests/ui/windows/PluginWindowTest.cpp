/*
 * Checks plug-in windows, the words that make a plug-in keep-alive, alert answers and scaled
 * dialogs, with PanelPlugin as the plug-in behind the windows. PluginWindow::create makes a
 * window, which reports back through the plug-in's windowState: its last bounds, its lock and
 * whether the user closed it. The test that closes a window first stores it in windowState, since
 * closing deletes it from there. Elsewhere the window is held in a local declared after the
 * plug-in, so it is destroyed before the plug-in.
 */
#include "HeadlessEngine.h"
#include "support/ProgramLog.h"
#include "ui/lookandfeel/ZarpoLookAndFeel.h"
#include "ui/support/PixelProbe.h"
#include "ui/support/UiSnapshot.h"
#include "ui/windows/ExtendedUIBehaviour.h"
#include "ui/windows/KeepAlivePlugins.h"
#include "ui/windows/PluginWindow.h"
#include "ui/windows/ScaledDialogContent.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace zarpo
{
namespace
{
/** A built-in plug-in whose editor is a plain 300 x 200 panel. */
class PanelPlugin : public engine::Plugin
{
public:
    explicit PanelPlugin (engine::Edit& edit) : engine::Plugin ({ edit, juce::ValueTree ("PLUGIN") }) {}

    juce::String getName() const override { return "Panel"; }
    juce::String getPluginType() override { return "panel"; }
    void initialise (const engine::PluginInitialisationInfo&) override {}
    void deinitialise() override {}
    void applyToBuffer (const engine::PluginRenderContext&) override {}

    std::unique_ptr<EditorComponent> createEditor() override
    {
        ++editorsMade;
        auto editor = std::make_unique<EditorComponent>();
        editor->setSize (300, 200);
        return editor;
    }

    int editorsMade = 0;
};

/** Sets an environment variable for the life of the object. */
struct ScopedEnvironment
{
    // Only the pointer to the name is kept, so the text must outlive the object, as a literal
    // does. A null value unsets the variable.
    ScopedEnvironment (const char* nameToUse, const char* value) : name (nameToUse)
    {
        if (value != nullptr)
            ::setenv (name, value, 1);
        else
            ::unsetenv (name);
    }
    // Unsets the variable instead of restoring an earlier value, so nesting two objects for one
    // name leaves it unset once the inner one ends.
    ~ScopedEnvironment() { ::unsetenv (name); }
    const char* name;
};

juce::PluginDescription described (const juce::String& name, const juce::String& manufacturer)
{
    juce::PluginDescription d;
    d.name = name;
    d.manufacturerName = manufacturer;
    d.pluginFormatName = "VST3";
    return d;
}
} // namespace

TEST (PluginWindow, KeepAliveWordsMatchManufacturerOrNameIgnoringCase)
{
    // A null variable means it is unset for that case. " acme , , Synth" is cut at the commas into
    // "acme", a blank and "Synth". An empty word is contained in any text, so the blank has to be
    // skipped or "Filter" by "Other" would match.
    struct Case { const char* name; const char* variable; juce::PluginDescription description; bool keepAlive; };
    const std::vector<Case> cases {
        { "manufacturer contains acme", " acme , , Synth", described ("Filter", "ACME Audio"), true },
        { "name contains synth", " acme , , Synth", described ("Supersynth Pro", "Other"), true },
        { "blank piece matches nothing", " acme , , Synth", described ("Filter", "Other"), false },
        { "u-he without the variable", nullptr, described ("Bass", "U-HE"), true },
        { "nothing without the variable", nullptr, described ("Supersynth", "ACME"), false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const ScopedEnvironment env ("ZARPO_KEEPALIVE_PLUGINS", c.variable);
        EXPECT_EQ (keepalive::isKeepAliveDescription (c.description), c.keepAlive);
    }

    engine::testing::HeadlessEngine h;
    PanelPlugin builtIn (*h.edit);
    // The word equals the plug-in's own name, yet a built-in plug-in is not kept alive.
    const ScopedEnvironment env ("ZARPO_KEEPALIVE_PLUGINS", "Panel");
    EXPECT_FALSE (keepalive::isKeepAlivePlugin (builtIn));
}

TEST (PluginWindow, NewWindowIsOnTopWithThePinLeftOfTheCloseButton)
{
    engine::testing::HeadlessEngine h;
    PanelPlugin plugin (*h.edit);

    auto component = PluginWindow::create (plugin);
    auto* window = dynamic_cast<PluginWindow*> (component.get());
    ASSERT_NE (window, nullptr);
    EXPECT_TRUE (window->isAlwaysOnTop());
    EXPECT_TRUE (window->isVisible());
    EXPECT_FALSE (window->isKeepAlive());
    EXPECT_FALSE (window->getPinButton().getToggleState()); // pinned only for keep-alive plug-ins

    // The construction's own placement is no move of the user's.
    EXPECT_FALSE (plugin.windowState->lastWindowBounds.has_value());

    window->setTitleBarHeight (26);
    window->setSize (300, 240);
    // (26 - 18) / 2 = 4 centres the pin in the title bar's height, and its right edge at 254 + 18
    // = 272 leaves 28 pixels for the close button.
    EXPECT_EQ (window->getPinButton().getBounds(), juce::Rectangle<int> (254, 4, 18, 18));
    EXPECT_EQ (window->getPinButton().getButtonText(), juce::String::charToString (0xe55f));

    // The title bar as a user sees it: the pin's glyph, and a close cross that reads on the bar.
    const auto snapshot = window->createComponentSnapshot (window->getLocalBounds());
    testing::saveShot (snapshot, "PluginWindow", "title-bar");
    const auto pinArea = window->getPinButton().getBounds().reduced (2);
    EXPECT_GT (testing::countNear (snapshot, pinArea, ZarpoLookAndFeel::getDimTextColour(), 40), 12);
    // Fails only when both parts hold: the background colour in the middle 4 x 4 pixels, and ink
    // at least 13 wide in the 14 pixel area. A glyph with an open middle passes if it is narrower.
    EXPECT_FALSE (testing::regionHolds (snapshot, pinArea.withSizeKeepingCentre (4, 4), ZarpoLookAndFeel::getBackgroundColour(), 6)
                  && testing::inkBounds (snapshot, pinArea, snapshot.getPixelAt (pinArea.getX(), pinArea.getY()), 30).getWidth()
                         >= pinArea.getWidth() - 1); // not a hollow missing-glyph box filling the button

    auto* close = window->getCloseButton();
    ASSERT_NE (close, nullptr);
    EXPECT_FALSE (close->getBoundsInParent().intersects (window->getPinButton().getBounds()));
    const auto closeArea = close->getBoundsInParent().reduced (2);
    // The corner pixel is taken as the title bar's own colour; the cross must be brighter than it
    // by more than 0.45.
    const auto bar = snapshot.getPixelAt (closeArea.getX(), closeArea.getY());
    float brightest = 0.0f;
    for (int y = closeArea.getY(); y < closeArea.getBottom(); ++y)
        for (int x = closeArea.getX(); x < closeArea.getRight(); ++x)
            brightest = juce::jmax (brightest, snapshot.getPixelAt (x, y).getPerceivedBrightness());
    EXPECT_GT (brightest - bar.getPerceivedBrightness(), 0.45f);
    EXPECT_TRUE (testing::regionLacks (snapshot, closeArea, juce::Colour (0xff9a131d), 30));
}

// What a click on the pin does: the toggle flips, then the click handler runs.
void clickPin (PluginWindow& window)
{
    // The flip sends no notification, so the handler runs once, from the direct call below, and at
    // once rather than through the message queue.
    auto& pin = window.getPinButton();
    pin.setToggleState (! pin.getToggleState(), juce::dontSendNotification);
    pin.onClick();
}

TEST (PluginWindow, PinSwitchesAlwaysOnTopAndTheLock)
{
    engine::testing::HeadlessEngine h;
    PanelPlugin plugin (*h.edit);
    auto component = PluginWindow::create (plugin);
    auto* window = dynamic_cast<PluginWindow*> (component.get());
    ASSERT_NE (window, nullptr);

    // A new window is already on top, so the first click changes only the lock; the second clears
    // both.
    clickPin (*window);
    EXPECT_TRUE (window->isAlwaysOnTop());
    EXPECT_TRUE (plugin.windowState->windowLocked);

    clickPin (*window);
    EXPECT_FALSE (window->isAlwaysOnTop());
    EXPECT_FALSE (plugin.windowState->windowLocked);
}

TEST (PluginWindow, MovesAreRememberedForTheNextOpening)
{
    engine::testing::HeadlessEngine h;
    PanelPlugin plugin (*h.edit);
    plugin.windowState->pluginWindow = PluginWindow::create (plugin);
    auto* window = dynamic_cast<PluginWindow*> (plugin.windowState->pluginWindow.get());
    ASSERT_NE (window, nullptr);
    EXPECT_FALSE (plugin.windowState->lastWindowBounds.has_value());

    // The position is stored with the plug-in, not the window, so it survives the close below and
    // places the next window.
    window->setTopLeftPosition (120, 140);
    ASSERT_TRUE (plugin.windowState->lastWindowBounds.has_value());
    EXPECT_EQ (plugin.windowState->lastWindowBounds->getPosition(), juce::Point<int> (120, 140));

    // Closing a window of an ordinary plug-in deletes it and marks it closed by the user.
    window->closeButtonPressed();
    EXPECT_EQ (plugin.windowState->pluginWindow, nullptr);
    EXPECT_TRUE (plugin.windowState->wasExplicitlyClosed);

    auto reopened = PluginWindow::create (plugin);
    ASSERT_NE (reopened, nullptr);
    EXPECT_EQ (reopened->getPosition(), juce::Point<int> (120, 140));
    EXPECT_EQ (plugin.editorsMade, 2);
}

TEST (PluginWindow, AsyncRebuildOfAGoneWindowDoesNothing)
{
    engine::testing::HeadlessEngine h;
    PanelPlugin plugin (*h.edit);
    {
        auto component = PluginWindow::create (plugin);
        auto* window = dynamic_cast<PluginWindow*> (component.get());
        ASSERT_NE (window, nullptr);
        // The rebuild is still waiting when the block ends and the window is destroyed. The count
        // stays at 1, the editor made at creation.
        window->recreateEditorAsync();
        EXPECT_FALSE (window->hasEditor()); // removed at once, rebuilt later
    }
    EXPECT_EQ (plugin.editorsMade, 1);
}

TEST (ExtendedUIBehaviour, PluginBuildsShowNoAlertsAndAnswerYes)
{
    ExtendedUIBehaviour behaviour (false);
    behaviour.showWarningAlert ("Title", "Message");
    EXPECT_TRUE (behaviour.showOkCancelAlertBox ("Title", "Message"));
    // 1 is the answer for yes; JUCE uses 0 for cancel and 2 for no.
    EXPECT_EQ (behaviour.showYesNoCancelAlertBox ("Title", "Message"), 1);
    EXPECT_EQ (juce::TopLevelWindow::getNumTopLevelWindows(), 0);
}

TEST (ScaledDialogContent, WrapsOnlyWhenTheScaleDiffersFromOne)
{
    struct Case { const char* name; float scale; bool wrapped; int width, height; };
    // Scaled sizes are cut, not rounded: 600 x 1.333 = 799.8 gives 799. At 1.005 the content comes
    // back as it is, not enlarged to 804.
    for (const auto& c : { Case { "1.005 stays", 1.005f, false, 800, 600 }, Case { "0.995 stays", 0.995f, false, 800, 600 },
                           Case { "1.5 grows", 1.5f, true, 1200, 900 }, Case { "0.75 shrinks", 0.75f, true, 600, 450 },
                           Case { "1.333 truncates", 1.333f, true, 1066, 799 } })
    {
        SCOPED_TRACE (c.name);
        auto content = std::make_unique<juce::Component>();
        content->setSize (800, 600);
        // Ownership moves into the result, which is the content itself or a wrapper holding it, so
        // this pointer stays valid while shown lives.
        auto* raw = content.get();
        auto shown = ScaledDialogContent::wrapIfScaled (std::move (content), c.scale);
        EXPECT_EQ (shown.get() != raw, c.wrapped);
        EXPECT_EQ (shown->getWidth(), c.width);
        EXPECT_EQ (shown->getHeight(), c.height);
        if (c.wrapped)
        {
            EXPECT_EQ (raw->getParentComponent(), shown.get());
            EXPECT_TRUE (raw->isVisible());
        }
    }
}
} // namespace zarpo
