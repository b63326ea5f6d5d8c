/*
 * Times the plug-in processor's audio callback on an empty and a playing project, saving and
 * loading its state with 200 nodes, and draining forwarded MIDI. Each benchmark builds its own
 * prepared processor, so no project carries over from one to the next. Setup runs before the timed
 * loop, and the MIDI benchmark also stops the clock while it refills the buffer.
 */
#include "plugin/PluginProcessor.h"

#include "composition/MidiInputNode.h"
#include "composition/Pattern.h"
#include "core/ZarpoProject.h"
#include "support/TempHome.h"

#include <benchmark/benchmark.h>

namespace zarpo
{
namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

// The engine is created before any state is restored, and prepareToPlay comes last, so it runs
// with the restored project in place. A file that does not exist or does not parse as XML is
// passed over without an error, and the processor keeps the project it started with.
struct PreparedProcessor
{
    explicit PreparedProcessor (const juce::File& project = {})
    {
        processor.setEffectVariant (true);
        processor.ensureEngineCreatedOnMessageThread();
        if (project.existsAsFile())
            if (const auto xml = juce::parseXML (project))
            {
                juce::MemoryBlock bytes;
                juce::MemoryOutputStream stream (bytes, false);
                juce::ValueTree::fromXml (*xml).writeToStream (stream);
                // Flushing trims the block to the bytes written; before that its size can include
                // spare capacity, which getSize() would pass on as state.
                stream.flush();
                processor.setStateInformation (bytes.getData(), (int) bytes.getSize());
            }
        processor.prepareToPlay (sampleRate, blockSize);
    }

    // Declared before the processor, so it is set up first and removed only after the processor is
    // gone.
    testing::TempHome home;
    ZarpoAudioProcessor processor;
};

void renderBlocks (benchmark::State& state, ZarpoAudioProcessor& processor)
{
    juce::AudioBuffer<float> audio (2, blockSize);
    juce::MidiBuffer midi;
    for (auto _ : state)
    {
        // The block is processed in place, so without clearing, one pass's output would become the
        // next pass's input.
        audio.clear();
        midi.clear();
        processor.processBlock (audio, midi);
        benchmark::DoNotOptimize (audio.getReadPointer (0));
    }
    // Items are sample frames, so items per second divided by 48000 gives the speed relative to
    // real time: 48 million per second is 1000 times.
    state.SetItemsProcessed (state.iterations() * blockSize);
}

void BM_ProcessBlockEmptyProject (benchmark::State& state)
{
    PreparedProcessor p;
    renderBlocks (state, p.processor);
}
BENCHMARK (BM_ProcessBlockEmptyProject)->Unit (benchmark::kMicrosecond);

void BM_ProcessBlockDemoProject (benchmark::State& state)
{
    PreparedProcessor p (juce::File (ZARPO_DEMO_DIR).getChildFile ("MarkovPiano.zpi"));
    p.processor.getProject()->play();
    renderBlocks (state, p.processor);
    p.processor.getProject()->stop();
}
BENCHMARK (BM_ProcessBlockDemoProject)->Unit (benchmark::kMicrosecond);

/** A processor whose project holds 200 Pattern nodes. */
struct LargeProject : PreparedProcessor
{
    LargeProject()
    {
        auto& project = *processor.getProject();
        for (int i = 0; i < 200; ++i)
        {
            auto node = std::make_unique<Pattern>();
            node->name = "Pattern " + juce::String (i);
            // Twenty columns to a row: node 45 lands in column 5, row 2, at (600, 180).
            node->posX = (float) (i % 20) * 120.0f;
            node->posY = (float) (i / 20) * 90.0f;
            project.addNode (std::move (node));
        }
    }
};

void BM_GetStateInformation200Nodes (benchmark::State& state)
{
    LargeProject p;
    for (auto _ : state)
    {
        // A fresh block in each pass keeps the cost of growing it from empty in the measurement.
        juce::MemoryBlock bytes;
        p.processor.getStateInformation (bytes);
        benchmark::DoNotOptimize (bytes.getData());
    }
}
BENCHMARK (BM_GetStateInformation200Nodes)->Unit (benchmark::kMillisecond);

void BM_SetStateInformation200Nodes (benchmark::State& state)
{
    // The bytes are saved from this same processor, so the load is made over a populated project,
    // not an empty one.
    LargeProject p;
    juce::MemoryBlock bytes;
    p.processor.getStateInformation (bytes);
    for (auto _ : state)
        p.processor.setStateInformation (bytes.getData(), (int) bytes.getSize());
}
BENCHMARK (BM_SetStateInformation200Nodes)->Unit (benchmark::kMillisecond);

void BM_DrainMidiForwardBuffer256Events (benchmark::State& state)
{
    PreparedProcessor p;
    auto& project = *p.processor.getProject();
    for (int i = 0; i < 4; ++i)
    {
        auto input = std::make_unique<MidiInputNode>();
        input->midiChannel = i;
        project.addNode (std::move (input));
    }
    juce::AudioBuffer<float> audio (2, blockSize);
    juce::MidiBuffer events;
    // Event i sits at sample i, so all 256 fall inside the 512-sample block.
    for (int i = 0; i < 256; ++i)
        events.addEvent (i % 2 == 0 ? juce::MidiMessage::noteOn (1 + i % 4, 36 + i % 48, (juce::uint8) 100)
                                    : juce::MidiMessage::noteOff (1 + i % 4, 36 + (i - 1) % 48),
                         i);
    for (auto _ : state)
    {
        // The block that feeds the buffer runs with the clock stopped, leaving only the drain in
        // the result. It gets a copy because processBlock may alter the MIDI buffer it is given.
        state.PauseTiming();
        auto midi = events;
        p.processor.processBlock (audio, midi);
        state.ResumeTiming();
        p.processor.drainMidiForwardBuffer();
    }
    state.SetItemsProcessed (state.iterations() * 256);
}
BENCHMARK (BM_DrainMidiForwardBuffer256Events)->Unit (benchmark::kMicrosecond);
} // namespace
} // namespace zarpo
