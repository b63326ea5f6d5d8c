#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace zarpo::engine
{
struct RenderPlan;

/** The order a render plan's steps may run in across threads, and the state of one block.

    A step waits for the steps whose output it sums (its feeders), for the steps of the sends
    its returns sum, and for every earlier step that shares a plug-in with it. Steps that share
    nothing run at the same time; so do sends into one bus, each into channels of its own. Every
    sum happens in a fixed order, on one thread: a step adds its feeders' outputs into its own
    buffer in plan order when they are all done, a return sums its bus's sends in plan order,
    and the master sums its tracks in plan order after the last step. So the output is
    bit-identical whatever the number of threads.

    A run may hold several consecutive blocks (an export): its items are (block, step) pairs,
    item = block * steps + step. A step's block waits for the same step's block before it (its
    plug-ins' state) besides its feeders of the same block, so a thread that finishes a track's
    block goes on with that track's next one without waiting for the other tracks. Only plans
    whose steps share no plug-in run ahead like this (canRunAhead()); the others run one block
    at a time. [built on msg or export] */
class RenderSchedule
{
public:
    /** maxBlocks: the most blocks a run may hold. Reads the plan's aux routing: build that first. [allocates] */
    void build (const RenderPlan&, int maxBlocks = 1);

    int getNumSteps() const noexcept { return numSteps; }
    /** The most steps that can run at once by this order: the largest number of steps at one
        depth (a chain has 1). More threads than that would only wait. */
    int getWidth() const noexcept { return width; }

    /** The steps whose output adds into the step, in plan order. */
    const int* feedersBegin (int step) const noexcept { return feeders.data() + feederStart[(size_t) step]; }
    const int* feedersEnd (int step) const noexcept { return feeders.data() + feederStart[(size_t) step + 1]; }
    /** The steps that play to the master, in plan order. */
    const std::vector<int>& getMasterFeeders() const noexcept { return masterFeeders; }
    /** True when no two steps share a plug-in: a step's next block then needs nothing but its
        own block before, its feeders and its returns' sends. */
    bool canRunAhead() const noexcept { return runsAhead; }
    int getMaxBlocks() const noexcept { return maxRunBlocks; }

    // per block [audio, export, workers] -------------------------------------------------------
    /** Readies the counters for a run of numBlocks (1 unless the plan can run ahead, at most
        getMaxBlocks()); the first block's steps without predecessors are ready. [the calling thread] */
    void beginRun (int numBlocks = 1) noexcept;
    /** The next ready item, or -1 once every item is taken. Spins while items are left but none
        is ready yet. */
    int claim() noexcept;
    /** Marks the item done, with whether its output sounds, and readies what waited for it.
        Returns one of the items it readied for the calling thread to run next, the same step's
        next block first (its state is still in this core's cache), or -1. */
    int finish (int item, bool sounds) noexcept;
    /** True once every item has finished (acquire: their output is visible). */
    bool isDone() const noexcept { return done.load (std::memory_order_acquire) >= numItems; }
    /** Whether the finished item's output sounds (its track was not muted). */
    bool sounds (int item) const noexcept { return audible[(size_t) item] != 0; }

private:
    void push (int item) noexcept;

    int numSteps = 0, width = 0, maxRunBlocks = 1, runBlocks = 1, numItems = 0;
    bool runsAhead = false;
    std::vector<int> successorStart, successors;   // successors of step s: [start[s], start[s + 1])
    std::vector<int> predecessorCount;
    std::vector<int> feederStart, feeders;
    std::vector<int> masterFeeders;

    std::unique_ptr<std::atomic<int>[]> pending;   // predecessors not yet finished, per item
    std::unique_ptr<std::atomic<int>[]> ready;     // the ready queue, in the order items became ready
    std::vector<std::uint8_t> audible;             // written by the item, read after it finished
    // Every item is either taken from the queue (readyHead) or run on by the thread that readied
    // it (continued): once the two add up to numItems nothing is left to claim.
    std::atomic<int> readyHead { 0 }, readyTail { 0 }, continued { 0 }, done { 0 };
};
} // namespace zarpo::engine
