// An idle main window with an empty project runs no modulation writer and no fast notifier.
#include "core/ZarpoProject.h"
#include "engine/MessageThreadNotifier.h"
#include "support/MessageLoop.h"
#include "support/TempHome.h"
#include "ui/MainComponent.h"
#include "ui/support/ScopedLookAndFeel.h"

#include <gtest/gtest.h>

namespace
{
using zarpo::engine::MessageThreadNotifier;
using zarpo::testing::pumpUntil;

// The temporary home and the look and feel are declared before the window, so they exist when it
// is built and outlast it.
class MainComponentIdleTimers : public ::testing::Test
{
protected:
    MainComponentIdleTimers()
    {
        main.setSize (1280, 800);
        main.addToDesktop (0);
        main.setVisible (true);
    }
    ~MainComponentIdleTimers() override
    {
        main.getProject()->stop();
        main.removeFromDesktop();
    }

    // True only when both hold: modulation is not ticking and the notifier is back at its idle
    // interval.
    bool idle()
    {
        return ! main.getProject()->isPluginModulationTicking()
            && MessageThreadNotifier::getTimerIntervalMs() == MessageThreadNotifier::idleIntervalMs;
    }

    zarpo::testing::TempHome home;
    zarpo::testing::ScopedLookAndFeel lookAndFeel;
    zarpo::MainComponent main;
};
} // namespace

// Going quiet is waited for while messages are pumped, but the check after play() pumps nothing,
// so modulation must start ticking within that call.
TEST_F (MainComponentIdleTimers, AnIdleProjectQuietensItsTimersAndPlayWakesThem)
{
    auto& project = *main.getProject();
    EXPECT_TRUE (pumpUntil ([this] { return idle(); }));

    project.play();
    EXPECT_TRUE (project.isPluginModulationTicking());
    EXPECT_TRUE (project.isPlaying());

    project.stop();
    EXPECT_TRUE (pumpUntil ([this] { return idle(); }));
}
