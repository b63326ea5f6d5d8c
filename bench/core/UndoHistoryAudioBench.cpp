#include "core/UndoHistory.h"

#include "composition/NodeAudio.h"
#include "composition/Pattern.h"
#include "composition/Waveform.h"
#include "core/ZarpoProject.h"
#include "engine/Engine.h"
#include "support/HandDrivenProject.h"

#include <benchmark/benchmark.h>

#include <juce_audio_formats/juce_audio_formats.h>

#include <fstream>
#include <unistd.h>

namespace
{
constexpr int editsPerRun = 30, afreshEdits = 5;

/** The resident memory of this process, in bytes. */
double residentBytes()
{
    std::ifstream statm ("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return (double) resident * (double) ::sysconf (_SC_PAGESIZE);
}

/** Five minutes of 44.1 kHz stereo 16-bit audio (about 53 MB). */
juce::File writeFiveMinutes (const juce::File& folder)
{
    const auto file = folder.getChildFile ("five minutes.wav");
    constexpr int rate = 44100, frames = rate * 300;
    juce::AudioBuffer<float> block (2, rate);
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::FileOutputStream (file), rate, 2, 16, {}, 0));
    for (int written = 0; written < frames; written += rate)
    {
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < rate; ++i)
                block.setSample (c, i, 0.3f * (float) std::sin (0.01 * (written + i) * (c + 1)));
        writer->writeFromAudioSampleBuffer (block, 0, rate);
    }
    return file;
}

/** A small project of eight patterns, with or without a Waveform holding five minutes of audio. */
struct EditedProject
{
    explicit EditedProject (bool withAudio)
    {
        for (int n = 0; n < 8; ++n)
        {
            auto pattern = std::make_unique<zarpo::Pattern>();
            for (int i = 0; i < 16; ++i)
                pattern->addNote (zarpo::Note { i * 0.25, 0.25, 48 + (n + i) % 24 });
            edited = project.addNode (std::move (pattern));
        }
        if (withAudio)
        {
            folder.getFile().createDirectory();
            auto waveform = std::make_unique<zarpo::Waveform>();
            waveform->loadAudioFile (writeFiveMinutes (folder.getFile()));
            project.addNode (std::move (waveform));
        }
    }

    juce::TemporaryFile folder;
    zarpo::engine::Engine engine { "ZarpoBench", nullptr, std::make_unique<zarpo::testing::HeadlessBehaviour>() };
    zarpo::ZarpoProject project { engine, zarpo::testing::handDrivenClock() };
    zarpo::CompositionNode* edited = nullptr;
};

EditedProject& editedProject (bool withAudio)
{
    static EditedProject without (false), with (true);
    return withAudio ? with : without;
}

// Thirty small edits (a node moves), each pushed as the main window does after an edit. Time is
// per edit; "rssAddedPerEdit" is the resident memory the history added per edit and
// "sharedAudioBytes" what its store holds. Argument 0: the project without audio (the baseline),
// 1: the same project with a five-minute stereo Waveform.
void BM_UndoHistoryThirtyEdits (benchmark::State& state)
{
    auto& p = editedProject (state.range (0) != 0);
    double addedBytes = 0.0, sharedBytes = 0.0;
    float x = 0.0f;
    for (auto _ : state)
    {
        state.PauseTiming();
        auto history = std::make_unique<zarpo::UndoHistory>();
        history->pushSnapshot (p.project.getState());   // the snapshot of the opened project
        const auto before = residentBytes();
        state.ResumeTiming();

        for (int edit = 0; edit < editsPerRun; ++edit)
        {
            p.edited->posX = (x += 1.0f);
            history->pushSnapshot (p.project.getState());
        }

        state.PauseTiming();
        addedBytes += (residentBytes() - before) / editsPerRun;
        sharedBytes += (double) history->getSharedTextBytes();
        history.reset();
        state.ResumeTiming();
    }
    state.counters["edits"] = benchmark::Counter (editsPerRun, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["rssAddedPerEdit"] = addedBytes / (double) state.iterations();
    state.counters["sharedAudioBytes"] = sharedBytes / (double) state.iterations();
}
BENCHMARK (BM_UndoHistoryThirtyEdits)->Arg (0)->Arg (1)->Iterations (3)->Unit (benchmark::kMillisecond);

// For comparison: edits whose snapshots each carry the audio read and encoded afresh, in a plain
// list compared and copied as the history does. Five edits, not thirty: thirty such snapshots
// would hold about 2 GB.
void BM_SnapshotsEncodingTheAudioEachTime (benchmark::State& state)
{
    auto& p = editedProject (true);
    const auto audioFile = [&p]
    {
        for (auto& n : p.project.getNodes())
            if (auto* w = dynamic_cast<zarpo::Waveform*> (n.get()))
                return w->getAudioFile();
        return juce::File();
    }();
    const auto snapshotEncodingAfresh = [&p, &audioFile]
    {
        auto tree = p.project.getState().createCopy();
        juce::MemoryBlock bytes;
        audioFile.loadFileAsData (bytes);
        // An equal text would not replace the node's own, so the key first takes another type.
        auto node = tree.getChildWithName ("Nodes").getChildWithProperty ("nodeType", "Waveform");
        node.setProperty ("embeddedAudio", juce::var(), nullptr);
        node.setProperty ("embeddedAudio", zarpo::nodeaudio::toBase64 (bytes), nullptr);
        return tree;
    };

    double addedBytes = 0.0;
    float x = 0.0f;
    for (auto _ : state)
    {
        state.PauseTiming();
        auto snapshots = std::make_unique<std::vector<juce::ValueTree>>();
        snapshots->push_back (snapshotEncodingAfresh());
        const auto before = residentBytes();
        state.ResumeTiming();

        for (int edit = 0; edit < afreshEdits; ++edit)
        {
            p.edited->posX = (x += 1.0f);
            const auto tree = snapshotEncodingAfresh();
            if (! snapshots->back().isEquivalentTo (tree))
                snapshots->push_back (tree.createCopy());
        }

        state.PauseTiming();
        addedBytes += (residentBytes() - before) / afreshEdits;
        snapshots.reset();
        state.ResumeTiming();
    }
    state.counters["edits"] = benchmark::Counter (afreshEdits, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["rssAddedPerEdit"] = addedBytes / (double) state.iterations();
}
BENCHMARK (BM_SnapshotsEncodingTheAudioEachTime)->Iterations (3)->Unit (benchmark::kMillisecond);
} // namespace
