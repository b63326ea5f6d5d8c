#include "core/ZarpoProject.h"
#include "support/TempHome.h"
#include "ui/MainComponent.h"
#include "ui/common/UiFrameClock.h"
#include "ui/support/ScopedLookAndFeel.h"

#include <gtest/gtest.h>

namespace
{
using zarpo::UiFrameClock;

/** The main window on screen with an empty project; the frame clock is stepped by hand. */
class MainComponentIdleClock : public ::testing::Test
{
protected:
    MainComponentIdleClock()
    {
        main.setSize (1280, 800);
        main.addToDesktop (0);
        main.setVisible (true);
    }
    ~MainComponentIdleClock() override
    {
        main.getProject()->stop();
        main.removeFromDesktop();
    }

    /** Ticks by hand until the clock stops; the ticks it took, or -1 if it still ran at the bound. */
    int ticksUntilStopped()
    {
        for (int n = 0; n < 5000; ++n)
        {
            if (! clock.isRunning())
                return n;
            clock.tickForTesting();
        }
        return -1;
    }

    zarpo::testing::TempHome home;
    zarpo::testing::ScopedLookAndFeel lookAndFeel;
    zarpo::MainComponent main;
    UiFrameClock& clock = UiFrameClock::getInstance();
};
} // namespace

TEST_F (MainComponentIdleClock, StoppedAndEmptyTheClockStopsAndPlayStartsIt)
{
    ASSERT_TRUE (main.isShowing());
    EXPECT_GE (ticksUntilStopped(), 0);

    main.getProject()->play();
    EXPECT_TRUE (clock.isRunning());
    for (int n = 0; n < 4 * UiFrameClock::wakeTicks; ++n)
        clock.tickForTesting();
    EXPECT_TRUE (clock.isRunning());   // the transport's readout follows the play

    main.getProject()->stop();
    const int afterStop = ticksUntilStopped();
    EXPECT_GE (afterStop, 0);
    EXPECT_FALSE (main.getProject()->isPlaying());
}
