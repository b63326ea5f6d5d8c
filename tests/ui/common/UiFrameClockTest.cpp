#include "core/AnimationWake.h"
#include "support/AllocationCounter.h"
#include "ui/common/UiFrameClock.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

namespace zarpo
{
namespace
{
/** A listener that notes its calls in a shared log and leaves the clock when destroyed. */
struct Recorder : UiFrameClock::Listener
{
    Recorder (std::string n, std::string& sharedLog) : name (std::move (n)), log (sharedLog) {}
    ~Recorder() override { UiFrameClock::getInstance().removeListener (this); }

    void uiFrameTick() override
    {
        ++calls;
        log += name;
        if (onTick)
            onTick();
    }
    bool isUiFrameVisible() const override { return visible; }
    bool isUiFrameAnimating() const override { return animating; }

    std::string name;
    std::string& log;
    int calls = 0;
    bool visible = true;
    bool animating = true;
    std::function<void()> onTick;
};

class UiFrameClockTest : public ::testing::Test
{
protected:
    UiFrameClock& clock = UiFrameClock::getInstance();
    std::string log;

    void ticks (int n)
    {
        for (int i = 0; i < n; ++i)
            clock.tickForTesting();
    }
};
} // namespace

TEST_F (UiFrameClockTest, RatesAreClampedAndDivideTheSixtyHertzTick)
{
    struct Case { const char* name; int rateHz; int callsIn60Ticks; };
    const Case cases[] {
        { "0 Hz runs at 1 Hz", 0, 1 },
        { "-3 Hz runs at 1 Hz", -3, 1 },
        { "100 Hz runs at 60 Hz", 100, 60 },
        { "45 Hz fires every tick", 45, 60 },
        { "25 Hz fires every 2nd tick", 25, 30 },
        { "20 Hz", 20, 20 },
        { "7 Hz fires every 8th tick", 7, 8 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Recorder r ("r", log);
        clock.addListener (&r, c.rateHz);
        EXPECT_EQ (clock.getEntries().back().rateHz, juce::jlimit (1, 60, c.rateHz));
        ticks (60);
        EXPECT_EQ (r.calls, c.callsIn60Ticks);
    }
    EXPECT_TRUE (clock.getEntries().empty());
}

TEST_F (UiFrameClockTest, AddingAgainMovesToTheEndAndReRatingKeepsThePlace)
{
    Recorder a ("a", log), b ("b", log), c ("c", log);
    clock.addListener (&a, 60);
    clock.addListener (&b, 60);
    clock.addListener (&c, 60);
    ticks (1);
    EXPECT_EQ (log, "abc");

    clock.addListener (&a, 30);
    ASSERT_EQ (clock.getEntries().size(), 3u);
    log.clear();
    ticks (2);
    EXPECT_EQ (log, "bcabc"); // a at the end, at 30 Hz, called on the first tick after the add

    // Re-rating c keeps it in the middle and restarts its counter, so it fires on the next tick.
    clock.setListenerRate (&b, 10);
    clock.setListenerRate (&c, 10);
    ticks (5);
    log.clear();
    clock.setListenerRate (&c, 10);
    ticks (1);
    EXPECT_EQ (log, "c"); // b is between its 10 Hz ticks, a between its 30 Hz ones
    EXPECT_EQ (clock.getEntries()[1].listener, &c);

    // setListenerRate adds an unknown listener at the end.
    Recorder d ("d", log);
    clock.setListenerRate (&d, 60);
    EXPECT_EQ (clock.getEntries().back().listener, &d);
}

TEST_F (UiFrameClockTest, AnInvisibleListenerKeepsCounting)
{
    Recorder r ("r", log);
    clock.addListener (&r, 20); // every 3rd tick
    r.visible = false;
    ticks (2); // counters 0 and 1: the due tick 0 is skipped
    r.visible = true;
    ticks (1); // counter 2: not due
    EXPECT_EQ (r.calls, 0);
    ticks (1); // counter 3: due
    EXPECT_EQ (r.calls, 1);
}

TEST_F (UiFrameClockTest, TimerRunsOnlyWhileListenersExist)
{
    EXPECT_FALSE (clock.isRunning());
    Recorder unknown ("u", log);
    clock.removeListener (&unknown);
    EXPECT_FALSE (clock.isRunning());
    {
        Recorder r ("r", log), s ("s", log);
        clock.addListener (&r, 30);
        EXPECT_TRUE (clock.isRunning());
        clock.addListener (&s, 30);
        clock.removeListener (&r);
        EXPECT_TRUE (clock.isRunning());
        clock.removeListener (&unknown);
        EXPECT_TRUE (clock.isRunning());
    }
    EXPECT_FALSE (clock.isRunning());
    clock.removeListener (&unknown);
    EXPECT_FALSE (clock.isRunning());
}

TEST_F (UiFrameClockTest, StopsOnceNothingShowingAnimatesAndWakesAgain)
{
    Recorder moving ("m", log), hidden ("h", log);
    hidden.visible = false;   // animating, but not on screen: it holds nothing up
    clock.addListener (&moving, 60);
    clock.addListener (&hidden, 60);

    ticks (UiFrameClock::wakeTicks + 5);
    EXPECT_TRUE (clock.isRunning());   // the shown listener still animates

    moving.animating = false;
    ticks (1);
    EXPECT_FALSE (clock.isRunning());

    const auto wakeRunsFor = [&] (const char* name, const std::function<void()>& wake)
    {
        SCOPED_TRACE (name);
        ticks (1);
        EXPECT_FALSE (clock.isRunning());
        wake();
        EXPECT_TRUE (clock.isRunning());
        ticks (UiFrameClock::wakeTicks);   // a wake keeps it going long enough for pollers to look
        EXPECT_TRUE (clock.isRunning());
        ticks (1);
        EXPECT_FALSE (clock.isRunning());
    };
    wakeRunsFor ("wake", [&] { clock.wake(); });
    wakeRunsFor ("the model's notice", [] { AnimationWake::notify(); });
    wakeRunsFor ("a new listener", [&] { clock.addListener (&moving, 30); });

    clock.removeListener (&hidden);   // leaving does not start a stopped clock
    EXPECT_FALSE (clock.isRunning());
    clock.removeListener (&moving);
    clock.wake();                     // nor does a wake with nobody to tick
    EXPECT_FALSE (clock.isRunning());
}

TEST_F (UiFrameClockTest, ListenersMayChangeTheListDuringATick)
{
    Recorder a ("a", log), b ("b", log), c ("c", log);
    auto late = std::make_unique<Recorder> ("x", log);
    clock.addListener (&a, 60);
    clock.addListener (&b, 60);
    clock.addListener (late.get(), 60);
    clock.addListener (&c, 60);

    // a removes itself and destroys x, which comes later in this tick; b adds c again (to the end).
    a.onTick = [&] { clock.removeListener (&a); late.reset(); };
    b.onTick = [&] { clock.addListener (&c, 60); };
    ticks (1);
    EXPECT_EQ (log, "abc");
    log.clear();
    b.onTick = nullptr;
    ticks (1);
    EXPECT_EQ (log, "bc");
}

TEST_F (UiFrameClockTest, TickAllocatesNothing)
{
    std::vector<std::unique_ptr<Recorder>> listeners;
    std::string quiet;
    for (int i = 0; i < 50; ++i)
    {
        listeners.push_back (std::make_unique<Recorder> ("", quiet));
        clock.addListener (listeners.back().get(), 1 + i);
    }
    ticks (1);
    testing::ScopedAllocationCount count;
    ticks (120);
    EXPECT_EQ (count.get().total(), 0);
}
} // namespace zarpo
