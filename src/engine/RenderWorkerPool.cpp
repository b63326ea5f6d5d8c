#include "engine/RenderWorkerPool.h"

#include <algorithm>
#include <chrono>

#include <pthread.h>
#include <sched.h>

#if defined(__x86_64__) || defined(__i386__)
 #include <immintrin.h>
#endif

namespace zarpo::engine
{
namespace
{
std::atomic<void (*)()> threadStartHook { nullptr };

// Workers run beside the audio thread: ask for real-time scheduling, and keep the normal one
// where the system refuses.
void raisePriority() noexcept
{
    sched_param param {};
    param.sched_priority = std::max (1, sched_get_priority_max (SCHED_FIFO) - 10);
    (void) pthread_setschedparam (pthread_self(), SCHED_FIFO, &param);
}
} // namespace

RenderWorkerPool::RenderWorkerPool()
{
    sem_init (&wake, 0, 0);
}

RenderWorkerPool::~RenderWorkerPool()
{
    quit.store (true);
    for (size_t i = 0; i < threads.size() * 2; ++i)
        sem_post (&wake);
    for (auto& t : threads)
        t.join();
    sem_destroy (&wake);
}

int RenderWorkerPool::getMaxWorkers() noexcept
{
    const int cores = (int) std::thread::hardware_concurrency();
    return std::clamp (cores - 1, 0, 16);
}

void RenderWorkerPool::ensureWorkers (int n)
{
    n = std::min (n, getMaxWorkers());
    while ((int) threads.size() < n)
        threads.emplace_back ([this] { workerLoop(); });
}

void RenderWorkerPool::setThreadStartHook (void (*hook)()) noexcept
{
    threadStartHook.store (hook);
}

void RenderWorkerPool::pause() noexcept
{
#if defined(__x86_64__) || defined(__i386__)
    _mm_pause();
#elif defined(__aarch64__)
    asm volatile ("yield");
#endif
}

std::uint64_t RenderWorkerPool::getFloatingPointMode() noexcept
{
#if defined(__x86_64__) || defined(__i386__)
    return _mm_getcsr();
#elif defined(__aarch64__)
    std::uint64_t fpcr;
    asm volatile ("mrs %0, fpcr" : "=r"(fpcr));
    return fpcr;
#else
    return 0;
#endif
}

void RenderWorkerPool::setFloatingPointMode (std::uint64_t mode) noexcept
{
#if defined(__x86_64__) || defined(__i386__)
    _mm_setcsr ((unsigned int) mode);
#elif defined(__aarch64__)
    asm volatile ("msr fpcr, %0" : : "r"(mode));
#else
    (void) mode;
#endif
}

void RenderWorkerPool::Backoff::wait() noexcept
{
    if (++spins < 512)
        pause();
    else
        std::this_thread::yield();
}

// Real-time: [audio, export] ---------------------------------------------------------------------
void RenderWorkerPool::run (Job& job, int helpers, NextBlock next) noexcept
{
    helpers = std::min (helpers, getNumWorkers());
    bool expected = false;
    if (helpers <= 0 || ! busy.compare_exchange_strong (expected, true, std::memory_order_acquire))
    {
        job.work();
        job.waitUntilDone();
        return;
    }

    current.store (&job, std::memory_order_relaxed);
    nextSoon.store (next == NextBlock::soon, std::memory_order_relaxed);
    helpersWanted.store (helpers, std::memory_order_relaxed);
    admitted.store (0, std::memory_order_relaxed);
    wakesLeft.store (helpers - 1, std::memory_order_relaxed);
    blockNumber.store (blockNumber.load (std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    gate.fetch_or (gateOpen, std::memory_order_seq_cst);
    if (sleepers.load (std::memory_order_seq_cst) > 0)
        sem_post (&wake);

    job.work();
    job.waitUntilDone();

    gate.fetch_and (~gateOpen, std::memory_order_acq_rel);
    for (Backoff backoff; (gate.load (std::memory_order_acquire) & ~gateOpen) != 0;)
        backoff.wait();
    current.store (nullptr, std::memory_order_relaxed);
    busy.store (false, std::memory_order_release);
}

bool RenderWorkerPool::blockOpenAfter (std::uint32_t lastBlock) const noexcept
{
    return (gate.load (std::memory_order_seq_cst) & gateOpen) != 0 && blockNumber.load (std::memory_order_relaxed) != lastBlock;
}

bool RenderWorkerPool::lookForBlock (std::uint32_t lastBlock) const noexcept
{
    // Blocks of an export follow each other closely: look for the next one for a moment before
    // going to sleep, so most blocks need no wake-up at all.
    if (nextSoon.load (std::memory_order_relaxed))
    {
        for (int spin = 0; spin < 4000; ++spin)
        {
            if (blockOpenAfter (lastBlock))
                return true;
            pause();
        }
        return false;
    }
    // Live blocks: a short look by the clock (a pause lasts from a few to a hundred cycles,
    // by processor).
    const auto until = std::chrono::steady_clock::now() + std::chrono::nanoseconds (liveLookNanos);
    for (int spin = 0;; ++spin)
    {
        if (blockOpenAfter (lastBlock))
            return true;
        if ((spin & 15) == 15 && std::chrono::steady_clock::now() >= until)
            return false;
        pause();
    }
}

void RenderWorkerPool::workerLoop() noexcept
{
    if (auto* hook = threadStartHook.load())
        hook();
    raisePriority();
    pthread_setname_np (pthread_self(), "Render worker");

    std::uint32_t lastBlock = 0;
    for (;;)
    {
        if (! lookForBlock (lastBlock))
        {
            // Counted as a sleeper first, then one more look: a block opened between the last
            // spin and the count saw no sleeper and posted nothing, and would go unserved.
            // Both sides use sequentially consistent order, so at least one of them sees the
            // other; when both do, the spare post only wakes this worker once for nothing.
            sleepers.fetch_add (1, std::memory_order_seq_cst);
            if (! blockOpenAfter (lastBlock))
                while (sem_wait (&wake) != 0) {}
            sleepers.fetch_sub (1, std::memory_order_acq_rel);
        }
        if (quit.load())
            return;

        auto g = gate.load (std::memory_order_acquire);
        bool entered = false;
        while ((g & gateOpen) != 0 && ! entered)
            entered = gate.compare_exchange_weak (g, g + 1, std::memory_order_acq_rel, std::memory_order_acquire);
        if (! entered)
            continue;   // woke after the block ended

        const auto block = blockNumber.load (std::memory_order_relaxed);
        if (block != lastBlock && admitted.fetch_add (1, std::memory_order_relaxed) < helpersWanted.load (std::memory_order_relaxed))
        {
            lastBlock = block;
            workerBlocks.fetch_add (1, std::memory_order_relaxed);
            if (wakesLeft.fetch_sub (1, std::memory_order_relaxed) > 0 && sleepers.load (std::memory_order_acquire) > 0)
                sem_post (&wake);
            if (auto* job = current.load (std::memory_order_relaxed))
                job->work();
        }
        gate.fetch_sub (1, std::memory_order_release);
    }
}
} // namespace zarpo::engine
