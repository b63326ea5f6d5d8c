// The first listing of each clip library (built once per process, so each runs one iteration),
// and the wave list built again, which is what the first listing does.
#include "composition/DrumClipLibrary.h"
#include "composition/MidiClipLibrary.h"
#include "composition/WaveClipLibrary.h"

#include <benchmark/benchmark.h>

namespace
{
void BM_WaveClipLibraryFirstGetClips (benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize (zarpo::WaveClipLibrary::getClips().size());
}
BENCHMARK (BM_WaveClipLibraryFirstGetClips)->Iterations (1);

void BM_MidiClipLibraryFirstGetClips (benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize (zarpo::MidiClipLibrary::getClips().size());
}
BENCHMARK (BM_MidiClipLibraryFirstGetClips)->Iterations (1);

void BM_DrumClipLibraryFirstGetClips (benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize (zarpo::DrumClipLibrary::getClips().size());
}
BENCHMARK (BM_DrumClipLibraryFirstGetClips)->Iterations (1);

void BM_WaveClipLibraryBuildRegistry (benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize (zarpo::WaveClipLibrary::buildClipRegistry());
}
BENCHMARK (BM_WaveClipLibraryBuildRegistry);
} // namespace
