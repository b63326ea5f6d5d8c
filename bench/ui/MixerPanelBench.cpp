/*
 * Measures what the mixer desk and the mastering views cost to rebuild, analyse and paint, mostly
 * as pairs of a baseline and the full work. The refresh runs go through a real project on a
 * headless engine, the mastering views paint from the master track's plug-in, and the spectrum
 * runs need no project at all. Fixtures, views and images are built before each timed loop, so
 * only the refresh, transform or paint is counted. Paint runs share one image size, which keeps
 * their times comparable.
 */
#include "audio/MasteringChainPlugin.h"
#include "audio/ZarpoPluginTypes.h"
#include "composition/MixerNode.h"
#include "composition/PluginNode.h"
#include "core/MidiCCBindingManager.h"
#include "core/ZarpoProject.h"
#include "engine/Engine.h"
#include "engine/plugins/BuiltInPluginTypes.h"
#include "support/HandDrivenProject.h"
#include "ui/views/MasteringEQView.h"
#include "ui/views/MasteringMaximizerView.h"
#include "ui/views/MixerPanel.h"
#include "ui/views/StripSpectrum.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

namespace
{
using namespace zarpo;

/** A real project with a 16-channel Mixer fed by `sources` instruments, and the desk on it. */
struct BenchDesk
{
    explicit BenchDesk (int sources)
    {
        engine::registerBuiltInInstrumentsAndEffects (audioEngine.getPluginManager());
        registerZarpoPluginTypes (audioEngine.getPluginManager());
        project = std::make_unique<ZarpoProject> (audioEngine, testing::handDrivenClock());
        mixer = static_cast<MixerNode*> (project->addNode (std::make_unique<MixerNode>()));
        project->growMixerChannels (mixer);
        // Source number ch goes to mixer input ch, so 16 sources fill inputs 0 to 15, while 0
        // sources skip the loop and leave the desk without any cables.
        for (int ch = 0; ch < sources; ++ch)
            project->connectNodes (project->loadInternalPluginAsNode ("zelzel"), mixer, 0, ch);
        project->reconnectMixerChannelPlugins();
        panel = std::make_unique<MixerPanel> (project.get(), &bindings);
        panel->mixerNode = mixer;
        panel->setSize (1600, 360);
        panel->refresh();
    }
    // The panel holds plain pointers to the project and its mixer node, so its strips are
    // invalidated and the panel destroyed before the project goes.
    ~BenchDesk()
    {
        panel->invalidateAllStrips();
        panel.reset();
        project.reset();
    }

    // Declared first so that it is destroyed last: the project is built on this engine.
    engine::Engine audioEngine { "ZarpoBench", nullptr, std::make_unique<testing::HeadlessBehaviour>() };
    std::unique_ptr<ZarpoProject> project;
    MidiCCBindingManager bindings;
    MixerNode* mixer = nullptr;
    std::unique_ptr<MixerPanel> panel;
};

// The desk is built once outside the loop, and reading the strip count afterwards gives the
// optimiser a visible use of the result.
void runRefresh (benchmark::State& state, int sources)
{
    BenchDesk desk (sources);
    for (auto _ : state)
        desk.panel->refresh();
    benchmark::DoNotOptimize (desk.panel->getStrips().size());
}

// Baseline: the rebuild of sixteen placeholders and the bus returns, no tracks to look up.
void BM_MixerRefreshBaselineNoStrips (benchmark::State& state) { runRefresh (state, 0); }
BENCHMARK (BM_MixerRefreshBaselineNoStrips);

// The rebuild with sixteen connected strips.
void BM_MixerRefresh16Strips (benchmark::State& state) { runRefresh (state, 16); }
BENCHMARK (BM_MixerRefresh16Strips);

std::vector<float> sineBlock()
{
    std::vector<float> block (StripSpectrum::fftSize);
    // A sine with peak 0.5 that advances 0.13 radians a sample, which is about 993 Hz at the 48000
    // Hz passed to the analysis.
    for (size_t i = 0; i < block.size(); ++i)
        block[i] = 0.5f * std::sin (0.13f * (float) i);
    return block;
}

// Baseline: the bare 1024-point magnitude transform that the analysis is built around.
void BM_SpectrumBaselineBareFFT (benchmark::State& state)
{
    juce::dsp::FFT fft (StripSpectrum::fftOrder);
    // The transform works in place and needs room for twice its size: 2048 floats for 1024 points.
    std::vector<float> data (2 * StripSpectrum::fftSize);
    const auto block = sineBlock();
    for (auto _ : state)
    {
        // The transform overwrites its input, so each pass starts from a fresh copy; the copy is
        // part of the measured time.
        std::copy (block.begin(), block.end(), data.begin());
        fft.performFrequencyOnlyForwardTransform (data.data());
        benchmark::DoNotOptimize (data.data());
    }
}
BENCHMARK (BM_SpectrumBaselineBareFFT);

// One strip's analysis of a block: window, transform, 96 bands, smoothing.
void BM_StripSpectrumAnalysis (benchmark::State& state)
{
    StripSpectrum spectrum;
    const auto block = sineBlock();
    for (auto _ : state)
    {
        spectrum.analyse (block.data(), 48000.0);
        benchmark::DoNotOptimize (spectrum.getBands().data());
    }
}
BENCHMARK (BM_StripSpectrumAnalysis);

constexpr int paintWidth = 700, paintHeight = 300;

// Baseline: filling an image of the spectrum's size.
void BM_PaintBaselineFill700x300 (benchmark::State& state)
{
    juce::Image image (juce::Image::ARGB, paintWidth, paintHeight, true);
    for (auto _ : state)
    {
        juce::Graphics g (image);
        g.fillAll (juce::Colours::black);
    }
}
BENCHMARK (BM_PaintBaselineFill700x300);

// The merged spectrum with every band and peak lit.
void BM_MergedSpectrumPaint700x300 (benchmark::State& state)
{
    juce::Image image (juce::Image::ARGB, paintWidth, paintHeight, true);
    std::array<float, StripSpectrum::numBands> bands {}, peaks {};
    for (size_t i = 0; i < bands.size(); ++i)
    {
        // Bands swing between 0.2 and 0.8 and peaks sit 0.1 above them, so none is ever zero and
        // all of them have something to draw.
        bands[i] = 0.5f + 0.3f * std::sin ((float) i * 0.2f);
        peaks[i] = bands[i] + 0.1f;
    }
    for (auto _ : state)
    {
        juce::Graphics g (image);
        MixerPanel::paintMergedSpectrum (g, { 0.0f, 0.0f, (float) paintWidth, (float) paintHeight }, bands, peaks);
    }
}
BENCHMARK (BM_MergedSpectrumPaint700x300);

/** The master track's chain on a project without devices. */
struct BenchChain
{
    BenchChain()
    {
        engine::registerBuiltInInstrumentsAndEffects (audioEngine.getPluginManager());
        registerZarpoPluginTypes (audioEngine.getPluginManager());
        project = std::make_unique<ZarpoProject> (audioEngine, testing::handDrivenClock());
        // The master track has to be ensured before its mastering plug-in is asked for on the next
        // line.
        project->ensureMasterTrack();
        chain = dynamic_cast<MasteringChainPlugin*> (project->getMasteringPlugin());
    }

    engine::Engine audioEngine { "ZarpoBench", nullptr, std::make_unique<testing::HeadlessBehaviour>() };
    std::unique_ptr<ZarpoProject> project;
    // Borrowed from the project, so it must not be used after the project is gone.
    MasteringChainPlugin* chain = nullptr;
};

void runEQPaint (benchmark::State& state, bool bandsOn)
{
    BenchChain c;
    for (int j = 0; j < MasteringChainPlugin::numEQBands; ++j)
    {
        c.chain->eqBands[(size_t) j].enabled = bandsOn;
        // Each band sits an octave above the last, from 40 Hz for band 0 to 5120 Hz for band 7,
        // and the gains repeat -2, 0, 2, so boosts, cuts and flat bands are all drawn.
        c.chain->eqBands[(size_t) j].frequency = 40.0f * std::pow (2.0f, (float) j);
        c.chain->eqBands[(size_t) j].gain = (float) (j % 3) * 2.0f - 2.0f;
    }
    MasteringEQView view;
    view.setSize (paintWidth, paintHeight);
    view.setPlugin (c.chain);
    juce::Image image (juce::Image::ARGB, paintWidth, paintHeight, true);
    for (auto _ : state)
    {
        juce::Graphics g (image);
        view.paint (g);
    }
}

// Baseline: the EQ view with every band switched off (spectrum, grid, nodes, flat curve).
void BM_EQViewPaintBaselineBandsOff (benchmark::State& state) { runEQPaint (state, false); }
BENCHMARK (BM_EQViewPaintBaselineBandsOff);

// The EQ view with eight bands: eight responses at 512 frequencies and the combined curve.
void BM_EQViewPaintEightBands (benchmark::State& state) { runEQPaint (state, true); }
BENCHMARK (BM_EQViewPaintEightBands);

// One maximizer view paint with a full 512-point history.
void BM_MaximizerViewPaint (benchmark::State& state)
{
    BenchChain c;
    // The input peak swings between 0.1 and 0.9 around a constant output of 0.4, so the two traces
    // cross repeatedly along the history.
    for (int i = 0; i < MasteringChainPlugin::historySize; ++i)
    {
        c.chain->waveformHistory[(size_t) i].inputPeak = 0.5f + 0.4f * std::sin ((float) i * 0.05f);
        c.chain->waveformHistory[(size_t) i].outputPeak = 0.4f;
    }
    MasteringMaximizerView view;
    view.setSize (paintWidth, paintHeight);
    view.setPlugin (c.chain);
    // Runs after the history is filled and before the loop, so the timing covers painting without
    // the update.
    view.updateFromPlugin();
    juce::Image image (juce::Image::ARGB, paintWidth, paintHeight, true);
    for (auto _ : state)
    {
        juce::Graphics g (image);
        view.paint (g);
    }
}
BENCHMARK (BM_MaximizerViewPaint);
} // namespace
