/*
 * Checks the figures a collector gathers from component paints, with durations set on a manual
 * clock instead of measured. A panel opens a scoped timer in its paint and advances the clock by a
 * chosen cost; drain then hands back the sums and starts afresh. Only registered components count,
 * and one deleted after its paint leaves its time in the sums but no pointer behind.
 */
#include "ui/common/PaintDiagnosticsCollector.h"
#include "ui/support/ManualUiTime.h"

#include <gtest/gtest.h>

#include <memory>

namespace zarpo
{
namespace
{
/** A component whose paint takes as long as the test says, timed as a watched paint is. */
struct TimedPanel : juce::Component
{
    TimedPanel (PaintDiagnosticsCollector& c, testing::ManualUiTime& t) : collector (c), time (t) {}
    void paint (juce::Graphics&) override
    {
        // The timer has to be open before the clock moves, or the cost would fall outside the span
        // it times.
        const PaintDiagnosticsCollector::ScopedPaintTimer timer (&collector, *this);
        time.advance (costMs);
    }
    void paintOnce (double ms)
    {
        costMs = ms;
        juce::Image image (juce::Image::ARGB, 4, 4, true);
        juce::Graphics g (image);
        paintEntireComponent (g, false);
    }

    PaintDiagnosticsCollector& collector;
    testing::ManualUiTime& time;
    double costMs = 0.0;
};

class PaintDiagnosticsCollectorTest : public ::testing::Test
{
protected:
    // The clock is declared first and so outlives the collector. Panels are locals of the tests
    // and go before both, as they hold references to the two.
    testing::ManualUiTime time;
    PaintDiagnosticsCollector collector;
    std::unique_ptr<TimedPanel> panel()
    {
        auto p = std::make_unique<TimedPanel> (collector, time);
        p->setSize (4, 4);
        return p;
    }
};
} // namespace

TEST_F (PaintDiagnosticsCollectorTest, DrainReturnsTheSumsThenZeros)
{
    auto fast = panel(), slow = panel(), unwatched = panel();
    collector.registerComponent (*fast);
    collector.registerComponent (*slow);
    collector.registerComponent (*slow); // twice: one listener, one entry

    fast->paintOnce (1.0);
    slow->paintOnce (3.0);
    fast->paintOnce (2.0);
    unwatched->paintOnce (50.0);

    // Paints of 1, 3 and 2 ms give 6000 microseconds in all and 3000 at most; the unwatched 50 ms
    // would show up in each figure.
    const auto stats = collector.drain();
    EXPECT_EQ (stats.paintCount, 3);
    EXPECT_NEAR (stats.maxMicros, 3000.0, 1.0e-6);
    EXPECT_NEAR (stats.totalMicros, 6000.0, 1.0e-6);
    EXPECT_EQ (stats.slowest, slow.get());

    const auto again = collector.drain();
    EXPECT_EQ (again.paintCount, 0);
    EXPECT_EQ (again.maxMicros, 0.0);
    EXPECT_EQ (again.totalMicros, 0.0);
    EXPECT_EQ (again.slowest, nullptr);
}

TEST_F (PaintDiagnosticsCollectorTest, DeletedComponentsLeaveTheSlowestEmptyAndAreForgotten)
{
    auto fast = panel(), slow = panel();
    collector.registerComponent (*fast);
    collector.registerComponent (*slow);
    fast->paintOnce (1.0);
    slow->paintOnce (4.0);
    slow.reset();

    const auto stats = collector.drain();
    EXPECT_EQ (stats.slowest, nullptr);
    EXPECT_EQ (stats.paintCount, 2);
    EXPECT_NEAR (stats.maxMicros, 4000.0, 1.0e-6);
    EXPECT_NEAR (stats.totalMicros, 5000.0, 1.0e-6);

    // Detaching must not reach the deleted component (the sanitizer build would catch it).
    collector.unregisterAll();
    // The panel still opens its timer on the collector here, so the zero count shows that
    // registration decides what is counted.
    fast->paintOnce (1.0);
    EXPECT_EQ (collector.drain().paintCount, 0);
    EXPECT_FALSE (collector.isWatching (*fast));
}
} // namespace zarpo
