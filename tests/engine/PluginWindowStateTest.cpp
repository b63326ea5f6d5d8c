/*
 * Drives a plug-in's window through show, hide, move, close and rebuild without putting anything
 * on screen. WindowFixture sets up an engine, an empty edit and one plug-in, and its WindowMaker
 * hands out plain components in place of real windows. The maker's count of requests tells a
 * reused window from a rebuilt one, and the position of the new component shows whether the old
 * place was remembered. The last test uses a plain UIBehaviour beside the fixture to check the
 * default answers.
 */
#include <gtest/gtest.h>

#include "engine/engine.h"
#include "support/MessageLoop.h"
#include "support/TempHome.h"

namespace zarpo::engine::testing
{
namespace
{
class NoDevices : public EngineBehaviour
{
public:
    bool autoInitialiseDeviceManager() override { return false; }
    bool addSystemAudioIODeviceTypes() override { return false; }
};

/** Makes plain components as plug-in windows, placed where the window state asks; never on screen. */
class WindowMaker : public UIBehaviour
{
public:
    std::unique_ptr<juce::Component> createPluginWindow (PluginWindowState& state) override
    {
        // Counted before the refusal check, so a refused request counts as well.
        ++made;
        if (refuse)
            return {};
        auto window = std::make_unique<juce::Component>();
        // The state picks the place, so a test can read a remembered position back from the new
        // component.
        const auto position = state.choosePositionForPluginWindow();
        window->setBounds (position.x, position.y, 300, 200);
        window->setVisible (true);
        return window;
    }

    int made = 0;
    bool refuse = false;
};

struct WindowFixture
{
    WindowFixture()
    {
        auto maker = std::make_unique<WindowMaker>();
        // The raw pointer is taken before ownership moves into the engine, and is valid only while
        // the engine lives.
        ui = maker.get();
        engine = std::make_unique<Engine> ("Zarpo", std::move (maker), std::make_unique<NoDevices>());
        edit = Edit::createEmpty (*engine, {});
        plugin = edit->getPluginCache().createNewPlugin (VolumeAndPanPlugin::xmlTypeName, {});
    }

    // The plug-in reference goes first, then the edit, and the purge runs while the engine still
    // exists. Member destruction alone would follow the same order but leave out the purge.
    ~WindowFixture()
    {
        plugin = nullptr;
        edit.reset();
        engine->purgeOrphans (true);
    }

    Plugin::WindowState& window() { return *plugin->windowState; }

    // First member, so it is destroyed last, after the engine that uses the folder.
    zarpo::testing::TempHome home;
    WindowMaker* ui = nullptr;
    std::unique_ptr<Engine> engine;
    std::unique_ptr<Edit> edit;
    Plugin::Ptr plugin;
};
} // namespace

TEST (PluginWindowState, ShowReusesTheOpenWindowAndCloseRemembersWhereItWas)
{
    WindowFixture f;
    f.plugin->showWindowExplicitly();
    EXPECT_EQ (f.ui->made, 1);
    ASSERT_NE (f.window().pluginWindow, nullptr);
    EXPECT_TRUE (f.window().isWindowShowing());

    auto* first = f.window().pluginWindow.get();
    first->setVisible (false);
    f.plugin->showWindowExplicitly();
    EXPECT_EQ (f.ui->made, 1);   // the hidden window is shown again, not rebuilt
    EXPECT_EQ (f.window().pluginWindow.get(), first);
    EXPECT_TRUE (f.window().isWindowShowing());

    // Moves the window away from where it was opened, so 120, 80 below can only come from its
    // bounds at closing.
    first->setTopLeftPosition (120, 80);
    f.window().closeWindowExplicitly();
    EXPECT_EQ (f.window().pluginWindow, nullptr);
    EXPECT_TRUE (f.window().wasExplicitlyClosed);
    EXPECT_FALSE (f.window().isWindowShowing());
    ASSERT_TRUE (f.window().lastWindowBounds.has_value());
    EXPECT_EQ (f.window().choosePositionForPluginWindow(), juce::Point<int> (120, 80));

    f.plugin->showWindowExplicitly();
    // Closing dropped the component, so this show has to ask for a second one.
    EXPECT_EQ (f.ui->made, 2);
    EXPECT_FALSE (f.window().wasExplicitlyClosed);
    ASSERT_NE (f.window().pluginWindow, nullptr);
    EXPECT_EQ (f.window().pluginWindow->getPosition(), juce::Point<int> (120, 80));
}

TEST (PluginWindowState, NoWindowWhenTheBehaviourMakesNoneOrTheEditIsGone)
{
    WindowFixture f;
    f.ui->refuse = true;
    f.plugin->showWindowExplicitly();
    EXPECT_EQ (f.window().pluginWindow, nullptr);
    EXPECT_FALSE (f.window().isWindowShowing());

    f.ui->refuse = false;
    // The fixture's own reference keeps the plug-in alive after its edit is gone.
    f.edit.reset();   // the plug-in is an orphan now
    f.plugin->showWindowExplicitly();
    // The maker would supply a window again, so the null here comes from the missing edit.
    EXPECT_EQ (f.window().pluginWindow, nullptr);
}

TEST (PluginWindowState, PositionWithoutHistoryIsOnTheMainDisplay)
{
    WindowFixture f;
    const auto position = f.window().choosePositionForPluginWindow();
    // Without a primary display, as on a machine with no screen, there is nothing to compare with
    // and the check is skipped.
    if (auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
        EXPECT_TRUE (display->userArea.contains (position));
}

TEST (UIBehaviour, DefaultsAnswerOkAndYesAndRebuildAnOpenWindowInPlace)
{
    UIBehaviour defaults;
    EXPECT_TRUE (defaults.showOkCancelAlertBox ("Save", "Save it?"));
    EXPECT_EQ (defaults.showYesNoCancelAlertBox ("Save", "Save it?"), 1);

    WindowFixture f;
    EXPECT_EQ (defaults.createPluginWindow (f.window()), nullptr);

    defaults.recreatePluginWindowContentAsync (*f.plugin);   // no window: nothing to do
    f.plugin->showWindowExplicitly();
    f.window().pluginWindow->setTopLeftPosition (40, 60);
    // Kept only for the comparison right after the call; once the message loop has run, the
    // component may be gone.
    auto* before = f.window().pluginWindow.get();
    defaults.recreatePluginWindowContentAsync (*f.plugin);
    EXPECT_EQ (f.window().pluginWindow.get(), before);   // later, on the message loop
    zarpo::testing::pumpUntil ([&] { return f.ui->made >= 2; }, 30000);
    // The wait ends at two or more windows; this line also catches a second, needless rebuild.
    EXPECT_EQ (f.ui->made, 2);
    ASSERT_NE (f.window().pluginWindow, nullptr);
    EXPECT_EQ (f.window().pluginWindow->getPosition(), juce::Point<int> (40, 60));
}
} // namespace zarpo::engine::testing
