// Our engine against a plain juce::AudioProcessorGraph doing the same work with the same DSP
// objects: per-block cost, rebuild time and offline render speed (both renders are first checked
// to produce the same audio). Run with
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

#include "engine/RenderPlan.h"
#include "engine/engine.h"
#include "engine/plugins/BuiltInPluginTypes.h"
#include "engine/plugins/FourOscPlugin.h"

namespace
{
using namespace zarpo::engine;
constexpr double rate = 48000.0;
constexpr int blockSize = 512;
constexpr double renderSeconds = 60.0;   // B3 renders a minute of audio
constexpr int liveTracks = 128;          // B5: live blocks of a large plan
constexpr int liveBlockSize = 128;
constexpr int liveBlocks = 10000;
constexpr double sendRenderSeconds = 20.0;   // B6 renders 20 s of a send-heavy edit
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
        std::printf ("\n%-32s %14s %14s %14s %14s %8s\n", "figure", "ours mean", "ours p99", "graph mean", "graph p99", "ratio");
        for (const char* n : { "8", "32", "128", "8@64" })
        {
            auto* o = find (std::string ("B1/ours/") + n);
            auto* g = find (std::string ("B1/graph/") + n);
            if (o == nullptr || g == nullptr)
                continue;
            const bool small = std::string (n).find ("@64") != std::string::npos;
            const double budgetNs = (small ? 64.0 : 512.0) / 48000.0 * 1e9;
            std::printf ("B1 block, N=%-20s %11.1f us %11.1f us %11.1f us %11.1f us %8.3f   (ours %.1f %% of the budget)\n",
                         small ? "8, 64 samples" : (std::string (n) + ", 512 samples").c_str(),
                         mean (*o) / 1e3, p99 (*o) / 1e3, mean (*g) / 1e3, p99 (*g) / 1e3, mean (*o) / mean (*g),
                         100.0 * mean (*o) / budgetNs);
        }
        const std::pair<const char*, const char*> rebuilds[] = {
            { "16", "insert, N=16" }, { "64", "insert, N=64" },
            { "full-prepared", "full, prepared, N=64" }, { "full-fresh", "full, from nothing, N=64" },
        };
        for (const auto& [key, label] : rebuilds)
        {
            auto* o = find (std::string ("B2/ours/") + key);
            auto* g = find (std::string ("B2/graph/") + key);
            if (o == nullptr || g == nullptr)
                continue;
            std::printf ("B2 rebuild, %-20s %11.1f us %11.1f us %11.1f us %11.1f us %8.4f\n", label,
                         mean (*o) / 1e3, p99 (*o) / 1e3, mean (*g) / 1e3, p99 (*g) / 1e3, mean (*o) / mean (*g));
        }
        const std::pair<const char*, int> renders[] = { { "ours", 1 }, { "ours", 2 }, { "ours", 4 }, { "ours", 8 }, { "graph", 1 } };
        for (const auto& [side, threads] : renders)
        {
            const auto key = std::string ("B3/") + side + "/" + std::to_string (threads);
            auto* setup = find (key + "/setup");
            auto* render = find (key + "/render");
            if (setup == nullptr || render == nullptr)
                continue;
            std::printf ("B3 %-5s 16 tracks, %.0f s, %d thread%s: compile and initialise %.1f ms, render %.1f ms = %.1f x real time\n",
                         side, renderSeconds, threads, threads == 1 ? "" : "s", mean (*setup) / 1e6, mean (*render) / 1e6,
                         renderSeconds * 1e9 / mean (*render));
        }
        if (auto* check = find ("B3/checked"))
            std::printf ("B3 outputs checked before timing: %s (largest difference %.3g, peak %.3g)\n",
                         (*check)[0] > 0.5 ? "equal and non-silent" : "DIFFERENT OR SILENT", (*check)[1], (*check)[2]);
        for (const char* n : { "1", "8" })
            if (auto* o = find (std::string ("B5/ours/") + n))
            {
                std::vector<double> sorted (*o);
                std::sort (sorted.begin(), sorted.end());
                const double p999 = sorted.empty() ? 0.0 : sorted[std::min (sorted.size() - 1, (size_t) ((double) sorted.size() * 0.999))];
                const double blockNs = (double) liveBlockSize / rate * 1e9;
                std::printf ("B5 live, %d tracks, %d samples, %s thread%s: mean %.1f %%, 99.9th percentile %.1f %% of the block (%zu blocks)\n",
                             liveTracks, liveBlockSize, n, std::string (n) == "1" ? "" : "s", 100.0 * mean (*o) / blockNs,
                             100.0 * p999 / blockNs, o->size());
            }
        for (const char* n : { "1", "8" })
            if (auto* o = find (std::string ("B6/ours/") + n))
                std::printf ("B6 sends, 16 tracks into 2 reverb returns, %.0f s, %s thread%s: render %.1f ms = %.1f x real time\n",
                             sendRenderSeconds, n, std::string (n) == "1" ? "" : "s", mean (*o) / 1e6,
                             sendRenderSeconds * 1e9 / mean (*o));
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
    ~PluginAsProcessor() override { releaseResources(); }

    const Plugin::Ptr& getPlugin() const noexcept { return plugin; }
    void prepareToPlay (double sr, int bs) override { plugin->initialiseIfNeeded ({ sr, bs, isNonRealtime() }); }
    // A plug-in a live plan still plays stays initialised, as the engine itself keeps it.
    void releaseResources() override
    {
        if (plugin->planUseCount == 0)
            plugin->deinitialiseIfNeeded();
    }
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

/** N tracks of the benchmark chain, each holding one saw note from the start: a MIDI clip for
    offline renders, or a live note for the stopped transport that live blocks run with. */
struct Bed
{
    /** threads: how many a block uses; one unless a figure names more, so that B1 and B2 weigh
        the framework alone against the graph's one thread. */
    explicit Bed (int numTracks, int hostBlockSize = blockSize, bool liveNote = true, int threads = 1)
    {
        engine = std::make_unique<Engine> ("ZarpoBench", nullptr, std::make_unique<NoDevices>());
        registerBuiltInInstrumentsAndEffects (engine->getPluginManager());
        engine->getDeviceManager().getHostedAudioDeviceInterface().initialise ({ rate, hostBlockSize, 2, 2, {}, {} });
        edit = Edit::createEmpty (*engine, {});
        edit->setRenderThreads (threads);
        edit->getTransport().endToEnd.setValue (true);
        for (int t = 0; t < numTracks; ++t)
        {
            auto* track = edit->insertNewAudioTrack();
            for (auto* p : track->pluginList.getPlugins())
                p->removeFromParent();
            for (auto* type : chainTypes)
                track->pluginList.insertPlugin (make (type), -1);
        }
        juce::MidiMessageSequence held;
        held.addEvent (heldNote(), 0.0);
        for (auto* t : edit->getAudioTracks())
            t->insertMIDIClip ("held", { 0.0, 3600.0 })->mergeInMidiSequence (held);
        edit->getTransport().ensureContextAllocated();
        edit->dispatchPendingUpdates();
        if (liveNote)
            for (auto* t : edit->getAudioTracks())
                t->injectLiveMidiMessage (heldNote());
    }

    static juce::MidiMessage heldNote() { return juce::MidiMessage::noteOn (1, 48, (juce::uint8) 100); }

    /** Every plug-in of the edit, chain by chain. */
    std::vector<std::vector<Plugin::Ptr>> chains() const
    {
        std::vector<std::vector<Plugin::Ptr>> result;
        for (auto* t : edit->getAudioTracks())
        {
            result.emplace_back();
            for (auto* p : t->pluginList.getPlugins())
                result.back().push_back (p);
        }
        return result;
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

/** The same work as a plain processor graph: one node chain per track, all summed into the audio
    output, the MIDI input feeding each synth. */
struct GraphBed
{
    using Graph = juce::AudioProcessorGraph;

    explicit GraphBed (int graphBlockSize = blockSize) : size (graphBlockSize)
    {
        graph.setPlayConfigDetails (0, 2, rate, size);
        using IO = Graph::AudioGraphIOProcessor;
        midiIn = graph.addNode (std::make_unique<IO> (IO::midiInputNode), {}, Graph::UpdateKind::async)->nodeID;
        audioOut = graph.addNode (std::make_unique<IO> (IO::audioOutputNode), {}, Graph::UpdateKind::async)->nodeID;
    }

    /** New plug-ins of the benchmark chain, as the bed makes them. */
    GraphBed (Bed& bed, int numTracks, int graphBlockSize = blockSize) : GraphBed (graphBlockSize)
    {
        for (int t = 0; t < numTracks; ++t)
        {
            std::vector<Plugin::Ptr> chain;
            for (auto* type : chainTypes)
                chain.push_back (bed.make (type));
            addChain (chain, Graph::UpdateKind::async);
        }
        prepare();
    }

    void prepare() { graph.prepareToPlay (rate, size); }

    Graph::NodeID addNode (Plugin::Ptr plugin, Graph::UpdateKind kind)
    {
        return graph.addNode (std::make_unique<PluginAsProcessor> (std::move (plugin)), {}, kind)->nodeID;
    }

    void connectAudio (Graph::NodeID a, Graph::NodeID b, Graph::UpdateKind lastKind)
    {
        graph.addConnection ({ { a, 0 }, { b, 0 } }, Graph::UpdateKind::async);
        graph.addConnection ({ { a, 1 }, { b, 1 } }, lastKind);
    }

    void addChain (const std::vector<Plugin::Ptr>& chain, Graph::UpdateKind kind)
    {
        Graph::NodeID previous;
        for (auto& plugin : chain)
        {
            const auto id = addNode (plugin, Graph::UpdateKind::async);
            if (previous.uid == 0)
                graph.addConnection ({ { midiIn, Graph::midiChannelIndex }, { id, Graph::midiChannelIndex } }, Graph::UpdateKind::async);
            else
                connectAudio (previous, id, Graph::UpdateKind::async);
            previous = id;
        }
        connectAudio (previous, audioOut, kind);
        lastChainEnd = previous;
    }

    Graph graph;
    int size;
    Graph::NodeID midiIn, audioOut, lastChainEnd;
};

// B1: one block; N tracks at 512 samples, and 8 tracks at 64 samples where per-block overhead
// weighs most. The argument pair is (tracks, block size).
std::string b1Key (benchmark::State& state)
{
    const auto n = std::to_string (state.range (0));
    return state.range (1) == blockSize ? n : n + "@" + std::to_string (state.range (1));
}

void B1_ours (benchmark::State& state)
{
    const int size = (int) state.range (1);
    Bed bed ((int) state.range (0), size);
    auto& host = bed.engine->getDeviceManager().getHostedAudioDeviceInterface();
    juce::AudioBuffer<float> buffer (2, size);
    juce::MidiBuffer midi;
    auto& samples = samplesFor ("B1/ours/" + b1Key (state), state);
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
    const int size = (int) state.range (1);
    Bed bed ((int) state.range (0), size);
    bed.edit->getTransport().freePlaybackContext();
    GraphBed g (bed, (int) state.range (0), size);
    juce::AudioBuffer<float> buffer (2, size);
    juce::MidiBuffer midi;
    midi.addEvent (Bed::heldNote(), 0);
    auto& samples = samplesFor ("B1/graph/" + b1Key (state), state);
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

// B2: rebuild after inserting one plug-in, made beforehand on both sides. The graph rebuilds once
// per insert, as a host does: the node and its first connection deferred, the last one immediate.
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
    using Graph = juce::AudioProcessorGraph;
    auto& samples = samplesFor ("B2/graph/" + std::to_string (state.range (0)), state);
    for (auto _ : state)
    {
        state.PauseTiming();
        auto p = bed.make ("lowpass");
        state.ResumeTiming();
        Graph::NodeID id;
        {
            const Timer timer (samples);
            id = g.addNode (p, Graph::UpdateKind::async);
            g.connectAudio (g.lastChainEnd, id, Graph::UpdateKind::sync);
        }
        state.PauseTiming();
        g.graph.removeNode (id, Graph::UpdateKind::sync);
        state.ResumeTiming();
    }
    state.SetLabel ("graph");
}

// B2, full: the whole 64-track edit built anew, in two pairs that each compare like with like.
// "prepared": every plug-in is already initialised (ours recompiles the live edit; the graph is
// built around the same, prepared plug-ins). "fresh": nothing is initialised, so both build from
// nothing and initialise every plug-in.
void B2_ours_full (benchmark::State& state)
{
    const bool fresh = state.range (0) != 0;
    Bed bed (64);
    auto& transport = bed.edit->getTransport();
    auto& samples = samplesFor (fresh ? "B2/ours/full-fresh" : "B2/ours/full-prepared", state);
    for (auto _ : state)
    {
        if (fresh)
        {
            state.PauseTiming();
            transport.freePlaybackContext();   // the plug-ins are released with the plan
            state.ResumeTiming();
        }
        const Timer timer (samples);
        transport.ensureContextAllocated (true);
    }
    state.SetLabel ("ours");
}

void B2_graph_full (benchmark::State& state)
{
    const bool fresh = state.range (0) != 0;
    Bed bed (64);
    if (fresh)
        bed.edit->getTransport().freePlaybackContext();   // nobody keeps the plug-ins initialised
    const auto chains = bed.chains();
    auto& samples = samplesFor (fresh ? "B2/graph/full-fresh" : "B2/graph/full-prepared", state);
    for (auto _ : state)
    {
        std::unique_ptr<GraphBed> g;
        {
            const Timer timer (samples);
            g = std::make_unique<GraphBed>();
            for (auto& chain : chains)
                g->addChain (chain, juce::AudioProcessorGraph::UpdateKind::async);
            g->prepare();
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

// B3: offline render of 16 tracks to a 24-bit WAV, as a multiple of real time. Both sides render
// the same held note through the same chains; compile and initialisation are timed apart from the
// render itself.
double secondsSince (double startMs)
{
    return (juce::Time::getMillisecondCounterHiRes() - startMs) / 1000.0;
}

bool renderOurs (Bed& bed, const juce::File& file, double seconds)
{
    Renderer::Parameters p;
    p.edit = bed.edit.get();
    p.destFile = file;
    p.time = { 0.0, seconds };
    p.tracksToDo.setRange (0, bed.edit->getAudioTracks().size(), true);
    p.sampleRate = rate;
    p.blockSize = blockSize;
    return Renderer::renderToFile (p);
}

void renderGraph (GraphBed& g, const juce::File& file, double seconds)
{
    file.deleteFile();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::FileOutputStream (file), rate, 2, 24, {}, 0));
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    midi.addEvent (Bed::heldNote(), 0);
    const auto total = (juce::int64) std::llround (seconds * rate);
    for (juce::int64 done = 0; done < total; done += blockSize)
    {
        buffer.clear();
        g.graph.processBlock (buffer, midi);
        midi.clear();
        writer->writeFromAudioSampleBuffer (buffer, 0, (int) std::min<juce::int64> (blockSize, total - done));
    }
}

juce::AudioBuffer<float> readBack (const juce::File& file)
{
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (new juce::FileInputStream (file), true));
    if (reader == nullptr)
        return {};
    juce::AudioBuffer<float> audio ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&audio, 0, audio.getNumSamples(), 0, true, true);
    return audio;
}

/** Renders two seconds on both sides and compares them, once per run, before anything is timed. */
bool bothSidesRenderTheSame()
{
    static const bool same = []
    {
        constexpr double checkSeconds = 2.0;
        Bed ours (16, blockSize, false, 8), theirs (16, blockSize, false);
        ours.edit->getTransport().freePlaybackContext();
        theirs.edit->getTransport().freePlaybackContext();
        GraphBed g (theirs, 16);
        g.graph.setNonRealtime (true);
        const auto a = ours.engine->getTemporaryFileManager().getTempFile ("check-ours.wav");
        const auto b = theirs.engine->getTemporaryFileManager().getTempFile ("check-graph.wav");
        if (! renderOurs (ours, a, checkSeconds))
            return false;
        renderGraph (g, b, checkSeconds);
        const auto x = readBack (a), y = readBack (b);
        double largest = x.getNumSamples() == y.getNumSamples() && x.getNumSamples() > 0 ? 0.0 : 1.0e9;
        for (int ch = 0; ch < 2 && largest < 1.0e9; ++ch)
            for (int i = 0; i < x.getNumSamples(); ++i)
                largest = std::max (largest, (double) std::abs (x.getSample (ch, i) - y.getSample (ch, i)));
        const double peak = x.getNumSamples() > 0 ? x.getMagnitude (0, x.getNumSamples()) : 0.0;
        const bool ok = largest < 1.0e-4 && peak > 0.01;
        table.samples["B3/checked"] = { ok ? 1.0 : 0.0, largest, peak };
        return ok;
    }();
    return same;
}

void B3_ours (benchmark::State& state)
{
    if (! bothSidesRenderTheSame())
    {
        state.SkipWithError ("the two sides do not render the same audio");
        return;
    }
    const int threads = (int) state.range (0);
    Bed bed (16, blockSize, false, threads);
    bed.edit->getTransport().freePlaybackContext();
    const auto file = bed.engine->getTemporaryFileManager().getTempFile ("bench.wav");
    auto& setup = table.samples["B3/ours/" + std::to_string (threads) + "/setup"];
    auto& render = table.samples["B3/ours/" + std::to_string (threads) + "/render"];
    for (auto _ : state)
    {
        // The renderer compiles its own plan and initialises what it plays: time that alone first,
        // on plug-ins that are as uninitialised as the render finds them.
        auto start = juce::Time::getMillisecondCounterHiRes();
        RenderPlan::free (RenderPlan::compile (*bed.edit, rate, blockSize, true).release());
        const auto setupSeconds = secondsSince (start);
        start = juce::Time::getMillisecondCounterHiRes();
        benchmark::DoNotOptimize (renderOurs (bed, file, renderSeconds));
        const auto totalSeconds = secondsSince (start);
        setup.push_back (setupSeconds * 1e9);
        render.push_back (std::max (0.0, totalSeconds - setupSeconds) * 1e9);
        state.counters["xRealtime"] = renderSeconds / std::max (1.0e-9, totalSeconds - setupSeconds);
    }
    state.SetLabel ("ours");
}

void B3_graph (benchmark::State& state)
{
    if (! bothSidesRenderTheSame())
    {
        state.SkipWithError ("the two sides do not render the same audio");
        return;
    }
    Bed bed (16, blockSize, false);
    bed.edit->getTransport().freePlaybackContext();
    // Plug-ins of its own, made outside the timing as the edit's already exist; each graph
    // initialises them and releases them again when it goes.
    std::vector<std::vector<Plugin::Ptr>> chains (16);
    for (auto& chain : chains)
        for (auto* type : chainTypes)
            chain.push_back (bed.make (type));
    const auto file = bed.engine->getTemporaryFileManager().getTempFile ("bench-graph.wav");
    auto& setup = table.samples["B3/graph/1/setup"];
    auto& render = table.samples["B3/graph/1/render"];
    for (auto _ : state)
    {
        auto start = juce::Time::getMillisecondCounterHiRes();
        GraphBed g;
        for (auto& chain : chains)
            g.addChain (chain, juce::AudioProcessorGraph::UpdateKind::async);
        g.graph.setNonRealtime (true);
        g.prepare();
        const auto setupSeconds = secondsSince (start);
        start = juce::Time::getMillisecondCounterHiRes();
        renderGraph (g, file, renderSeconds);
        const auto renderOnly = secondsSince (start);
        setup.push_back (setupSeconds * 1e9);
        render.push_back (renderOnly * 1e9);
        state.counters["xRealtime"] = renderSeconds / std::max (1.0e-9, renderOnly);
    }
    state.SetLabel ("graph");
}

// B5: live blocks of a 128-track plan, small blocks, on one thread and on eight: the cost of each
// block as a share of its duration (mean and 99.9th percentile over 10,000 blocks).
void B5_live (benchmark::State& state)
{
    const int threads = (int) state.range (0);
    Bed bed (liveTracks, liveBlockSize, true, threads);
    auto& host = bed.engine->getDeviceManager().getHostedAudioDeviceInterface();
    juce::AudioBuffer<float> buffer (2, liveBlockSize);
    juce::MidiBuffer midi;
    auto& samples = table.samples["B5/ours/" + std::to_string (threads)];
    for (auto _ : state)
    {
        samples.clear();
        samples.reserve ((size_t) liveBlocks);
        for (int b = 0; b < 50; ++b)   // warm up: the plan is swapped in, the voices start
            host.processBlock (buffer, midi);
        for (int b = 0; b < liveBlocks; ++b)
        {
            buffer.clear();
            const Timer timer (samples);
            host.processBlock (buffer, midi);
        }
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    state.SetLabel ("ours, " + std::to_string (threads) + " threads");
}
// B6: an export of 16 tracks that each send to one of two reverb returns, on one thread and on
// eight. The sends tie every track to a return, never the tracks to each other.
void B6_sends (benchmark::State& state)
{
    const int threads = (int) state.range (0);
    Bed bed (0, blockSize, false, threads);
    auto& edit = *bed.edit;
    AudioTrack* returns[2] {};
    for (int r = 0; r < 2; ++r)
    {
        returns[r] = edit.insertNewAudioTrack();
        auto ret = bed.make (AuxReturnPlugin::xmlTypeName);
        dynamic_cast<AuxReturnPlugin&> (*ret).setBusNumber (r);
        returns[r]->pluginList.insertPlugin (ret, 0);
        returns[r]->pluginList.insertPlugin (bed.make ("reverb"), 1);
    }
    juce::MidiMessageSequence held;
    held.addEvent (Bed::heldNote(), 0.0);
    for (int t = 0; t < 16; ++t)
    {
        auto* track = edit.insertNewAudioTrack();
        int at = 0;
        for (auto* type : { "4osc", "compressor", "delay" })
            track->pluginList.insertPlugin (bed.make (type), at++);
        auto send = bed.make (AuxSendPlugin::xmlTypeName);
        auto& s = dynamic_cast<AuxSendPlugin&> (*send);
        s.setBusNumber (t % 2);
        s.setGainDb (-6.0f);
        track->pluginList.insertPlugin (send, at);
        track->insertMIDIClip ("held", { 0.0, 3600.0 })->mergeInMidiSequence (held);
    }
    edit.dispatchPendingUpdates();
    edit.getTransport().freePlaybackContext();
    const auto file = bed.engine->getTemporaryFileManager().getTempFile ("bench-sends.wav");
    auto& render = table.samples["B6/ours/" + std::to_string (threads)];
    if (! renderOurs (bed, file, 1.0))   // warm up: the first render of a process pays for its tables
    {
        state.SkipWithError ("the render failed");
        return;
    }
    for (auto _ : state)
    {
        const auto start = juce::Time::getMillisecondCounterHiRes();
        if (! renderOurs (bed, file, sendRenderSeconds))
        {
            state.SkipWithError ("the render failed");
            return;
        }
        render.push_back (secondsSince (start) * 1e9);
        state.counters["xRealtime"] = sendRenderSeconds * 1e9 / render.back();
    }
    state.SetLabel ("ours, " + std::to_string (threads) + " threads");
}
} // namespace

BENCHMARK (B1_ours)->Args ({ 8, 512 })->Args ({ 32, 512 })->Args ({ 128, 512 })->Args ({ 8, 64 })->Unit (benchmark::kMicrosecond);
BENCHMARK (B1_graph)->Args ({ 8, 512 })->Args ({ 32, 512 })->Args ({ 128, 512 })->Args ({ 8, 64 })->Unit (benchmark::kMicrosecond);
BENCHMARK (B2_ours)->Arg (16)->Arg (64)->Unit (benchmark::kMicrosecond);
BENCHMARK (B2_graph)->Arg (16)->Arg (64)->Unit (benchmark::kMicrosecond);
BENCHMARK (B2_ours_full)->ArgName ("fresh")->Arg (0)->Arg (1)->Unit (benchmark::kMicrosecond);
BENCHMARK (B2_graph_full)->ArgName ("fresh")->Arg (0)->Arg (1)->Unit (benchmark::kMicrosecond);
BENCHMARK (B4_inject)->ThreadRange (1, 4)->UseRealTime();
BENCHMARK (B3_ours)->ArgName ("threads")->Arg (1)->Arg (2)->Arg (4)->Arg (8)->Iterations (1)->Unit (benchmark::kMillisecond);
BENCHMARK (B3_graph)->Iterations (1)->Unit (benchmark::kMillisecond);
BENCHMARK (B6_sends)->ArgName ("threads")->Arg (1)->Arg (8)->Iterations (1)->Unit (benchmark::kMillisecond);
BENCHMARK (B5_live)->ArgName ("threads")->Arg (1)->Arg (8)->Iterations (1)->Unit (benchmark::kMillisecond);
