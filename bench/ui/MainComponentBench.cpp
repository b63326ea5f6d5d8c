#include "composition/Pattern.h"
#include "core/ZarpoProject.h"
#include "support/BenchMainWindow.h"
#include "ui/MainComponent.h"
#include "ui/canvas/NodeCanvas.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace
{
using namespace zarpo;

/** The main window at 1600 x 1000 over 200 Patterns (and the Mixer), in a home of its own so the
    run leaves no settings behind. */
struct BusyWindow : bench::BenchMainWindow
{
    BusyWindow()
    {
        for (int i = 0; i < 200; ++i)
        {
            auto p = std::make_unique<Pattern>();
            p->name = "Pattern " + juce::String (i + 1);
            for (int n = 0; n < 16; ++n)
            {
                Note note;
                note.start = 0.25 * n;
                note.duration = 0.2;
                note.pitch = 48 + (n * 7 + i) % 24;
                p->states[0].notes.push_back (note);
            }
            p->posX = 180.0f * (float) (i % 20);
            p->posY = 130.0f * (float) (i / 20);
            main->getCanvas()->addNode (main->getProject()->addNode (std::move (p)));
        }
        main->setSize (1600, 1000);
        main->toggleModPanel();
    }
};

// The whole window laid out again at a changed size; the canvas alone beside it as the baseline.
void BM_MainComponentResized (benchmark::State& state)
{
    BusyWindow w;
    bool wide = false;
    for (auto _ : state)
    {
        wide = ! wide;
        w.main->setSize (wide ? 1600 : 1599, 1000);
    }
}
BENCHMARK (BM_MainComponentResized);

void BM_CanvasResizedBaseline (benchmark::State& state)
{
    BusyWindow w;
    bool wide = false;
    for (auto _ : state)
    {
        wide = ! wide;
        w.main->getCanvas()->setSize (wide ? 1074 : 1073, 848);
    }
}
BENCHMARK (BM_CanvasResizedBaseline);

// A full-window paint into a software image; the canvas's own paint as the baseline.
void BM_MainWindowPaint200Nodes (benchmark::State& state)
{
    BusyWindow w;
    juce::Image image (juce::Image::ARGB, 1600, 1000, true, juce::SoftwareImageType());
    for (auto _ : state)
    {
        juce::Graphics g (image);
        w.main->paintEntireComponent (g, true);
    }
}
BENCHMARK (BM_MainWindowPaint200Nodes)->Unit (benchmark::kMillisecond);

void BM_CanvasPaintBaseline (benchmark::State& state)
{
    BusyWindow w;
    auto& canvas = *w.main->getCanvas();
    juce::Image image (juce::Image::ARGB, canvas.getWidth(), canvas.getHeight(), true, juce::SoftwareImageType());
    for (auto _ : state)
    {
        juce::Graphics g (image);
        canvas.paintEntireComponent (g, true);
    }
}
BENCHMARK (BM_CanvasPaintBaseline)->Unit (benchmark::kMillisecond);

// One undo snapshot of 200 nodes (each time a changed tempo, so it is never the same as the
// last); the project's getState alone as the baseline.
void BM_PushUndoSnapshot200Nodes (benchmark::State& state)
{
    BusyWindow w;
    double tempo = 100.0;
    for (auto _ : state)
    {
        tempo = tempo > 200.0 ? 100.0 : tempo + 1.0;
        w.main->getProject()->setTempo (tempo);
        w.main->pushUndoSnapshot();
    }
}
BENCHMARK (BM_PushUndoSnapshot200Nodes)->Unit (benchmark::kMicrosecond);

void BM_ProjectGetStateBaseline (benchmark::State& state)
{
    BusyWindow w;
    for (auto _ : state)
        benchmark::DoNotOptimize (w.main->getProject()->getState());
}
BENCHMARK (BM_ProjectGetStateBaseline)->Unit (benchmark::kMicrosecond);
} // namespace
