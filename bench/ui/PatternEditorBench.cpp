#include "composition/Pattern.h"
#include "ui/editors/PatternEditorPanel.h"
#include "ui/editors/PatternVelocityDataSource.h"
#include "ui/editors/PianoRollGrid.h"
#include "ui/editors/VelocityLaneComponent.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace
{
using namespace zarpo;
using Grid = PatternEditorPanel::PianoRollGrid;

/** A 64-beat Pattern of n notes spread over two octaves. */
std::unique_ptr<Pattern> patternOf (int n)
{
    auto pattern = std::make_unique<Pattern>();
    auto& state = pattern->states[0];
    state.length = 64.0;
    state.loopStart = 8.0;
    state.loopEnd = 40.0;
    for (int i = 0; i < n; ++i)
    {
        Note note;
        note.start = 64.0 * i / juce::jmax (1, n);
        note.duration = 0.25;
        note.pitch = 48 + (i * 7) % 24;
        state.notes.push_back (note);
    }
    pattern->reserveStorage();
    return pattern;
}

/** Counts the repaints a component asks for in place of its cached image. */
struct RepaintTally : juce::CachedComponentImage
{
    int requests = 0;
    void paint (juce::Graphics&) override {}
    bool invalidateAll() override { ++requests; return true; }
    bool invalidate (const juce::Rectangle<int>&) override { ++requests; return true; }
    void releaseResources() override {}
};

// One grid paint at 1400 x 300 in a software image; arguments: notes, zoom. 0 notes is the baseline.
void BM_PianoRollPaint (benchmark::State& state)
{
    auto pattern = patternOf ((int) state.range (0));
    Grid grid;
    grid.setSize (1400, 300);
    grid.setPattern (pattern.get());
    grid.fitToContent();
    grid.horizontalZoom = (float) state.range (1);
    grid.clampScrollBounds();
    juce::Image image (juce::Image::ARGB, 1400, 300, true, juce::SoftwareImageType());
    for (auto _ : state)
    {
        juce::Graphics g (image);
        grid.paint (g);
    }
}
BENCHMARK (BM_PianoRollPaint)->Args ({ 0, 1 })->Args ({ 2000, 1 })->Args ({ 2000, 8 })->Unit (benchmark::kMicrosecond);

// One stem-lane paint under the same pattern at 1400 x 60; 0 stems is the baseline.
void BM_VelocityLanePaint (benchmark::State& state)
{
    auto pattern = patternOf ((int) state.range (0));
    PatternEditorPanel panel (pattern.get());
    PatternEditorPanel::PatternVelocityDataSource source (panel);
    VelocityLaneComponent lane;
    lane.setSize (1400, 60);
    lane.setDataSource (&source);
    juce::Image image (juce::Image::ARGB, 1400, 60, true, juce::SoftwareImageType());
    for (auto _ : state)
    {
        juce::Graphics g (image);
        lane.paint (g);
    }
}
BENCHMARK (BM_VelocityLanePaint)->Arg (0)->Arg (2000)->Unit (benchmark::kMicrosecond);

// The 30 Hz playhead poll with a stopped transport: no repaint may follow (counted).
void BM_PianoRollIdleTick (benchmark::State& state)
{
    auto pattern = patternOf (2000);
    Grid grid;
    grid.setSize (1400, 300);
    grid.setVisible (true);
    grid.setPattern (pattern.get());
    auto* tally = new RepaintTally();
    grid.setCachedComponentImage (tally);
    tally->requests = 0;
    for (auto _ : state)
        grid.timerCallback();
    state.counters["repaints"] = tally->requests;
}
BENCHMARK (BM_PianoRollIdleTick)->Unit (benchmark::kNanosecond);

// One move step of a note in a 2,000-note pattern (written under the node's lock).
void BM_PianoRollDragStep (benchmark::State& state)
{
    auto pattern = patternOf (2000);
    Grid grid;
    grid.setSize (1400, 300);
    grid.setPattern (pattern.get());
    grid.horizontalZoom = 8.0f;
    grid.lowestVisibleNote = 48;
    grid.visibleNoteCount = 24;
    const float y = grid.getGridArea().getBottom() - 5.0f;
    auto source = juce::Desktop::getInstance().getMainMouseSource();
    const auto at = [&] (float x, bool dragged)
    {
        return juce::MouseEvent (source, { x, y }, juce::ModifierKeys::leftButtonModifier, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &grid, &grid,
                                 juce::Time(), { 34.0f, y }, juce::Time(), 1, dragged);
    };
    grid.mouseDown (at (34.0f, false));
    float x = 40.0f;
    for (auto _ : state)
    {
        grid.mouseDrag (at (x, true));
        x = x > 1300.0f ? 40.0f : x + 7.0f;
    }
    grid.mouseUp (at (x, true));
}
BENCHMARK (BM_PianoRollDragStep)->Unit (benchmark::kNanosecond);
} // namespace
