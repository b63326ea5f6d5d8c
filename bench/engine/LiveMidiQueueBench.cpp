#include <atomic>
#include <thread>

#include <benchmark/benchmark.h>

#include "engine/LiveMidiQueue.h"

namespace
{
zarpo::engine::LiveMidiQueue queue;
std::atomic<bool> draining { false };
std::thread drainer;

// One block's worth of work for the audio side: take everything that is queued.
void drainUntilStopped()
{
    juce::MidiBuffer buffer;
    buffer.ensureSize (32768);
    while (draining.load())
    {
        queue.drainInto (buffer, 0);
        buffer.clear();
        std::this_thread::yield();
    }
}

// The cost of one injected message with 1 to 4 producers while the audio side drains.
void liveMidiInjection (benchmark::State& state)
{
    if (state.thread_index() == 0)
    {
        draining = true;
        drainer = std::thread (drainUntilStopped);
    }
    const juce::uint8 noteOn[] = { 0x90, 60, 100 };
    for (auto _ : state)
        benchmark::DoNotOptimize (queue.push (noteOn, 3));
    if (state.thread_index() == 0)
    {
        draining = false;
        drainer.join();
        state.counters["dropped"] = queue.getNumDropped();
    }
}

// Accepted messages only: a burst that fits the queue, then one drain as a block start does.
void liveMidiBurstAndDrain (benchmark::State& state)
{
    zarpo::engine::LiveMidiQueue burstQueue;
    juce::MidiBuffer buffer;
    buffer.ensureSize (32768);
    const juce::uint8 noteOn[] = { 0x90, 60, 100 };
    for (auto _ : state)
    {
        for (int i = 0; i < 1000; ++i)
            burstQueue.push (noteOn, 3);
        burstQueue.drainInto (buffer, 0);
        buffer.clear();
    }
    state.SetItemsProcessed (state.iterations() * 1000);
    state.counters["dropped"] = burstQueue.getNumDropped();
}
} // namespace

BENCHMARK (liveMidiInjection)->ThreadRange (1, 4)->UseRealTime();
BENCHMARK (liveMidiBurstAndDrain);
