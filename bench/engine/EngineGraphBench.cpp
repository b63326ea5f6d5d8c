// Our engine against a plain juce::AudioProcessorGraph doing the same work with the same DSP
// objects: per-block cost, rebuild time and offline render speed. Run with
// --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true for comparable figures.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include "engine/engine.h"
#include "engine/plugins/BuiltInPluginTypes.h"
#include "engine/plugins/FourOscPlugin.h"

namespace
{
using namespace zarpo::engine;
constexpr double rate = 48000.0;
constexpr int blockSize = 512;
// Every measured figure, printed side by side when the program ends (repetitions pooled).
struct SideBySide
{
    std::map<std::string, std::vector<double>> samples;   // "B1/ours/8" -> ns per iteration

    static double mean (const std::vector<double>& v)
    {
        double sum = 0;
        for (auto x : v)
            sum += x;
        return v.empty() ? 0.0 : sum / (double) v.size();
    }

    static double p99 (std::vector<double> v)
    {
        if (v.empty())
            return 0.0;
        std::sort (v.begin(), v.end());
        return v[std::min (v.size() - 1, (size_t) ((double) v.size() * 0.99))];
    }

    const std::vector<double>* find (const std::string& key) const
    {
        auto it = samples.find (key);
        return it == samples.end() ? nullptr : &it->second;
    }

    ~SideBySide()
    {
        if (samples.empty())
            return;
        const double budgetNs = 512.0 / 48000.0 * 1e9;
        std::printf ("\n%-28s %14s %14s %14s %14s %8s\n", "figure", "ours mean", "ours p99", "graph mean", "graph p99", "ratio");
        for (const char* n : { "8", "32", "128" })
        {
            auto* o = find (std::string ("B1/ours/") + n);
            auto* g = find (std::string ("B1/graph/") + n);
            if (o == nullptr || g == nullptr)
                continue;
            std::printf ("B1 block, N=%-16s %11.1f us %11.1f us %11.1f us %11.1f us %8.3f   (ours %.1f %% of the budget)\n", n,
                         mean (*o) / 1e3, p99 (*o) / 1e3, mean (*g) / 1e3, p99 (*g) / 1e3, mean (*o) / mean (*g),
                         100.0 * mean (*o) / budgetNs);
        }
        for (const char* n : { "16", "64", "full64" })
        {
            auto* o = find (std::string ("B2/ours/") + n);
            auto* g = find (std::string ("B2/graph/") + n);
            if (o == nullptr || g == nullptr)
                continue;
            std::printf ("B2 rebuild, %-16s %11.1f us %11.1f us %11.1f us %11.1f us %8.4f\n",
                         std::string (n).rfind ("full", 0) == 0 ? "full, N=64" : (std::string ("insert, N=") + n).c_str(),
                         mean (*o) / 1e3, p99 (*o) / 1e3, mean (*g) / 1e3, p99 (*g) / 1e3, mean (*o) / mean (*g));
        }
        if (auto* o = find ("B3/ours"); o != nullptr)
            if (auto* g = find ("B3/graph"); g != nullptr)
                std::printf ("B3 render 16 tracks %11.1f x real time %23.1f x real time\n", mean (*o), mean (*g));
        for (const char* n : { "1", "2", "4" })
            if (auto* o = find (std::string ("B4/ours/") + n))
                std::printf ("B4 inject, %s producer(s)     %11.1f ns (thread 0)\n", n, mean (*o));
    }
} table;

struct Timer
{
    explicit Timer (std::vector<double>& into) : samples (into) {}
    ~Timer() { samples.push_back ((double) std::chrono::duration_cast<std::chrono::nanoseconds> (std::chrono::steady_clock::now() - start).count()); }
    std::vector<double>& samples;
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
};

std::vector<double>& samplesFor (const std::string& key, benchmark::State& state)
{
    auto& v = table.samples[key];
    v.reserve (v.size() + (size_t) std::min<benchmark::IterationCount> (state.max_iterations, 1000000));
    return v;
}

const char* const chainTypes[] = { "4osc", "4bandEq", "compressor", "delay", "reverb", "volume", "level" };

class NoDevices : public EngineBehaviour
{
public:
    bool autoInitialiseDeviceManager() override { return false; }
    bool addSystemAudioIODeviceTypes() override { return false; }
};

/** Runs one engine plug-in as a graph node: initialise and applyToBuffer, nothing else. */
class PluginAsProcessor : public juce::AudioProcessor
{
public:
    explicit PluginAsProcessor (Plugin::Ptr p)
        : juce::AudioProcessor (BusesProperties().withInput ("in", juce::AudioChannelSet::stereo()).withOutput ("out", juce::AudioChannelSet::stereo())),
          plugin (std::move (p)) {}

    const juce::String getName() const override { return plugin->getName(); }
    void prepareToPlay (double sr, int bs) override { plugin->initialiseIfNeeded ({ sr, bs, false }); }
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override
    {
        PluginRenderContext rc { &buffer, 0, buffer.getNumSamples(), &midi, 0.0, true, false };
        plugin->applyToBuffer (rc);
    }
    double getTailLengthSeconds() const override { return 0; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}

private:
    Plugin::Ptr plugin;
};

struct Bed
{
    explicit Bed (int numTracks)
    {
        engine = std::make_unique<Engine> ("ZarpoBench", nullptr, std::make_unique<NoDevices>());
        registerBuiltInInstrumentsAndEffects (engine->getPluginManager());
        engine->getDeviceManager().getHostedAudioDeviceInterface().initialise ({ rate, blockSize, 2, 2, {}, {} });
        edit = Edit::createEmpty (*engine, {});
        edit->getTransport().endToEnd.setValue (true);
        for (int t = 0; t < numTracks; ++t)
        {
            auto* track = edit->insertNewAudioTrack();
            for (auto* p : track->pluginList.getPlugins())
                p->removeFromParent();
            for (auto* type : chainTypes)
                track->pluginList.insertPlugin (make (type), -1);
        }
        edit->getTransport().ensureContextAllocated();
        edit->dispatchPendingUpdates();
        for (auto* t : edit->getAudioTracks())
            t->injectLiveMidiMessage (juce::MidiMessage::noteOn (1, 48, (juce::uint8) 100));
    }

    Plugin::Ptr make (const juce::String& type)
    {
        auto p = edit->getPluginCache().createNewPlugin (type, {});
        if (auto* synth = dynamic_cast<FourOscPlugin*> (p.get()))
            synth->filterType.setValue (1);
        return p;
    }

    ~Bed()
    {
        edit.reset();
        engine->purgeOrphans (true);
    }

    std::unique_ptr<Engine> engine;
    std::unique_ptr<Edit> edit;
};

struct GraphBed
{
    GraphBed (Bed& bed, int numTracks)
    {
        graph.setPlayConfigDetails (0, 2, rate, blockSize);
        using IO = juce::AudioProcessorGraph::AudioGraphIOProcessor;
        midiIn = graph.addNode (std::make_unique<IO> (IO::midiInputNode))->nodeID;
        audioOut = graph.addNode (std::make_unique<IO> (IO::audioOutputNode))->nodeID;
        for (int t = 0; t < numTracks; ++t)
            addChain (bed);
        graph.prepareToPlay (rate, blockSize);
    }

    juce::AudioProcessorGraph::NodeID addNode (Bed& bed, const juce::String& type, juce::AudioProcessorGraph::UpdateKind kind)
    {
        return graph.addNode (std::make_unique<PluginAsProcessor> (bed.make (type)), {}, kind)->nodeID;
    }

    void connectAudio (juce::AudioProcessorGraph::NodeID a, juce::AudioProcessorGraph::NodeID b, juce::AudioProcessorGraph::UpdateKind kind)
    {
        for (int ch = 0; ch < 2; ++ch)
            graph.addConnection ({ { a, ch }, { b, ch } }, kind);
    }

    void addChain (Bed& bed)
    {
        const auto kind = juce::AudioProcessorGraph::UpdateKind::async;
        juce::AudioProcessorGraph::NodeID previous;
        for (auto* type : chainTypes)
        {
            const auto id = addNode (bed, type, kind);
            if (previous.uid == 0)
                graph.addConnection ({ { midiIn, juce::AudioProcessorGraph::midiChannelIndex }, { id, juce::AudioProcessorGraph::midiChannelIndex } }, kind);
            else
                connectAudio (previous, id, kind);
            previous = id;
        }
        connectAudio (previous, audioOut, kind);
        lastChainEnd = previous;
    }

    juce::AudioProcessorGraph graph;
    juce::AudioProcessorGraph::NodeID midiIn, audioOut, lastChainEnd;
};


// B1: one 512-sample block.
void B1_ours (benchmark::State& state)
{
    Bed bed ((int) state.range (0));
    auto& host = bed.engine->getDeviceManager().getHostedAudioDeviceInterface();
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    auto& samples = samplesFor ("B1/ours/" + std::to_string (state.range (0)), state);
    for (auto _ : state)
    {
        buffer.clear();
        const Timer timer (samples);
        host.processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    state.SetLabel ("ours");
}

void B1_graph (benchmark::State& state)
{
    Bed bed ((int) state.range (0));
    bed.edit->getTransport().freePlaybackContext();
    GraphBed g (bed, (int) state.range (0));
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 48, (juce::uint8) 100), 0);
    auto& samples = samplesFor ("B1/graph/" + std::to_string (state.range (0)), state);
    for (auto _ : state)
    {
        buffer.clear();
        {
            const Timer timer (samples);
            g.graph.processBlock (buffer, midi);
        }
        midi.clear();
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    state.SetLabel ("graph");
}

// B2: rebuild after inserting one plug-in.
void B2_ours (benchmark::State& state)
{
    Bed bed ((int) state.range (0));
    auto* track = bed.edit->getAudioTracks()[0];
    auto& samples = samplesFor ("B2/ours/" + std::to_string (state.range (0)), state);
    for (auto _ : state)
    {
        state.PauseTiming();
        auto p = bed.make ("lowpass");
        state.ResumeTiming();
        {
            const Timer timer (samples);
            track->pluginList.insertPlugin (p, 1);
            bed.edit->dispatchPendingUpdates();
        }
        state.PauseTiming();
        p->removeFromParent();
        bed.edit->dispatchPendingUpdates();
        state.ResumeTiming();
    }
    state.SetLabel ("ours");
}

void B2_graph (benchmark::State& state)
{
    Bed bed ((int) state.range (0));
    bed.edit->getTransport().freePlaybackContext();
    GraphBed g (bed, (int) state.range (0));
    const auto sync = juce::AudioProcessorGraph::UpdateKind::sync;
    auto& samples = samplesFor ("B2/graph/" + std::to_string (state.range (0)), state);
    for (auto _ : state)
    {
        juce::AudioProcessorGraph::NodeID id;
        {
            const Timer timer (samples);
            id = g.addNode (bed, "lowpass", sync);
            g.connectAudio (g.lastChainEnd, id, sync);
        }
        state.PauseTiming();
        g.graph.removeNode (id, sync);
        state.ResumeTiming();
    }
    state.SetLabel ("graph");
}

// B2, full: every track and plug-in of a loaded 64-track edit compiled anew.
void B2_ours_full (benchmark::State& state)
{
    Bed bed (64);
    auto& samples = samplesFor ("B2/ours/full64", state);
    for (auto _ : state)
    {
        const Timer timer (samples);
        bed.edit->getTransport().ensureContextAllocated (true);
    }
    state.SetLabel ("ours");
}

void B2_graph_full (benchmark::State& state)
{
    Bed bed (64);
    bed.edit->getTransport().freePlaybackContext();
    auto& samples = samplesFor ("B2/graph/full64", state);
    for (auto _ : state)
    {
        state.PauseTiming();
        auto g = std::make_unique<GraphBed> (bed, 0);
        state.ResumeTiming();
        {
            const Timer timer (samples);
            for (int t = 0; t < 64; ++t)
                g->addChain (bed);
            g->graph.prepareToPlay (rate, blockSize);
        }
        state.PauseTiming();
        g.reset();
        state.ResumeTiming();
    }
    state.SetLabel ("graph");
}

// B4: a live MIDI message injected into a track while the audio side drains it.
void B4_inject (benchmark::State& state)
{
    static std::unique_ptr<Bed> bed;
    static std::atomic<bool> draining { false };
    static std::thread drainer;
    if (state.thread_index() == 0)
    {
        bed = std::make_unique<Bed> (1);
        draining = true;
        drainer = std::thread ([]
        {
            juce::MidiBuffer buffer;
            buffer.ensureSize (32768);
            auto& queue = bed->edit->getAudioTracks()[0]->getLiveMidiQueue();
            while (draining.load())
            {
                queue.drainInto (buffer, 0);
                buffer.clear();
                std::this_thread::yield();
            }
        });
    }
    // wait until thread 0 has made the bed
    while (! draining.load())
        std::this_thread::yield();
    auto* track = bed->edit->getAudioTracks()[0];
    const auto noteOn = juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100);
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state)
        track->injectLiveMidiMessage (noteOn);
    const auto ns = (double) std::chrono::duration_cast<std::chrono::nanoseconds> (std::chrono::steady_clock::now() - start).count();
    if (state.thread_index() == 0)
    {
        // The last run is the measured one; earlier runs only estimate the iteration count.
        table.samples["B4/ours/" + std::to_string (state.threads())] = { ns / (double) std::max<benchmark::IterationCount> (1, state.iterations()) };
        draining = false;
        drainer.join();
        state.counters["dropped"] = track->getNumDroppedLiveMidiMessages();
        bed.reset();
    }
}

// B3: offline render of 16 tracks to a 24-bit WAV, as a multiple of real time.
constexpr double renderSeconds = 10.0;

void B3_ours (benchmark::State& state)
{
    Bed bed (16);
    bed.edit->getTransport().freePlaybackContext();
    const auto file = bed.engine->getTemporaryFileManager().getTempFile ("bench.wav");
    double seconds = 0;
    for (auto _ : state)
    {
        Renderer::Parameters p;
        p.edit = bed.edit.get();
        p.destFile = file;
        p.time = { 0.0, renderSeconds };
        p.tracksToDo.setRange (0, 16, true);
        const auto start = juce::Time::getMillisecondCounterHiRes();
        benchmark::DoNotOptimize (Renderer::renderToFile (p));
        seconds += (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0;
    }
    state.counters["xRealtime"] = renderSeconds * (double) state.iterations() / seconds;
    table.samples["B3/ours"].push_back (renderSeconds * (double) state.iterations() / seconds);
    state.SetLabel ("ours");
}

void B3_graph (benchmark::State& state)
{
    Bed bed (16);
    bed.edit->getTransport().freePlaybackContext();
    GraphBed g (bed, 16);
    g.graph.setNonRealtime (true);
    const auto file = bed.engine->getTemporaryFileManager().getTempFile ("bench-graph.wav");
    double seconds = 0;
    for (auto _ : state)
    {
        const auto start = juce::Time::getMillisecondCounterHiRes();
        file.deleteFile();
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::FileOutputStream (file), rate, 2, 24, {}, 0));
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        const auto total = (juce::int64) (renderSeconds * rate);
        for (juce::int64 done = 0; done < total; done += blockSize)
        {
            buffer.clear();
            g.graph.processBlock (buffer, midi);
            writer->writeFromAudioSampleBuffer (buffer, 0, (int) std::min<juce::int64> (blockSize, total - done));
        }
        writer.reset();
        seconds += (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0;
    }
    state.counters["xRealtime"] = renderSeconds * (double) state.iterations() / seconds;
    table.samples["B3/graph"].push_back (renderSeconds * (double) state.iterations() / seconds);
    state.SetLabel ("graph");
}
} // namespace

BENCHMARK (B1_ours)->Arg (8)->Arg (32)->Arg (128)->Unit (benchmark::kMicrosecond);
BENCHMARK (B1_graph)->Arg (8)->Arg (32)->Arg (128)->Unit (benchmark::kMicrosecond);
BENCHMARK (B2_ours)->Arg (16)->Arg (64)->Unit (benchmark::kMicrosecond);
BENCHMARK (B2_graph)->Arg (16)->Arg (64)->Unit (benchmark::kMicrosecond);
BENCHMARK (B2_ours_full)->Unit (benchmark::kMicrosecond);
BENCHMARK (B2_graph_full)->Unit (benchmark::kMicrosecond);
BENCHMARK (B4_inject)->ThreadRange (1, 4)->UseRealTime();
BENCHMARK (B3_ours)->Iterations (1)->Unit (benchmark::kMillisecond);
BENCHMARK (B3_graph)->Iterations (1)->Unit (benchmark::kMillisecond);
