#include "ui/common/UiFrameClock.h"
#include "ui/glyphs/LiveScopeStrip.h"
#include "ui/lookandfeel/ZarpoLookAndFeel.h"
#include "ui/widgets/LevelMeter.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

namespace
{
using namespace zarpo;

struct QuietListener : UiFrameClock::Listener
{
    ~QuietListener() override { UiFrameClock::getInstance().removeListener (this); }
    void uiFrameTick() override { ++calls; }
    int calls = 0;
};

// One tick of the shared frame clock with 200 listeners at a spread of rates.
void BM_FrameClockTick200Listeners (benchmark::State& state)
{
    std::vector<std::unique_ptr<QuietListener>> listeners;
    for (int i = 0; i < 200; ++i)
    {
        listeners.push_back (std::make_unique<QuietListener>());
        UiFrameClock::getInstance().addListener (listeners.back().get(), 1 + i % 60);
    }
    for (auto _ : state)
        UiFrameClock::getInstance().tickForTesting();
    benchmark::DoNotOptimize (listeners.front()->calls);
}
BENCHMARK (BM_FrameClockTick200Listeners);

// A full scope strip of 256 samples painted at a source card's size.
void BM_LiveScopeStripPaint240x28 (benchmark::State& state)
{
    int phase = 0;
    LiveScopeStrip scope ([&] { return std::sin ((float) ++phase * 0.1f); }, juce::Colours::orange);
    scope.setSize (240, 28);
    for (int i = 0; i < LiveScopeStrip::ringSize; ++i)
        scope.takeSample();
    juce::Image image (juce::Image::ARGB, 240, 28, true);
    juce::Graphics g (image);
    for (auto _ : state)
        scope.paint (g);
}
BENCHMARK (BM_LiveScopeStripPaint240x28);

// A stereo meter of a mixer strip's size, with levels and peaks showing.
void BM_LevelMeterPaintStereo12x120 (benchmark::State& state)
{
    LevelMeter meter;
    meter.setSize (12, 120);
    meter.setLevels (0.5f, 0.9f);
    meter.setPeaks (0.6f, 0.95f);
    juce::Image image (juce::Image::ARGB, 12, 120, true);
    juce::Graphics g (image);
    for (auto _ : state)
        meter.paint (g);
}
BENCHMARK (BM_LevelMeterPaintStereo12x120);

// The font call of every paint routine, once the typefaces exist.
void BM_GetInterStaticAfterLoading (benchmark::State& state)
{
    ZarpoLookAndFeel::loadFonts();
    for (auto _ : state)
        benchmark::DoNotOptimize (ZarpoLookAndFeel::getInterStatic (13.0f, ZarpoLookAndFeel::FontWeight::Medium));
}
BENCHMARK (BM_GetInterStaticAfterLoading);
} // namespace
