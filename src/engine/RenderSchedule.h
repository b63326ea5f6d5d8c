#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace zarpo::engine
{
struct RenderPlan;

/** The order a render plan's steps may run in across threads, and the state of one block.

    A step waits for the steps whose output it sums (its feeders), and for every earlier step
    that shares something with it: a plug-in, or the aux buses (sends add into them in plan
    order). Steps that share nothing run at the same time. Every sum happens in a fixed order,
    on one thread: a step adds its feeders' outputs into its own buffer in plan order when they
    are all done, and the master sums its tracks in plan order after the last step. So the
    output is bit-identical whatever the number of threads. [built on msg or export] */
class RenderSchedule
{
public:
    void build (const RenderPlan&);

    int getNumSteps() const noexcept { return numSteps; }
    /** The most steps that can run at once by this order: the largest number of steps at one
        depth (a chain has 1). More threads than that would only wait. */
    int getWidth() const noexcept { return width; }

    /** The steps whose output adds into the step, in plan order. */
    const int* feedersBegin (int step) const noexcept { return feeders.data() + feederStart[(size_t) step]; }
    const int* feedersEnd (int step) const noexcept { return feeders.data() + feederStart[(size_t) step + 1]; }
    /** The steps that play to the master, in plan order. */
    const std::vector<int>& getMasterFeeders() const noexcept { return masterFeeders; }

    // per block [audio, export, workers] -------------------------------------------------------
    /** Readies the counters; the steps without predecessors are ready. [the calling thread] */
    void beginBlock() noexcept;
    /** The next ready step, or -1 once every step is claimed. Spins while steps are left but
        none is ready yet. */
    int claim() noexcept;
    /** Marks the step done, with whether its output sounds, and readies what waited for it. */
    void finish (int step, bool sounds) noexcept;
    /** True once every step has finished (acquire: their output is visible). */
    bool isDone() const noexcept { return done.load (std::memory_order_acquire) >= numSteps; }
    /** Whether the finished step's output sounds (it was not muted). */
    bool sounds (int step) const noexcept { return audible[(size_t) step] != 0; }

private:
    void push (int step) noexcept;

    int numSteps = 0, width = 0;
    std::vector<int> successorStart, successors;   // successors of step s: [start[s], start[s + 1])
    std::vector<int> predecessorCount;
    std::vector<int> feederStart, feeders;
    std::vector<int> masterFeeders;

    std::unique_ptr<std::atomic<int>[]> pending;   // predecessors not yet finished
    std::unique_ptr<std::atomic<int>[]> ready;     // the ready queue, in the order steps became ready
    std::vector<std::uint8_t> audible;             // written by the step, read after it finished
    std::atomic<int> readyHead { 0 }, readyTail { 0 }, done { 0 };
};
} // namespace zarpo::engine
