/*
 * Turns a plan's routing into a dependency graph and hands its items out to the threads of a run.
 * build() works out once which steps wait for which; beginRun() resets the counters and queues the
 * items that nothing holds back. From then on threads alternate between claim() and finish():
 * finishing an item lowers its waiters' counts, and the thread that brings a count to zero queues
 * that item or keeps it to run itself.
 */
#include "engine/RenderSchedule.h"

#include <algorithm>
#include <map>

#include "engine/RenderPlan.h"
#include "engine/RenderWorkerPool.h"

namespace zarpo::engine
{
// Call it once per object: the successor, feeder and master lists are appended to and width only
// grows, so a second call would mix two plans.
void RenderSchedule::build (const RenderPlan& plan, int maxBlocks)
{
    numSteps = (int) plan.steps.size();
    bool shares = false;
    std::vector<std::vector<int>> before ((size_t) numSteps);   // predecessors of each step

    std::vector<std::vector<int>> feedersOf ((size_t) numSteps);
    std::map<const Plugin*, int> lastUser;
    for (int s = 0; s < numSteps; ++s)
    {
        const auto& step = plan.steps[(size_t) s];
        if (step.destination >= 0)
        {
            feedersOf[(size_t) step.destination].push_back (s);
            before[(size_t) step.destination].push_back (s);
        }
        else
        {
            masterFeeders.push_back (s);
        }

        for (int i = 0; i < step.numPlugins; ++i)
        {
            const auto* p = plan.plugins[(size_t) (step.firstPlugin + i)];
            // Only the latest user is linked, which chains the rest: if steps 0, 2 and 5 share a
            // plug-in, 2 waits for 0 and 5 waits for 2. The test against s skips a plug-in listed
            // twice in one chain.
            auto [it, isNew] = lastUser.try_emplace (p, s);
            if (! isNew && it->second != s)
            {
                shares = true;
                before[(size_t) s].push_back (it->second);
                it->second = s;
            }
        }
    }
    // Each send adds into channels of its own: a return waits for the steps of the sends it sums,
    // and sends run side by side.
    for (const auto& r : plan.auxRouting.returns)
        for (auto* k = plan.auxRouting.sendsBegin (r); k != plan.auxRouting.sendsEnd (r); ++k)
            if (const int from = plan.auxRouting.sends[(size_t) *k].step; from != r.step)
                before[(size_t) r.step].push_back (from);

    std::vector<std::vector<int>> after ((size_t) numSteps);
    std::vector<int> depth ((size_t) numSteps, 0), stepsAtDepth ((size_t) numSteps + 1, 0);
    predecessorCount.assign ((size_t) numSteps, 0);
    for (int s = 0; s < numSteps; ++s)
    {
        auto& b = before[(size_t) s];
        std::sort (b.begin(), b.end());
        b.erase (std::unique (b.begin(), b.end()), b.end());
        predecessorCount[(size_t) s] = (int) b.size();
        for (int p : b)
        {
            after[(size_t) p].push_back (s);
            depth[(size_t) s] = std::max (depth[(size_t) s], depth[(size_t) p] + 1);   // p < s: already known
        }
        width = std::max (width, ++stepsAtDepth[(size_t) depth[(size_t) s]]);
    }

    successorStart.assign (1, 0);
    feederStart.assign (1, 0);
    for (int s = 0; s < numSteps; ++s)
    {
        successors.insert (successors.end(), after[(size_t) s].begin(), after[(size_t) s].end());
        successorStart.push_back ((int) successors.size());
        feeders.insert (feeders.end(), feedersOf[(size_t) s].begin(), feedersOf[(size_t) s].end());
        feederStart.push_back ((int) feeders.size());
    }

    // Blocks are linked only within one step, so with a shared plug-in a step could reach its
    // block 1 before a later step had run block 0 through the same plug-in.
    runsAhead = ! shares;
    maxRunBlocks = runsAhead ? std::max (1, maxBlocks) : 1;
    const auto items = (size_t) std::max (1, numSteps * maxRunBlocks);
    pending = std::make_unique<std::atomic<int>[]> (items);
    ready = std::make_unique<std::atomic<int>[]> (items);
    audible.assign (items, 0);
}

// Real-time: [audio, export, workers] ------------------------------------------------------------
void RenderSchedule::beginRun (int numBlocks) noexcept
{
    runBlocks = std::clamp (numBlocks, 1, maxRunBlocks);
    numItems = numSteps * runBlocks;
    readyHead.store (0, std::memory_order_relaxed);
    readyTail.store (0, std::memory_order_relaxed);
    continued.store (0, std::memory_order_relaxed);
    done.store (0, std::memory_order_relaxed);
    for (int b = 0; b < runBlocks; ++b)
        for (int s = 0; s < numSteps; ++s)
        {
            const auto item = (size_t) (b * numSteps + s);
            // With 3 steps, step 2 in block 1 is item 5; two predecessors and its own block 0 make
            // it start at 3.
            pending[item].store (predecessorCount[(size_t) s] + (b > 0 ? 1 : 0), std::memory_order_relaxed);
            ready[item].store (-1, std::memory_order_relaxed);
        }
    for (int s = 0; s < numSteps; ++s)
        if (predecessorCount[(size_t) s] == 0)
            push (s);
}

void RenderSchedule::push (int item) noexcept
{
    // The slot is reserved before it is filled, so claim() may see the new tail while the slot
    // still holds -1. An item is pushed at most once per run, so slots never wrap.
    const int slot = readyTail.fetch_add (1, std::memory_order_acq_rel);
    ready[(size_t) slot].store (item, std::memory_order_release);
}

int RenderSchedule::claim() noexcept
{
    for (RenderWorkerPool::Backoff backoff;;)
    {
        int head = readyHead.load (std::memory_order_acquire);
        // Here -1 means nothing is left to take, not that all items are finished: isDone() tells
        // that.
        if (head + continued.load (std::memory_order_acquire) >= numItems)
            return -1;
        if (head < readyTail.load (std::memory_order_acquire))
        {
            if (! readyHead.compare_exchange_weak (head, head + 1, std::memory_order_acq_rel))
                continue;
            int step;
            while ((step = ready[(size_t) head].load (std::memory_order_acquire)) < 0)
                RenderWorkerPool::pause();
            return step;
        }
        backoff.wait();
    }
}

int RenderSchedule::finish (int item, bool sounds) noexcept
{
    audible[(size_t) item] = sounds ? 1 : 0;
    // Item 7 of 3 steps is step 1 of block 2, whose first item is 6.
    const int step = item % numSteps, base = item - step;
    int runNext = -1;
    auto readied = [&] (int next) noexcept
    {
        // fetch_sub returns the old value, so exactly one thread sees 1, the one finishing the
        // last predecessor; acquire-release makes the other predecessors' output visible to it.
        if (pending[(size_t) next].fetch_sub (1, std::memory_order_acq_rel) != 1)
            return;
        if (runNext < 0)
            runNext = next;
        else
            push (next);
    };
    if (item + numSteps < numItems)
        readied (item + numSteps);
    for (int i = successorStart[(size_t) step]; i < successorStart[(size_t) step + 1]; ++i)
        readied (base + successors[(size_t) i]);
    // Counted before done, so a thread that sees the last item done never finds one unaccounted.
    if (runNext >= 0)
        continued.fetch_add (1, std::memory_order_acq_rel);
    done.fetch_add (1, std::memory_order_acq_rel);
    return runNext;
}
} // namespace zarpo::engine
