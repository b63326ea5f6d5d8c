#include "composition/Generator.h"
#include "composition/Pattern.h"
#include "composition/Rhythm.h"
#include "ui/editors/DrumGrid.h"
#include "ui/editors/GeneratorEditorPanel.h"
#include "ui/editors/PatternEditorPanel.h"
#include "ui/editors/RhythmEditorPanel.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace
{
using namespace zarpo;

// One press of the Pattern editor's randomizer on a 32-beat pattern, seeded the same every time;
// argument: the length in beats. A 1-beat pattern is the baseline.
void BM_RandomizePattern (benchmark::State& state)
{
    Pattern pattern;
    pattern.states[0].length = (double) state.range (0);
    PatternEditorPanel panel (&pattern);
    panel.setSize (1400, 400);
    panel.randomSeedSource = [] { return 7u; };
    for (auto _ : state)
        panel.randomizePattern();
    state.counters["notes"] = (double) pattern.states[0].notes.size();
}
BENCHMARK (BM_RandomizePattern)->Arg (1)->Arg (32)->Unit (benchmark::kMicrosecond);

// One drum grid paint at 1400 x 300 over 32 beats at 1/16 with every other step hit in each
// lane; argument 0 paints an empty groove as the baseline.
void BM_DrumGridPaint (benchmark::State& state)
{
    Rhythm rhythm;
    rhythm.states[0].length = 32.0;
    if (state.range (0) != 0)
        for (int lane = 0; lane < Rhythm::numLanes; ++lane)
            for (int step = 0; step < 512; step += 2)
                rhythm.setHit (lane, step * 0.0625, 0.3f + 0.001f * (float) step);
    RhythmEditorPanel::DrumGrid grid;
    grid.setSize (1400, 300);
    grid.gridResolution = 0.0625;
    grid.setRhythm (&rhythm);
    rhythm.states[0].loopStart = 4.0;
    rhythm.states[0].loopEnd = 28.0;
    juce::Image image (juce::Image::ARGB, 1400, 300, true, juce::SoftwareImageType());
    for (auto _ : state)
    {
        juce::Graphics g (image);
        grid.paint (g);
    }
}
BENCHMARK (BM_DrumGridPaint)->Arg (0)->Arg (1)->Unit (benchmark::kMicrosecond);

// One knob edit of the Generator editor: every field of the active state rewritten under the
// lock, then the layout. The bare layout is the baseline.
void BM_GeneratorApplyChanges (benchmark::State& state)
{
    juce::CriticalSection clockLock;
    Generator generator;
    generator.connectionLock = &clockLock;
    GeneratorEditorPanel panel (&generator);
    panel.setSize (1600, 360);
    const bool apply = state.range (0) != 0;
    for (auto _ : state)
    {
        if (apply)
            panel.applyChanges();
        else
            panel.resized();
    }
}
BENCHMARK (BM_GeneratorApplyChanges)->Arg (0)->Arg (1)->Unit (benchmark::kMicrosecond);

// Learning a style from a 2,000-note Pattern (what Learn Style runs once the menu is answered);
// a 16-note Pattern is the baseline.
void BM_LearnStyleFromPattern (benchmark::State& state)
{
    Pattern pattern;
    auto& s = pattern.states[0];
    s.length = 500.0;
    for (int i = 0; i < (int) state.range (0); ++i)
    {
        Note n;
        n.start = i * 0.25;
        n.duration = (i % 3 + 1) * 0.125;
        n.pitch = 48 + (i * 7) % 24;
        n.velocity = 0.5f + 0.1f * (float) (i % 5);
        s.notes.push_back (n);
    }
    pattern.reserveStorage();
    Generator generator;
    for (auto _ : state)
        generator.learnFromPattern (pattern);
}
BENCHMARK (BM_LearnStyleFromPattern)->Arg (16)->Arg (2000)->Unit (benchmark::kMicrosecond);
} // namespace
