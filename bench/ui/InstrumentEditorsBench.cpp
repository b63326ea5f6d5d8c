/*
 * Times the instrument editor panels by calling their own methods directly: the wavetable repaint,
 * the timer tick, the write into the plug-in, the preset load and the bounce. Apart from the
 * display paint, each benchmark builds a BenchInstrument first and hands its node to a panel
 * declared after it, so the panel is destroyed before the project and engine under it. Setup stays
 * ahead of the loop, and where a range argument is given it picks the baseline or the size of the
 * work.
 */
#include "audio/ZarpoPluginTypes.h"
#include "composition/PluginNode.h"
#include "core/ZarpoProject.h"
#include "engine/Engine.h"
#include "engine/plugins/BuiltInPluginTypes.h"
#include "support/HandDrivenProject.h"
#include "ui/editors/KavrikEditorPanel.h"
#include "ui/editors/MeliskEditorPanel.h"
#include "ui/editors/PluginEditorPanel.h"
#include "ui/editors/PravinoEditorPanel.h"
#include "ui/editors/TulloxEditorPanel.h"
#include "ui/editors/ZelzelEditorPanel.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace
{
using namespace zarpo;

/** A project on an engine without devices holding one instrument node of the word. */
struct BenchInstrument
{
    // A non-empty word is loaded as an internal plug-in; an empty one adds a bare PluginNode, as
    // BM_TickHostedPlugin needs. The body uses the node and its "gain" parameter unchecked, so a
    // word must yield both.
    explicit BenchInstrument (const char* word)
    {
        // Both registrations come before the project loads anything, since the plug-in is looked
        // up by its word.
        engine::registerBuiltInInstrumentsAndEffects (audioEngine.getPluginManager());
        registerZarpoPluginTypes (audioEngine.getPluginManager());
        project = std::make_unique<ZarpoProject> (audioEngine, testing::handDrivenClock());
        node = juce::String (word).isEmpty() ? dynamic_cast<PluginNode*> (project->addNode (std::make_unique<PluginNode>()))
                                             : project->loadInternalPluginAsNode (word);
        node->findParam ("gain")->modulation = 1.5f;   // so every tick mirrors
    }

    // Member order matters: the project refers to the engine, so it is declared later and
    // destroyed first. The node pointer does not own; the node was handed to the project.
    engine::Engine audioEngine { "ZarpoBench", nullptr, std::make_unique<testing::HeadlessBehaviour>() };
    std::unique_ptr<ZarpoProject> project;
    PluginNode* node = nullptr;
};

// One display repaint at 300 x 40 px in a software image; the empty display is the baseline.
void BM_WavetableDisplayPaint (benchmark::State& state)
{
    const WavetableBank bank;
    ZelzelEditorPanel::WavetableDisplay display;
    display.setSize (300, 40);
    display.bank = state.range (0) != 0 ? &bank : nullptr;
    display.stackIndex = 2;
    display.morph = 0.6f;
    // The explicit software type keeps drawing on the CPU, independent of the platform's native
    // image type. The Graphics made in each pass is part of the time with and without a bank.
    juce::Image image (juce::Image::ARGB, 300, 40, true, juce::SoftwareImageType());
    for (auto _ : state)
    {
        juce::Graphics g (image);
        display.paint (g);
    }
}
BENCHMARK (BM_WavetableDisplayPaint)->Arg (0)->Arg (1);

// One 15 Hz tick of each panel, gain modulated.
template <typename Panel>
void panelTick (benchmark::State& state, const char* word)
{
    BenchInstrument instrument (word);
    Panel panel (instrument.node);
    panel.setSize (1200, panel.getPreferredHeight());
    for (auto _ : state)
        panel.timerCallback();
}
void BM_TickPravino (benchmark::State& state) { panelTick<PravinoEditorPanel> (state, "pravino"); }
void BM_TickKavrik (benchmark::State& state) { panelTick<KavrikEditorPanel> (state, "kavrik"); }
void BM_TickTullox (benchmark::State& state) { panelTick<TulloxEditorPanel> (state, "tullox"); }
void BM_TickZelzel (benchmark::State& state) { panelTick<ZelzelEditorPanel> (state, "zelzel"); }
void BM_TickMelisk (benchmark::State& state) { panelTick<MeliskEditorPanel> (state, "melisk"); }
void BM_TickHostedPlugin (benchmark::State& state) { panelTick<PluginEditorPanel> (state, ""); }
BENCHMARK (BM_TickPravino);
BENCHMARK (BM_TickKavrik);
BENCHMARK (BM_TickTullox);
BENCHMARK (BM_TickZelzel);
BENCHMARK (BM_TickMelisk);
BENCHMARK (BM_TickHostedPlugin);

// Every control of the four-oscillator panel written into its plug-in.
void BM_PravinoApplyChanges (benchmark::State& state)
{
    BenchInstrument instrument ("pravino");
    PravinoEditorPanel panel (instrument.node);
    for (auto _ : state)
        panel.applyChanges();
}
BENCHMARK (BM_PravinoApplyChanges);

// A wavetable preset row loaded and shown; the baseline refreshes the controls only.
void BM_ZelzelPresetLoad (benchmark::State& state)
{
    BenchInstrument instrument ("zelzel");
    ZelzelEditorPanel panel (instrument.node);
    panel.setSize (1200, 440);
    // Successive passes load different rows: 0 to 11, then the thirteenth pass wraps round to row
    // 0.
    int row = 0;
    for (auto _ : state)
    {
        if (state.range (0) != 0)
            panel.loadPreset (row++ % 12);
        else
            panel.updateFromPlugin();
    }
}
BENCHMARK (BM_ZelzelPresetLoad)->Arg (0)->Arg (1);

// A bounce of 16 syllables rendered and written; the baseline renders one syllable.
void BM_MeliskBounce (benchmark::State& state)
{
    BenchInstrument instrument ("melisk");
    MeliskEditorPanel panel (instrument.node);
    panel.project = instrument.project.get();
    juce::TemporaryFile folder;
    folder.getFile().createDirectory();
    panel.bounceFolder = folder.getFile();
    // An argument of 16 gives sixteen "la" separated by spaces; trim drops the space left after
    // the last. The text is set before the loop, so only writeBounce is timed.
    juce::String lyric;
    for (int i = 0; i < (int) state.range (0); ++i)
        lyric << "la ";
    panel.singer->setLyricText (0, lyric.trim());
    for (auto _ : state)
        benchmark::DoNotOptimize (panel.writeBounce());
    folder.getFile().deleteRecursively();
}
BENCHMARK (BM_MeliskBounce)->Arg (1)->Arg (16)->Unit (benchmark::kMillisecond);
} // namespace
