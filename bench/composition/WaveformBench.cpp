/*
 * Times two costs of a waveform node: advancing its lanes by one clock step, and turning a node
 * with long audio loaded into a state tree. The state benchmark has a baseline that only converts
 * the same file bytes to Base64, so the gap between them is what the tree costs beyond the text.
 * Both draw on one shared five-minute fixture.
 */
#include "composition/NodeAudio.h"
#include "composition/Waveform.h"

#include <benchmark/benchmark.h>

#include <juce_audio_formats/juce_audio_formats.h>

namespace
{
// 120 / 60000 is 0.002 beats per millisecond, so 8 ms comes to 0.016 beats.
constexpr double stepBeats = 120.0 / 60000.0 * 8.0;    // one 8 ms clock step at 120 BPM

void WaveformProcessStep (benchmark::State& state)
{
    zarpo::Waveform node;
    node.loopStart = 1.0;
    node.loopEnd = 3.0;
    // Lanes 1 to 3 each get a different setting below while lane 0 keeps its defaults, so one
    // timed step covers a mix of lane states.
    for (auto& lane : node.lanes)
        lane.enabled = true;
    node.lanes[1].direction = 1;
    node.lanes[2].speedRatio = 1.5f;
    node.lanes[3].pendingCommand = 2;
    for (auto _ : state)
    {
        node.process (stepBeats);
        benchmark::DoNotOptimize (node.lanes[0].position.load());
    }
}
BENCHMARK (WaveformProcessStep);

/** A node holding five minutes of 44.1 kHz stereo 16-bit audio (about 53 MB). */
struct FiveMinuteNode
{
    FiveMinuteNode()
    {
        folder.getFile().createDirectory();
        source = folder.getFile().getChildFile ("five minutes.wav");
        constexpr int rate = 44100, frames = rate * 300;
        juce::AudioBuffer<float> block (2, rate);
        juce::WavAudioFormat wav;
        // The writer takes over the output stream and deletes it, so the bare new has an owner.
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::FileOutputStream (source), rate, 2, 16, {}, 0));
        for (int written = 0; written < frames; written += rate)
        {
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < rate; ++i)
                    block.setSample (c, i, 0.3f * (float) std::sin (0.01 * (written + i) * (c + 1)));
            writer->writeFromAudioSampleBuffer (block, 0, rate);
        }
        // Destroying the writer completes the WAV header and closes the file, so this must come
        // before the two loads below.
        writer.reset();
        node.loadAudioFile (source);
        source.loadFileAsData (bytes);
    }

    juce::TemporaryFile folder;
    juce::File source;
    zarpo::Waveform node;
    juce::MemoryBlock bytes;
};

FiveMinuteNode& fiveMinuteNode()
{
    // Built on the first call, which both callers make ahead of their timed loops, and then kept,
    // so repeated runs don't write the file again.
    static FiveMinuteNode shared;
    return shared;
}

void WaveformGetStateFiveMinutes (benchmark::State& state)
{
    auto& f = fiveMinuteNode();
    for (auto _ : state)
    {
        auto tree = f.node.getState();
        benchmark::DoNotOptimize (tree);
    }
    // Counts the bytes of the WAV file, as the baseline does, so the two throughputs compare
    // directly.
    state.SetBytesProcessed ((std::int64_t) state.iterations() * (std::int64_t) f.bytes.getSize());
}
BENCHMARK (WaveformGetStateFiveMinutes)->Unit (benchmark::kMillisecond);

// The baseline: only the Base64 text of the same bytes, already in memory.
void PlainBase64FiveMinutes (benchmark::State& state)
{
    auto& f = fiveMinuteNode();
    for (auto _ : state)
    {
        auto text = zarpo::nodeaudio::toBase64 (f.bytes);
        benchmark::DoNotOptimize (text);
    }
    state.SetBytesProcessed ((std::int64_t) state.iterations() * (std::int64_t) f.bytes.getSize());
}
BENCHMARK (PlainBase64FiveMinutes)->Unit (benchmark::kMillisecond);
} // namespace
