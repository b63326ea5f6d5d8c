/*
 * Checks the order in which a RenderSchedule hands out work for several blocks at once. An item is
 * one step in one block, numbered block times step count plus step. The tests build a plan, run
 * its schedule on a single thread with runInOrder, and turn the resulting order into a table of
 * when each item ran, so that two items can be compared. The first two tests use bare hand-made
 * plans; the last compiles plans from real edits with aux sends and returns.
 */
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "engine/RenderPlan.h"
#include "engine/plugins/AuxReturnPlugin.h"
#include "engine/plugins/AuxSendPlugin.h"
#include "engine/support/HeadlessEngine.h"

namespace zarpo::engine::testing
{
namespace
{
/** A plan of bare steps: destinations only, and plug-ins where a case shares one. */
std::unique_ptr<RenderPlan> planOf (const std::vector<int>& destinations, const std::vector<std::vector<Plugin*>>& chains = {})
{
    auto result = std::make_unique<RenderPlan>();
    auto& plan = *result;
    for (size_t s = 0; s < destinations.size(); ++s)
    {
        RenderPlan::TrackStep step;
        step.destination = destinations[s];
        // Plug-ins of all steps lie in one flat list, and a step holds its start and its length.
        // With chains of one and zero plug-ins, the first step gets start 0 and length 1, the
        // second start 1 and length 0.
        step.firstPlugin = (int) plan.plugins.size();
        // The chains may be fewer than the steps; a step without one gets length 0.
        if (s < chains.size())
            for (auto* p : chains[s])
                plan.plugins.push_back (p);
        step.numPlugins = (int) plan.plugins.size() - step.firstPlugin;
        plan.steps.push_back (step);
    }
    return result;
}

/** Runs a whole run on one thread as a worker would (continuations first) and returns the items
    in the order they ran. */
std::vector<int> runInOrder (RenderSchedule& schedule, int blocks)
{
    std::vector<int> order;
    schedule.beginRun (blocks);
    // A negative item means there is nothing to claim. With a single thread no one else can
    // release more work, so the run ends there.
    for (int item = schedule.claim(); item >= 0;)
    {
        order.push_back (item);
        // Finishing an item may hand back the next one to run; a new claim is made only when it
        // does not.
        item = schedule.finish (item, true);
        if (item < 0)
            item = schedule.claim();
    }
    return order;
}
} // namespace

TEST (RenderSchedule, RunsEveryBlockOfAStepAfterItsLastBlockAndItsFeeders)
{
    struct Case
    {
        const char* name;
        // For each step the index of the step it feeds, or -1 when it feeds none.
        std::vector<int> destinations;
        int blocks;
    };
    const Case cases[] = {
        { "independent, one block", { -1, -1, -1 }, 1 },
        { "independent, a run of 5", { -1, -1, -1 }, 5 },
        { "chain of 4, a run of 3", { 1, 2, 3, -1 }, 3 },
        { "fan-in, a run of 8", { 3, 3, 3, -1, -1 }, 8 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto owned = planOf (c.destinations);
        auto& plan = *owned;
        // Built for up to 8 blocks, the longest run in the table.
        plan.schedule.build (plan, 8);
        ASSERT_TRUE (plan.schedule.canRunAhead());
        const int steps = (int) c.destinations.size();
        const auto order = runInOrder (plan.schedule, c.blocks);
        // Together with the check for repeats below, this proves that every item ran exactly once:
        // the fan-in case needs 5 x 8 = 40 items.
        ASSERT_EQ ((size_t) (steps * c.blocks), order.size());
        EXPECT_TRUE (plan.schedule.isDone());

        std::vector<int> ranAt ((size_t) (steps * c.blocks), -1);
        for (size_t k = 0; k < order.size(); ++k)
        {
            ASSERT_EQ (-1, ranAt[(size_t) order[k]]) << "item " << order[k] << " ran twice";
            ranAt[(size_t) order[k]] = (int) k;
        }
        for (int b = 0; b < c.blocks; ++b)
            for (int s = 0; s < steps; ++s)
            {
                SCOPED_TRACE ("block " + std::to_string (b) + ", step " + std::to_string (s));
                // With 4 steps, step 2 of block 1 is item 6, and the same step one block earlier
                // is item 2.
                const int item = b * steps + s;
                if (b > 0)
                {
                    EXPECT_LT (ranAt[(size_t) (item - steps)], ranAt[(size_t) item]);
                }
                if (c.destinations[(size_t) s] >= 0)
                {
                    // Within one block a step must run before the step it feeds.
                    EXPECT_LT (ranAt[(size_t) item], ranAt[(size_t) (b * steps + c.destinations[(size_t) s])]);
                }
            }
        // One thread goes on with the step it just ran: the first step's blocks come one after another.
        for (int b = 1; b < c.blocks; ++b)
            EXPECT_EQ (ranAt[0] + b, ranAt[(size_t) (b * steps)]);
    }
}

TEST (RenderSchedule, StepsThatShareAPlugInRunOneBlockAtATime)
{
    HeadlessEngine h;
    // These references keep the plug-ins alive; the chains and the plans hold raw pointers.
    auto shared = h.make ("delay");
    auto own = h.make ("delay");
    struct Case
    {
        const char* name;
        std::vector<std::vector<Plugin*>> chains;
        int expectedBlocks;
    };
    // Neither step feeds the other, so only the plug-in they share can hold the schedule to one
    // block.
    const Case cases[] = {
        { "own plug-ins", { { own.get() }, {} }, 8 },
        { "one plug-in in two steps", { { shared.get() }, { shared.get() } }, 1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto owned = planOf ({ -1, -1 }, c.chains);
        auto& plan = *owned;
        plan.schedule.build (plan, 8);
        EXPECT_EQ (c.expectedBlocks, plan.schedule.getMaxBlocks());
        // The run asks for 8 blocks but gets no more than the schedule's maximum: 2 x 8 = 16 items
        // with separate plug-ins, 2 x 1 = 2 with a shared one.
        EXPECT_EQ ((size_t) (2 * c.expectedBlocks), runInOrder (plan.schedule, 8).size());
    }
}

namespace
{
void sendFrom (HeadlessEngine& h, AudioTrack& t, int bus)
{
    auto send = h.make (AuxSendPlugin::xmlTypeName);
    t.pluginList.insertPlugin (send, 0);
    dynamic_cast<AuxSendPlugin&> (*send).setBusNumber (bus);
}

AudioTrack& returnOf (HeadlessEngine& h, int bus, const juce::String& name)
{
    auto& r = h.track ({ AuxReturnPlugin::xmlTypeName }, name);
    h.first<AuxReturnPlugin> (r)->setBusNumber (bus);
    return r;
}
} // namespace

// Sends into one bus no longer keep a global order among themselves: the send tracks sit at one
// depth and a rendering plan runs ahead, while each return still runs after every send it sums.
TEST (RenderSchedule, SendTracksShareALevelAndTheirReturnWaitsForThem)
{
    struct Case
    {
        const char* name;
        std::function<void (HeadlessEngine&)> build;
        // The width expected equals the number of plain send tracks, which do not wait for each
        // other.
        int expectedWidth;
        std::vector<std::pair<const char*, const char*>> before;   // (sender, return) by track name
    };
    const Case cases[] = {
        { "eight sends into one bus", [] (HeadlessEngine& h)
          {
              for (int i = 0; i < 8; ++i)
                  sendFrom (h, h.track ({}, "S" + juce::String (i)), 0);
              returnOf (h, 0, "R");
          },
          8, { { "S0", "R" }, { "S3", "R" }, { "S7", "R" } } },
        { "the return first in the edit, two buses", [] (HeadlessEngine& h)
          {
              returnOf (h, 1, "R1");
              returnOf (h, 0, "R0");
              // S0, S2 and S4 send to bus 0, the others to bus 1. All six still count towards one
              // width.
              for (int i = 0; i < 6; ++i)
                  sendFrom (h, h.track ({}, "S" + juce::String (i)), i % 2);
          },
          6, { { "S0", "R0" }, { "S4", "R0" }, { "S1", "R1" }, { "S5", "R1" } } },
        { "a return feeding another send", [] (HeadlessEngine& h)
          {
              for (int i = 0; i < 4; ++i)
                  sendFrom (h, h.track ({}, "S" + juce::String (i)), 0);
              // R0 sums bus 0 and sends to bus 1 as well, so it has to run after the S tracks and
              // before R1.
              sendFrom (h, returnOf (h, 0, "R0"), 1);
              returnOf (h, 1, "R1");
          },
          4, { { "S2", "R0" }, { "R0", "R1" } } },
    };
    constexpr int blocks = 8;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        HeadlessEngine h;
        c.build (h);
        h.edit->getTransport().freePlaybackContext();
        // The plan moves into a pointer whose deleter is RenderPlan::free, so it ends that way
        // even when an ASSERT leaves the test early.
        std::unique_ptr<RenderPlan, void (*) (RenderPlan*)> plan (RenderPlan::compile (*h.edit, 48000.0, 256, true).release(),
                                                                  &RenderPlan::free);
        auto& schedule = plan->schedule;
        EXPECT_EQ (c.expectedWidth, schedule.getWidth());
        EXPECT_TRUE (schedule.canRunAhead());
        // The item numbers below assume all 8 blocks, so a lower maximum stops the test here.
        ASSERT_EQ (blocks, schedule.getMaxBlocks());

        std::map<juce::String, int> stepOf;
        // Steps need not stand in edit order, so they are looked up by track name, which is unique
        // within a case.
        for (int s = 0; s < (int) plan->steps.size(); ++s)
            stepOf[plan->steps[(size_t) s].track->getName()] = s;
        const int steps = (int) plan->steps.size();
        const auto order = runInOrder (schedule, blocks);
        ASSERT_EQ ((size_t) (steps * blocks), order.size());
        std::vector<int> ranAt (order.size(), -1);
        for (size_t k = 0; k < order.size(); ++k)
            ranAt[(size_t) order[k]] = (int) k;
        for (const auto& [sender, ret] : c.before)
        {
            SCOPED_TRACE (std::string (sender) + " before " + ret);
            // Checked first because the map's index operator would add a missing name as step 0
            // and the comparison would use the wrong step.
            ASSERT_EQ (1u, stepOf.count (sender));
            ASSERT_EQ (1u, stepOf.count (ret));
            // The order is required inside each block; a sender's later block may run after the
            // return's earlier one.
            for (int b = 0; b < blocks; ++b)
                EXPECT_LT (ranAt[(size_t) (b * steps + stepOf[sender])], ranAt[(size_t) (b * steps + stepOf[ret])]);
        }
    }
}
} // namespace zarpo::engine::testing
