#include "audio/ZarpoPluginTypes.h"
#include "composition/MixerNode.h"
#include "composition/Pattern.h"
#include "composition/PluginNode.h"
#include "core/ZarpoProject.h"
#include "engine/plugins/BuiltInPluginTypes.h"
#include "support/HandDrivenProject.h"
#include "ui/canvas/MixerNodeComponent.h"
#include "ui/canvas/NodeCanvas.h"
#include "ui/support/RepaintCounter.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace
{
using namespace zarpo;

/** 200 Patterns with a bar of notes each, on a 1600 x 1000 canvas, in a 20 x 10 grid, each box
    wired to the next one (199 cables; the last of each row crosses to the start of the next). */
struct PatternCanvas
{
    PatternCanvas()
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
            p->reserveStorage();
            p->posX = 180.0f * (float) (i % 20);
            p->posY = 130.0f * (float) (i / 20);
            canvas.addNode (p.get());
            patterns.push_back (std::move (p));
        }
        const auto& boxes = canvas.getNodeComponents();
        for (size_t i = 1; i < boxes.size(); ++i)
            canvas.createVisualConnection (boxes[i - 1].get(), boxes[i].get(), 0, 0);
        canvas.onVBlank (1.0);
    }

    std::vector<std::unique_ptr<Pattern>> patterns;
    NodeCanvas canvas { nullptr, nullptr };
};

// One whole-canvas paint (grid, then every cable and box) into a software image, at zoom 25, 100 and 400 %.
void BM_CanvasPaint200Boxes (benchmark::State& state)
{
    PatternCanvas setup;
    setup.canvas.setZoomLevel ((float) state.range (0) / 100.0f, {});
    juce::Image image (juce::Image::ARGB, 1600, 1000, true, juce::SoftwareImageType());
    for (auto _ : state)
    {
        juce::Graphics g (image);
        setup.canvas.paintEntireComponent (g, true);
    }
}
BENCHMARK (BM_CanvasPaint200Boxes)->Arg (25)->Arg (100)->Arg (400)->Unit (benchmark::kMillisecond);

// The empty canvas's background and grid, once cached, copied into a window-sized ARGB image (the
// window's own format) as every repaint does.
void BM_CanvasBackdropCopy (benchmark::State& state)
{
    NodeCanvas canvas { nullptr, nullptr };
    canvas.setSize (1920, 1080);
    juce::Image image (juce::Image::ARGB, 1920, 1080, true, juce::SoftwareImageType());
    for (auto _ : state)
    {
        juce::Graphics g (image);
        canvas.paintEntireComponent (g, true);
    }
}
BENCHMARK (BM_CanvasBackdropCopy)->Unit (benchmark::kMillisecond);

// The repaint after a note flashes long cables fanning out from one Pattern across the canvas (1,
// 4 or 24 of them): the canvas painted within the cables' whole boxes (0) or within the areas the
// canvas asks for (1).
void BM_CanvasFlashRepaint (benchmark::State& state)
{
    std::vector<std::unique_ptr<Pattern>> patterns;
    NodeCanvas canvas { nullptr, nullptr };
    canvas.setSize (1600, 1000);
    const auto cables = (int) state.range (0);
    for (int i = 0; i <= cables; ++i)
    {
        auto p = std::make_unique<Pattern>();
        p->name = "Pattern " + juce::String (i);
        p->posX = i == 0 ? 0.0f : 1300.0f;
        p->posY = i == 0 ? 450.0f : 960.0f / (float) cables * (float) (i - 1);
        canvas.addNode (p.get());
        patterns.push_back (std::move (p));
    }
    const auto& boxes = canvas.getNodeComponents();
    for (size_t i = 1; i < boxes.size(); ++i)
        canvas.createVisualConnection (boxes[0].get(), boxes[i].get(), 0, 0);
    canvas.onVBlank (1.0);
    // What the canvas asks for in the frame of the flash.
    struct AreaRecorder : juce::CachedComponentImage
    {
        AreaRecorder (juce::Component& c, juce::RectangleList<int>& r) : owner (c), region (r) {}
        void paint (juce::Graphics&) override {}
        bool invalidateAll() override { return invalidate (owner.getLocalBounds()); }
        bool invalidate (const juce::Rectangle<int>& area) override
        {
            region.add (area);
            return true;
        }
        void releaseResources() override {}
        juce::Component& owner;
        juce::RectangleList<int>& region;
    };
    juce::RectangleList<int> recorded, asked, whole;
    canvas.setVisible (true);   // a hidden component asks for nothing
    canvas.setCachedComponentImage (new AreaRecorder (canvas, recorded));
    recorded.clear();   // putting the recorder in repaints the whole canvas too
    patterns[0]->lanes[0].soundingCount = 1;
    canvas.onVBlank (1.0 + 1.0 / 60.0);
    asked = recorded;   // taking the recorder away repaints the whole canvas
    canvas.setCachedComponentImage (nullptr);
    for (auto& cable : canvas.getCables())
        whole.add (cable->getBounds());
    const auto& region = state.range (1) == 0 ? whole : asked;
    juce::Image image (juce::Image::ARGB, 1600, 1000, true, juce::SoftwareImageType());
    for (auto _ : state)
    {
        juce::Graphics g (image);
        g.reduceClipRegion (region);
        canvas.paintEntireComponent (g, true);
    }
    state.counters["rectangles"] = region.getNumRectangles();
    double pixels = 0.0;
    for (const auto& r : region)
        pixels += (double) r.getWidth() * r.getHeight();
    state.counters["pixels"] = pixels;
}
BENCHMARK (BM_CanvasFlashRepaint)->ArgsProduct ({ { 1, 4, 24 }, { 0, 1 } })->Unit (benchmark::kMillisecond);

// One frame over 200 boxes whose nodes are idle; no box may ask for a repaint.
void BM_OnVBlank200IdleBoxes (benchmark::State& state)
{
    PatternCanvas setup;
    std::vector<zarpo::testing::RepaintCounter*> counters;
    for (auto& box : setup.canvas.getNodeComponents())
        counters.push_back (&zarpo::testing::RepaintCounter::installOn (*box));
    double now = 2.0;
    for (auto _ : state)
        setup.canvas.onVBlank (now += 1.0 / 60.0);
    int repaints = 0;
    for (auto* c : counters)
        repaints += c->count();
    state.counters["repaints"] = repaints;
    if (repaints != 0)
        state.SkipWithError ("an idle box asked for a repaint");
}
BENCHMARK (BM_OnVBlank200IdleBoxes);

// One frame over 200 Patterns whose playheads move and whose notes sound.
void BM_OnVBlank200PlayingPatterns (benchmark::State& state)
{
    PatternCanvas setup;
    std::vector<zarpo::testing::RepaintCounter*> counters;
    for (auto& box : setup.canvas.getNodeComponents())
        counters.push_back (&zarpo::testing::RepaintCounter::installOn (*box));
    double now = 2.0, beat = 0.0;
    for (auto _ : state)
    {
        state.PauseTiming();
        beat = beat + 0.03 >= 4.0 ? 0.0 : beat + 0.03;
        for (auto& p : setup.patterns)
        {
            p->lanes[0].position = beat;
            p->lanes[0].soundingCount = 1;
        }
        state.ResumeTiming();
        setup.canvas.onVBlank (now += 1.0 / 60.0);
    }
    int repaints = 0;
    for (auto* c : counters)
        repaints += c->count();
    state.counters["repaints/frame"] = benchmark::Counter ((double) repaints, benchmark::Counter::kAvgIterations);
}
BENCHMARK (BM_OnVBlank200PlayingPatterns);

struct QuietEngine : zarpo::engine::EngineBehaviour
{
    bool autoInitialiseDeviceManager() override { return false; }
    bool addSystemAudioIODeviceTypes() override { return false; }
};

// The Mixer box's frame update with 16 connected channels in a project of 200 nodes.
void BM_MixerUpdateVisualState16Channels (benchmark::State& state)
{
    engine::Engine audioEngine { "ZarpoBench", nullptr, std::make_unique<QuietEngine>() };
    engine::registerBuiltInInstrumentsAndEffects (audioEngine.getPluginManager());
    registerZarpoPluginTypes (audioEngine.getPluginManager());
    auto project = std::make_unique<ZarpoProject> (audioEngine, zarpo::testing::handDrivenClock());
    auto* mixer = static_cast<MixerNode*> (project->addNode (std::make_unique<MixerNode>()));
    mixer->setChannelCount (16);
    for (int channel = 0; channel < 16; ++channel)
        project->connectNodes (project->loadInternalEffectAsNode ("reverb"), mixer, 0, channel);
    while (project->getNodes().size() < 200)
        project->addNode (std::make_unique<Pattern>());
    {
        MixerNodeComponent box (mixer, project.get());
        box.animationTick (1.0f / 60.0f);   // attaches every channel
        for (auto _ : state)
            box.updateVisualState();
    }
    project.reset();
}
BENCHMARK (BM_MixerUpdateVisualState16Channels);
} // namespace
