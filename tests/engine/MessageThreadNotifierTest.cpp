// The notification timer's rate: fast while changes come, slow once the program is quiet.
#include "engine/MessageThreadNotifier.h"
#include "support/MessageLoop.h"

#include <thread>

#include <gtest/gtest.h>

namespace zarpo::engine::testing
{
namespace
{
struct CountingClient : MessageThreadNotifier::Client
{
    CountingClient() { MessageThreadNotifier::add (*this); }
    ~CountingClient() override { MessageThreadNotifier::remove (*this); }
    void deliverPendingChange() override { ++delivered; }
    int delivered = 0;
};

void quietTicks()
{
    for (int i = 0; i < MessageThreadNotifier::quietTicksBeforeSlowing; ++i)
        MessageThreadNotifier::timerTick();
}
} // namespace

TEST (MessageThreadNotifier, SlowsDownWhenQuietAndSpeedsUpForTheNextChange)
{
    ASSERT_TRUE (juce::MessageManager::existsAndIsCurrentThread());
    CountingClient client;
    MessageThreadNotifier::deliverPending();   // whatever earlier tests left flagged
    EXPECT_NE (MessageThreadNotifier::getTimerIntervalMs(), 0);

    quietTicks();
    EXPECT_EQ (MessageThreadNotifier::getTimerIntervalMs(), MessageThreadNotifier::idleIntervalMs);

    // From another thread the flag only waits for the slow tick, which delivers and speeds up.
    std::thread ([&] { MessageThreadNotifier::flag (client); }).join();
    EXPECT_EQ (MessageThreadNotifier::getTimerIntervalMs(), MessageThreadNotifier::idleIntervalMs);
    MessageThreadNotifier::timerTick();
    EXPECT_EQ (client.delivered, 1);
    EXPECT_EQ (MessageThreadNotifier::getTimerIntervalMs(), MessageThreadNotifier::intervalMs);

    // A tick that delivers counts the quiet ones from zero again.
    for (int i = 0; i + 1 < MessageThreadNotifier::quietTicksBeforeSlowing; ++i)
        MessageThreadNotifier::timerTick();
    MessageThreadNotifier::flag (client);
    MessageThreadNotifier::timerTick();
    for (int i = 0; i + 1 < MessageThreadNotifier::quietTicksBeforeSlowing; ++i)
        MessageThreadNotifier::timerTick();
    EXPECT_EQ (MessageThreadNotifier::getTimerIntervalMs(), MessageThreadNotifier::intervalMs);
    EXPECT_EQ (client.delivered, 2);

    // On the message thread the fast rate comes back at once; the delivery still waits for a tick.
    quietTicks();
    EXPECT_EQ (MessageThreadNotifier::getTimerIntervalMs(), MessageThreadNotifier::idleIntervalMs);
    MessageThreadNotifier::flag (client);
    EXPECT_EQ (MessageThreadNotifier::getTimerIntervalMs(), MessageThreadNotifier::intervalMs);
    EXPECT_EQ (client.delivered, 2);
    EXPECT_TRUE (zarpo::testing::pumpUntil ([&] { return client.delivered == 3; }));
}
} // namespace zarpo::engine::testing
