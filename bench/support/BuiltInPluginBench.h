#pragma once

#include "audio/ZarpoPluginTypes.h"
#include "engine/Edit.h"
#include "engine/Engine.h"
#include "support/AllocationCounter.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>

namespace zarpo::bench
{
/** An engine without devices, with the program's own plug-in types registered, and an empty
    edit whose plug-in cache makes the plug-in a benchmark measures. */
class BuiltInPluginBench
{
public:
    BuiltInPluginBench()
    {
        registerZarpoPluginTypes (engine.getPluginManager());
        const auto file = engine.getTemporaryFileManager().getTempFile ("Bench.zarpoedit");
        edit = engine::Edit::createEmpty (engine, { [file] { return file; }, [] (const juce::String& p) { return juce::File (p); } });
    }

    ~BuiltInPluginBench()
    {
        edit.reset();
        engine.purgeOrphans (true);
    }

    /** A new plug-in of T's type word; null when the type is not registered as T. */
    template <class T>
    juce::ReferenceCountedObjectPtr<T> make()
    {
        auto p = edit->getPluginCache().createNewPlugin (T::xmlTypeName, {});
        return juce::ReferenceCountedObjectPtr<T> (dynamic_cast<T*> (p.get()));
    }

    struct NoDevices : engine::EngineBehaviour
    {
        bool autoInitialiseDeviceManager() override { return false; }
        bool addSystemAudioIODeviceTypes() override { return false; }
    };

    engine::Engine engine { "ZarpoBench", nullptr, std::make_unique<NoDevices>() };
    std::unique_ptr<engine::Edit> edit;
};

/** Adds the two counters every block benchmark reports: allocations per block (of those counted
    over all the blocks), and the share of the block's real-time budget (blockSize samples at
    sampleRate) one block takes. */
inline void reportBlockCounters (benchmark::State& state, std::int64_t allocations, double sampleRate, int blockSize)
{
    state.counters["allocs_per_block"] = benchmark::Counter (double (allocations) / double (state.iterations()));
    state.counters["budget_share"] = benchmark::Counter (double (state.iterations()) * blockSize / sampleRate,
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

/** The same, from one count that spans every block. */
inline void reportBlockCounters (benchmark::State& state, const testing::ScopedAllocationCount& allocations,
                                 double sampleRate, int blockSize)
{
    reportBlockCounters (state, (std::int64_t) allocations.get().total(), sampleRate, blockSize);
}
} // namespace zarpo::bench
