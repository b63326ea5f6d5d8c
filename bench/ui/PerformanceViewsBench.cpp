/*
 * Times painting of the performance view, the arrangement strip and an automation lane into an
 * off-screen image, each once as a bare baseline and once with a heavy load. A run function sets
 * the default look-and-feel, builds its data and component, then loops over paintInto; the BM_
 * functions only choose the sizes. Everything before the loop is untimed setup. The inner braces
 * in each run function end the lives of the component and its data while the look-and-feel still
 * exists.
 */
#include "audio/ZarpoPluginTypes.h"
#include "composition/MixerNode.h"
#include "composition/PluginNode.h"
#include "core/ZarpoProject.h"
#include "engine/Engine.h"
#include "engine/plugins/BuiltInPluginTypes.h"
#include "modulation/AutomationSource.h"
#include "modulation/MacroKnobSource.h"
#include "modulation/ModulationMatrix.h"
#include "support/HandDrivenProject.h"
#include "ui/arrangement/ArrangementPanel.h"
#include "ui/arrangement/AutomationLanePanel.h"
#include "ui/lookandfeel/ZarpoLookAndFeel.h"
#include "ui/views/PerformanceView.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

namespace
{
using namespace zarpo;

/** A real project on a headless engine, its clock stepped by hand. */
struct BenchProject
{
    // The plug-in types are registered before the project is built, so they are already in place
    // when nodes are loaded by name.
    BenchProject()
    {
        engine::registerBuiltInInstrumentsAndEffects (audioEngine.getPluginManager());
        registerZarpoPluginTypes (audioEngine.getPluginManager());
        project = std::make_unique<ZarpoProject> (audioEngine, testing::handDrivenClock());
    }
    ~BenchProject() { project.reset(); }

    // Declared before project, which is constructed with it, so the engine is built first and
    // destroyed last.
    engine::Engine audioEngine { "ZarpoBench", nullptr, std::make_unique<testing::HeadlessBehaviour>() };
    std::unique_ptr<ZarpoProject> project;
};

void paintInto (juce::Component& component, juce::Image& image)
{
    // A new Graphics for each call gives every frame fresh clip, colour and font state; its
    // creation is part of the measured time. The image is not cleared between frames.
    juce::Graphics g (image);
    component.paintEntireComponent (g, false);
}

//==============================================================================
// The performance view: one frame (the tick, then the whole view painted with its children).
void runPerformanceFrame (benchmark::State& state, int strips, int macros)
{
    ZarpoLookAndFeel lookAndFeel;
    juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);
    {
        BenchProject p;
        // The project takes ownership here; the cast relies on addNode handing back the node it
        // was given.
        auto* mixer = static_cast<MixerNode*> (p.project->addNode (std::make_unique<MixerNode>()));
        p.project->growMixerChannels (mixer);
        // Each channel gets a plug-in node of its own, so 16 strips use channels 0 to 15.
        for (int ch = 0; ch < strips; ++ch)
            p.project->connectNodes (p.project->loadInternalPluginAsNode ("zelzel"), mixer, 0, ch);
        // Values rise in steps of 0.1, so eight macros run from 0.0 to 0.7 under the names Macro 1
        // to Macro 8.
        for (int m = 0; m < macros; ++m)
            p.project->getModulationMatrix().addMacroKnob ("Macro " + juce::String (m + 1))->value = 0.1f * (float) m;
        PerformanceView view;
        view.setProject (p.project.get());
        view.setSize (1600, 900);
        juce::Image image (juce::Image::ARGB, 1600, 900, true);
        for (auto _ : state)
        {
            view.uiFrameTick();
            paintInto (view, image);
        }
        // Counted from the view and not from the argument, so the report shows how many strips the
        // timed frames really held.
        state.counters["strips"] = (double) view.getStrips().size();
        // The view lets go of the project while both are still alive.
        view.setProject (nullptr);
    }
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
}

// Baseline: a frame of the view without a Mixer or macros (header, pads, captions).
void BM_PerformanceFrameBaselineEmpty (benchmark::State& state) { runPerformanceFrame (state, 0, 0); }
BENCHMARK (BM_PerformanceFrameBaselineEmpty);

void BM_PerformanceFrame16Strips8Macros (benchmark::State& state) { runPerformanceFrame (state, 16, 8); }
BENCHMARK (BM_PerformanceFrame16Strips8Macros);

//==============================================================================
// The arrangement strip's paint.
void runArrangementPaint (benchmark::State& state, int sections, int curves)
{
    ZarpoLookAndFeel lookAndFeel;
    juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);
    {
        BenchProject p;
        auto& song = p.project->getSongArrangement();
        for (int i = 0; i < sections; ++i)
        {
            auto section = ArrangementPanel::makeNewSection (i);
            // Lengths cycle through 1, 2, 3 and 4 bars, so 64 sections span 160 bars.
            section.lengthBars = 1 + i % 4;
            // Runs from -1 to 15 and wraps: section 0 gets -1, section 16 gets 15 and section 17
            // gets -1 again.
            section.sceneIndex = i % 17 - 1;
            song.addSection (section);
        }
        song.setSongMode (true);
        for (int c = 0; c < curves; ++c)
        {
            auto* curve = p.project->getModulationMatrix().addAutomation ("Curve " + juce::String (c));
            curve->interpolation = c % 3;
            // Points lie 2.5 beats apart, the last at 157.5. The sine is scaled into 0 to 1, and c
            // shifts its phase so that the curves differ.
            for (int b = 0; b < 64; ++b)
                curve->addBreakpoint (b * 2.5, 0.5f + 0.5f * std::sin (0.3f * (float) (b + c)));
        }
        ArrangementPanel panel (p.project.get());
        panel.setSize (1200, 44);
        panel.setZoom (8.0f);
        juce::Image image (juce::Image::ARGB, 1200, 44, true);
        for (auto _ : state)
            paintInto (panel, image);
    }
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
}

// Baseline: the strip with neither sections nor curves (background and buttons).
void BM_ArrangementPaintBaselineEmpty (benchmark::State& state) { runArrangementPaint (state, 0, 0); }
BENCHMARK (BM_ArrangementPaintBaselineEmpty);

void BM_ArrangementPaint64Sections4Curves (benchmark::State& state) { runArrangementPaint (state, 64, 4); }
BENCHMARK (BM_ArrangementPaint64Sections4Curves);

//==============================================================================
// A lane's paint, with its source's points.
void runLanePaint (benchmark::State& benchState, int points)
{
    ZarpoLookAndFeel lookAndFeel;
    juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);
    {
        // Loaded as from a file: adding the points one by one would sort the list each time.
        auto dense = std::make_unique<AutomationSource>();
        auto state = dense->getState();
        // A ValueTree is a handle to shared data, so points appended to list also appear in state.
        // The child must already exist in an empty source's state, or the points would have
        // nowhere to go.
        auto list = state.getChildWithName ("Breakpoints");
        for (int i = 0; i < points; ++i)
        {
            juce::ValueTree point ("BP");
            // Beats are written in rising order, 0.01 apart; 10,000 points end at beat 99.99.
            point.setProperty ("beat", i * 0.01, nullptr);
            point.setProperty ("value", std::sin (0.01 * i), nullptr);
            list.appendChild (point, nullptr);
        }
        dense->setState (state);
        ModulationMatrix matrix;
        // The move leaves dense empty, so the source is reached through the returned pointer from
        // here on. The matrix is declared before the lane and therefore outlives it.
        auto* source = static_cast<AutomationSource*> (matrix.addSource (std::move (dense)));
        AutomationLanePanel lane (source);
        lane.setSize (800, 300);
        lane.updateViewRange();
        juce::Image image (juce::Image::ARGB, 800, 300, true);
        for (auto _ : benchState)
            paintInto (lane, image);
        // Read back from the source, so the counter shows how many points setState took in.
        benchState.counters["points"] = source->getNumBreakpoints();
    }
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
}

// Baseline: the lane of an empty source (background, grid and header).
void BM_LanePaintBaselineNoPoints (benchmark::State& state) { runLanePaint (state, 0); }
BENCHMARK (BM_LanePaintBaselineNoPoints);

void BM_LanePaint10000Points (benchmark::State& state) { runLanePaint (state, 10000); }
BENCHMARK (BM_LanePaint10000Points);
} // namespace
