/*
 * Times single operations of the audio editors by calling their paint, timer and load methods
 * directly, without waiting for the message loop. Each benchmark opens a main window on a
 * temporary home, puts a node in place, attaches a display or panel to it and then repeats one
 * call. The benchmark argument sets the amount of work or picks the baseline. Displays and panels
 * are declared after the window, so they are destroyed before the project whose node they show.
 */
#include "composition/PluginNode.h"
#include "composition/Slicer.h"
#include "composition/Waveform.h"
#include "core/ZarpoProject.h"
#include "ui/MainComponent.h"
#include "ui/editors/InternalEffectEditorPanel.h"
#include "ui/editors/SlicerEditorPanel.h"
#include "ui/editors/WaveformEditorPanel.h"
#include "ui/lookandfeel/ZarpoLookAndFeel.h"

#include <benchmark/benchmark.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <cstdlib>
#include <memory>

namespace
{
using namespace zarpo;

/** A main window for its project, in a home of its own. */
struct BenchWindow
{
    BenchWindow()
    {
        ::setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
        // The home and the default look are both set before the window is built, so its
        // constructor already sees them.
        juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);
        main = std::make_unique<MainComponent>();
    }

    // The window goes first, while its look still exists. The default look is then reset, since
    // JUCE would otherwise keep a pointer to a destroyed member.
    ~BenchWindow()
    {
        main.reset();
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
        home.deleteRecursively();
    }

    ZarpoProject& project() { return *main->getProject(); }

    /** A mono sine of the given seconds at 44.1 kHz in the home folder. */
    juce::File wave (const juce::String& name, double seconds)
    {
        const auto file = home.getChildFile (name);
        const int frames = (int) (seconds * 44100.0);
        juce::AudioBuffer<float> audio (1, frames);
        // Each quarter second opens with 300 loud frames at a peak of 0.5, and the rest peaks at
        // 0.1, so a 2-second file holds eight bursts.
        for (int i = 0; i < frames; ++i)
            audio.setSample (0, i, 0.5f * std::sin (0.05f * (float) i) * (i % 11025 < 300 ? 1.0f : 0.2f));
        juce::WavAudioFormat wav;
        // The writer takes over the stream. Both are destroyed on return, which completes the WAV
        // header before the caller opens the file.
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::FileOutputStream (file), 44100.0, 1, 16, {}, 0));
        writer->writeFromAudioSampleBuffer (audio, 0, frames);
        return file;
    }

    juce::File home = juce::File::createTempFile ("zarpo-bench-audio");
    ZarpoLookAndFeel lookAndFeel;
    std::unique_ptr<MainComponent> main;
};

// One Slicer display paint at 1200 x 200 with n equal slices; 1 slice is the baseline.
void BM_SlicerDisplayPaint (benchmark::State& state)
{
    BenchWindow window;
    auto* node = dynamic_cast<Slicer*> (window.project().addNode (std::make_unique<Slicer>()));
    node->loadAudioFile (window.wave ("loop.wav", 2.0));
    const auto frames = (long long) node->audioBuffer.getNumSamples();
    const int slices = (int) state.range (0);
    node->sliceMarkers.clear();
    // Multiplying before dividing keeps each marker within one frame of its exact place: for 88200
    // frames and 64 slices, marker 63 is 86821, where 63 times a rounded slice length would give
    // 86814.
    for (int i = 0; i < slices; ++i)
        node->sliceMarkers.push_back (frames * i / slices);
    // Sets the even bits 0 to 14 and leaves the odd ones clear.
    node->activeSliceMask.store (0x5555);
    SlicerEditorPanel::SlicerWaveformDisplay display;
    display.setSize (1200, 200);
    display.setSlicer (node);
    // A software image keeps its pixels in memory, so JUCE's own renderer does the drawing and no
    // native surface is involved. It is not cleared between passes; each paint goes over the last.
    juce::Image image (juce::Image::ARGB, 1200, 200, true, juce::SoftwareImageType());
    for (auto _ : state)
    {
        juce::Graphics g (image);
        display.paint (g);
    }
}
BENCHMARK (BM_SlicerDisplayPaint)->Arg (1)->Arg (64)->Unit (benchmark::kMicrosecond);

// An idle Waveform display tick: no lane moves, so nothing is repainted (counted).
void BM_WaveformDisplayIdleTick (benchmark::State& state)
{
    BenchWindow window;
    auto* node = dynamic_cast<Waveform*> (window.project().addNode (std::make_unique<Waveform>()));
    node->loadAudioFile (window.wave ("loop.wav", 2.0));
    node->lanes[0].enabled = state.range (0) != 0;
    node->lanes[0].position = 1.0;
    WaveformEditorPanel::WaveformDisplay display;
    display.setSize (1000, 200);
    display.setWaveform (node);
    // One untimed tick lets the display catch up with the lane set above. The counter is then
    // zeroed, so it reports repaints from the timed ticks alone.
    display.timerCallback();
    display.timerRepaints = 0;
    for (auto _ : state)
        display.timerCallback();
    state.counters["repaints"] = display.timerRepaints;
}
BENCHMARK (BM_WaveformDisplayIdleTick)->Arg (0)->Arg (1);

// The whole replace-audio sequence on a Waveform panel; a 1-second clip is the baseline.
void BM_ReplaceAudio (benchmark::State& state)
{
    BenchWindow window;
    auto* node = dynamic_cast<Waveform*> (window.project().addNode (std::make_unique<Waveform>()));
    WaveformEditorPanel panel (node);
    panel.project = &window.project();
    // The node is set again after the project pointer is assigned, so this call runs with the
    // project available.
    panel.setNode (node);
    // The file is written once, outside the loop, so later passes replace the clip with the same
    // audio.
    const auto file = window.wave ("clip.wav", (double) state.range (0));
    for (auto _ : state)
        panel.loadAudioFile (file);
}
BENCHMARK (BM_ReplaceAudio)->Arg (1)->Arg (10)->Unit (benchmark::kMillisecond);

// One effect-panel tick: the equaliser's twelve knobs; a plug-in node without a plug-in is the baseline.
void BM_EffectPanelTick (benchmark::State& state)
{
    BenchWindow window;
    // Lives on the stack outside the project and is declared before the panel, which may point to
    // it until the end. The window is built for the baseline too, so both runs share the same
    // surroundings.
    PluginNode bare;
    bare.internalType = "eq";
    auto* node = state.range (0) != 0 ? window.project().loadInternalEffectAsNode ("eq") : &bare;
    InternalEffectEditorPanel panel (node);
    panel.setSize (1000, 130);
    for (auto _ : state)
        panel.timerCallback();
    // Reported beside the time to show how many controls the tick had to serve.
    state.counters["knobs"] = (double) panel.getControls().size();
}
BENCHMARK (BM_EffectPanelTick)->Arg (0)->Arg (1)->Unit (benchmark::kMicrosecond);
} // namespace
