// Our engine against a plain juce::AudioProcessorGraph doing the same work with the same DSP
// objects: per-block cost, rebuild time and offline render speed. Run with
// --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true for comparable figures.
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
    for (auto _ : state)
    {
        buffer.clear();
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
    for (auto _ : state)
    {
        buffer.clear();
        g.graph.processBlock (buffer, midi);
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
    for (auto _ : state)
    {
        state.PauseTiming();
        auto p = bed.make ("lowpass");
        state.ResumeTiming();
        track->pluginList.insertPlugin (p, 1);
        bed.edit->dispatchPendingUpdates();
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
    for (auto _ : state)
    {
        const auto id = g.addNode (bed, "lowpass", sync);
        g.connectAudio (g.lastChainEnd, id, sync);
        state.PauseTiming();
        g.graph.removeNode (id, sync);
        state.ResumeTiming();
    }
    state.SetLabel ("graph");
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
    state.SetLabel ("graph");
}
} // namespace

BENCHMARK (B1_ours)->Arg (8)->Arg (32)->Arg (128)->Unit (benchmark::kMicrosecond);
BENCHMARK (B1_graph)->Arg (8)->Arg (32)->Arg (128)->Unit (benchmark::kMicrosecond);
BENCHMARK (B2_ours)->Arg (16)->Arg (64)->Unit (benchmark::kMicrosecond);
BENCHMARK (B2_graph)->Arg (16)->Arg (64)->Unit (benchmark::kMicrosecond);
BENCHMARK (B3_ours)->Iterations (1)->Unit (benchmark::kMillisecond);
BENCHMARK (B3_graph)->Iterations (1)->Unit (benchmark::kMillisecond);
