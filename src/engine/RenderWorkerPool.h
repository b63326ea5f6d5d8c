#pragma once

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include <semaphore.h>

namespace zarpo::engine
{
/** The threads that help the audio or export thread through one block of a render plan. The
    engine owns one pool; its threads are started on first need and sleep between blocks.

    A block is a Job: every thread that takes part calls Job::work(), which claims steps from the
    job's own atomic counters until none is left. The calling thread always takes part and never
    waits on a lock: when the pool is busy with another caller's block (a render beside live
    playback), or has no threads, the caller does the whole block alone.

    Waking: the workers sleep on one POSIX semaphore. The calling thread posts it once per block
    (when a worker sleeps); every worker that wakes into a block posts it once more while helpers
    are still wanted and others sleep, so the wake-up fans out over the workers and the audio
    thread makes at most one call. After an export block a worker looks for the next one for a
    hundred microseconds or so before it sleeps, so back-to-back export blocks need no wake-up.
    Live blocks come one device period apart, so after one of them a worker looks for 50 µs by
    the clock (enough for the next piece of a device block split in two, or back-to-back blocks
    of a host that renders ahead; 20 µs made those slower) and then sleeps: a look as long as
    the export's, repeated every period, burned a share of a core per worker. sem_post
    takes no lock (an atomic add, and a futex wake only when someone sleeps), so it is safe from
    a real-time thread; a condition variable would need its mutex, and spinning workers would
    burn every core while nothing plays.

    A worker that wakes late, after its block ended, finds the gate shut and sleeps again; the
    caller shuts the gate and waits for the workers inside to leave before it returns, so no
    worker ever touches a job that has gone. */
class RenderWorkerPool
{
public:
    /** One block's work, shared by every thread that takes part. */
    struct Job
    {
        virtual ~Job() = default;
        /** Claims and runs steps until none is left to claim. [any participating thread] */
        virtual void work() noexcept = 0;
        /** Waits (spinning) until the last step has finished. [the calling thread] */
        virtual void waitUntilDone() noexcept = 0;
    };

    RenderWorkerPool();
    ~RenderWorkerPool();

    /** One worker per core but one, at most 16. */
    static int getMaxWorkers() noexcept;

    /** Starts workers until there are n (at most getMaxWorkers()). [msg, export; allocates] */
    void ensureWorkers (int n);
    int getNumWorkers() const noexcept { return (int) threads.size(); }

    /** When the caller's next block comes: right after this one (an export), or a device period
        later (live playback). It sets how long the workers look for it before they sleep. */
    enum class NextBlock
    {
        soon,
        later
    };

    /** Runs the job with up to `helpers` workers beside the calling thread, and returns once the
        job is done and no worker is inside it any more. [audio, export] */
    void run (Job&, int helpers, NextBlock = NextBlock::soon) noexcept;

    /** How many times a worker has taken part in a block, over the pool's life. [any; tests] */
    std::uint64_t getWorkerBlocks() const noexcept { return workerBlocks.load (std::memory_order_relaxed); }

    /** How long a worker looks for the next live block before it sleeps (about 40 % of the
        export's look on a 2020s x86 core). */
    static constexpr std::int64_t liveLookNanos = 50000;

    /** Called first on every worker thread the pool starts (tests mark them as real-time). Set it
        before any pool starts a worker. */
    static void setThreadStartHook (void (*hook)()) noexcept;

    /** The calling thread's floating-point control word (denormal flushing), and setting it. */
    static std::uint64_t getFloatingPointMode() noexcept;
    static void setFloatingPointMode (std::uint64_t) noexcept;

    /** Spins politely for one turn of a wait loop. */
    static void pause() noexcept;

    /** A wait loop's turns: spins first, then yields the core, so a thread that waits never keeps
        the one it waits for (preempted on a busy machine) from running. */
    struct Backoff
    {
        void wait() noexcept;
        int spins = 0;
    };

private:
    void workerLoop() noexcept;
    /** Looks for a block after lastBlock for a while; true when one is open. */
    bool lookForBlock (std::uint32_t lastBlock) const noexcept;
    bool blockOpenAfter (std::uint32_t lastBlock) const noexcept;

    static constexpr std::uint32_t gateOpen = 0x80000000u;

    std::vector<std::thread> threads;
    sem_t wake {};
    std::atomic<bool> quit { false };
    std::atomic<bool> busy { false };             // a caller is running a job
    std::atomic<std::uint32_t> gate { 0 };        // gateOpen | workers inside the job
    std::atomic<Job*> current { nullptr };
    std::atomic<int> wakesLeft { 0 };
    std::atomic<int> admitted { 0 };
    std::atomic<int> helpersWanted { 0 };
    std::atomic<std::uint32_t> blockNumber { 0 };   // a worker takes part in each block once
    std::atomic<int> sleepers { 0 };                // workers in sem_wait: only then a post is needed
    std::atomic<bool> nextSoon { true };            // the last block's NextBlock
    std::atomic<std::uint64_t> workerBlocks { 0 };
};
} // namespace zarpo::engine
