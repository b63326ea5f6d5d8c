/*
 * Opens a VST3 plug-in's window in a headless engine and compares what closing does with and
 * without a matching word in the environment variable. HostedGain sets the variable before it
 * makes the plug-in, and open() hands the window to the plug-in's windowState, which owns it from
 * then on. Closing hides a keep-alive window with its editor intact and deletes an ordinary one.
 */
#include "HeadlessEngine.h"
#include "support/ProgramLog.h"
#include "ui/lookandfeel/ZarpoLookAndFeel.h"
#include "ui/support/PixelProbe.h"
#include "ui/support/UiSnapshot.h"
#include "ui/windows/PluginWindow.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace zarpo
{
namespace
{
/** The gain fixture, hosted in a headless engine's edit, with "ZARPO_KEEPALIVE_PLUGINS" set
    (or not) while the fixture lives. */
struct HostedGain
{
    explicit HostedGain (const char* keepAliveWords)
    {
        // setenv changes the whole process, and its last argument, 1, replaces a value already
        // there. A null pointer leaves the variable unset.
        if (keepAliveWords != nullptr)
            ::setenv ("ZARPO_KEEPALIVE_PLUGINS", keepAliveWords, 1);
        else
            ::unsetenv ("ZARPO_KEEPALIVE_PLUGINS");

        juce::VST3PluginFormat vst3;
        juce::OwnedArray<juce::PluginDescription> found;
        vst3.findAllTypesForFile (found, ZARPO_GAIN_FIXTURE_VST3);
        // When the file yields no plug-in, the pointer stays null and the tests stop at their
        // first assertion.
        if (! found.isEmpty())
            plugin = new engine::ExternalPlugin (engine::PluginCreationInfo { *h.edit, juce::ValueTree (engine::ExternalPlugin::xmlTypeName) }, found[0]);
    }
    ~HostedGain()
    {
        // The window goes first, while the plug-in whose editor it shows is still alive.
        if (plugin != nullptr)
            plugin->windowState->pluginWindow.reset();
        ::unsetenv ("ZARPO_KEEPALIVE_PLUGINS");
    }

    PluginWindow* open()
    {
        plugin->windowState->pluginWindow = PluginWindow::create (*plugin);
        return dynamic_cast<PluginWindow*> (plugin->windowState->pluginWindow.get());
    }

    engine::testing::HeadlessEngine h;
    engine::ExternalPlugin::Ptr plugin;
};
} // namespace

TEST (PluginWindow, KeepAliveWindowIsHiddenOnCloseAndKeepsItsEditor)
{
    // The piece is trimmed and its case ignored: "fixture gain" is found in "Zarpo Fixture Gain".
    HostedGain g ("  fixture gain , ");
    ASSERT_NE (g.plugin, nullptr);
    ASSERT_NE (g.plugin->getAudioPluginInstance(), nullptr);
    auto* window = g.open();
    ASSERT_NE (window, nullptr);

    EXPECT_TRUE (window->isKeepAlive());
    EXPECT_TRUE (window->getPinButton().getToggleState());
    EXPECT_TRUE (window->isAlwaysOnTop());
    EXPECT_TRUE (g.plugin->windowState->windowLocked);

    const auto snapshot = window->createComponentSnapshot (window->getLocalBounds());
    testing::saveShot (snapshot, "PluginWindow", "keep-alive-gain-fixture");
    // The pinned pin's glyph reads on its green face.
    const auto pinArea = window->getPinButton().getBounds().reduced (3);
    EXPECT_GT (testing::countNear (snapshot, pinArea, ZarpoLookAndFeel::contrastingTextFor (ZarpoLookAndFeel::getStatusSuccess()), 60), 6);

    auto* editor = window->getEditor();
    // Taken out first, so that finding it after the close proves the close wrote it.
    g.plugin->state.removeProperty ("state", nullptr);
    window->closeButtonPressed();
    EXPECT_TRUE (g.plugin->state.hasProperty ("state")); // flushed before hiding
    EXPECT_FALSE (window->isVisible());
    EXPECT_EQ (g.plugin->windowState->pluginWindow.get(), window);
    EXPECT_TRUE (g.plugin->windowState->wasExplicitlyClosed);

    g.plugin->windowState->showWindowExplicitly();
    EXPECT_TRUE (window->isVisible());
    EXPECT_EQ (window->getEditor(), editor);

    // An ordinary window drops its editor at once, so the same pointer right after the call shows
    // the request was skipped.
    window->recreateEditorAsync();
    EXPECT_EQ (window->getEditor(), editor);
    EXPECT_TRUE (testing::programLogContains ("Skipping async editor recreation for shielded plugin \"Zarpo Fixture Gain\""));
}

TEST (PluginWindow, OrdinaryHostedWindowIsUnpinnedAndDeletedOnClose)
{
    HostedGain g (nullptr);
    ASSERT_NE (g.plugin, nullptr);
    auto* window = g.open();
    ASSERT_NE (window, nullptr);

    EXPECT_FALSE (window->isKeepAlive());
    EXPECT_FALSE (window->getPinButton().getToggleState());
    EXPECT_TRUE (window->isAlwaysOnTop());
    EXPECT_FALSE (g.plugin->windowState->windowLocked);

    window->closeButtonPressed();
    // The window is deleted by now, so its pointer must not be used; the state outlives it.
    EXPECT_EQ (g.plugin->windowState->pluginWindow, nullptr);
    EXPECT_TRUE (g.plugin->windowState->wasExplicitlyClosed);
}
} // namespace zarpo
