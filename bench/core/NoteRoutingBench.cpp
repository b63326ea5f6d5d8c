#include "core/ZarpoProject.h"

#include "composition/Pattern.h"
#include "composition/PluginNode.h"
#include "composition/transformers/TransposeTransformer.h"
#include "composition/transformers/VelocityScaler.h"
#include "core/Logger.h"
#include "engine/Edit.h"
#include "engine/Engine.h"
#include "support/AllocationCounter.h"

#include <benchmark/benchmark.h>

namespace
{
struct Headless : zarpo::engine::EngineBehaviour
{
    bool autoInitialiseDeviceManager() override { return false; }
    bool addSystemAudioIODeviceTypes() override { return false; }
};

/** A pattern feeding transpose -> velocity scaler -> MIDI effect, which feeds n instruments, each
    on a track of its own. */
struct RoutingChain
{
    explicit RoutingChain (int targets)
    {
        zarpo::PolyrhythmClock::Environment env;
        env.startTimerThread = [] (int) {};
        env.stopTimerThread = [] {};
        project = std::make_unique<zarpo::ZarpoProject> (engine, std::move (env));

        source = static_cast<zarpo::Pattern*> (project->addNode (std::make_unique<zarpo::Pattern>()));
        auto* transpose = project->addNode (std::make_unique<zarpo::TransposeTransformer>());
        auto* scaler = project->addNode (std::make_unique<zarpo::VelocityScaler>());
        auto midiEffect = std::make_unique<zarpo::PluginNode>();
        midiEffect->isMidiEffect = true;
        auto* effect = project->addNode (std::move (midiEffect));
        project->connectNodes (source, transpose);
        project->connectNodes (transpose, scaler);
        project->connectNodes (scaler, effect);

        for (int i = 0; i < targets; ++i)
        {
            auto node = std::make_unique<zarpo::PluginNode>();
            node->track = project->getEdit()->insertNewAudioTrack();
            node->injectedNoteOnCount = 5;   // past the first-notes diagnostics
            instruments.push_back (static_cast<zarpo::PluginNode*> (project->addNode (std::move (node))));
            project->connectNodes (effect, instruments.back());
        }
    }

    /** Empties the tracks' live MIDI queues, as the audio thread does every block. */
    void drainTracks()
    {
        for (auto* node : instruments)
            node->track->getLiveMidiQueue().discardAll();
    }

    zarpo::engine::Engine engine { "ZarpoBench", nullptr, std::make_unique<Headless>() };
    std::unique_ptr<zarpo::ZarpoProject> project;
    zarpo::Pattern* source = nullptr;
    std::vector<zarpo::PluginNode*> instruments;
};

// One note-on and its note-off from the pattern through the chain to every instrument; each
// note-on writes and flushes one Debug line per node it leaves, which dominates the time. The
// log file reaches its 64 MiB Debug limit after some hundred thousand notes, so measure the
// written case in a process of its own with a short minimum time.
void routeNotes (benchmark::State& state)
{
    RoutingChain chain ((int) state.range (0));
    zarpo::NoteEvent on, off;
    off.noteOn = false;
    const juce::ScopedLock sl (chain.project->getClock().getLock());

    zarpo::testing::ScopedAllocationCount allocations;
    int count = 0;
    for (auto _ : state)
    {
        chain.project->routeNoteToConnectedNodes (chain.source, on);
        chain.project->routeNoteToConnectedNodes (chain.source, off);
        if (++count % 64 == 0)
            chain.drainTracks();
    }
    state.counters["allocs_per_note"] = benchmark::Counter (double (allocations.get().total()) / double (2 * state.iterations()));
    state.counters["ns_per_note"] = benchmark::Counter (2.0 * (double) state.iterations(),
                                                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_RoutedNote (benchmark::State& state)
{
    routeNotes (state);
}
BENCHMARK (BM_RoutedNote)->Arg (1)->Arg (2)->Arg (4)->Arg (8)->Arg (16);

// The same with the log file closed: the routing itself, the Debug lines still formatted.
void BM_RoutedNoteWithoutLogFile (benchmark::State& state)
{
    zarpo::Logger::getInstance().setFileLogging (false);
    routeNotes (state);
    zarpo::Logger::getInstance().setFileLogging (true);
}
BENCHMARK (BM_RoutedNoteWithoutLogFile)->Arg (1)->Arg (16);

// The same once the log file holds its 64 MiB: the Debug lines are dropped before formatting.
void BM_RoutedNoteDebugLimitReached (benchmark::State& state)
{
    auto& logger = zarpo::Logger::getInstance();
    for (int line = 0; logger.isEnabled (zarpo::LogLevel::Debug); ++line)
        logger.log (zarpo::LogLevel::Debug, __FILE__, line,
                    "Filling the log file to its Debug limit, one line of about a hundred and twenty bytes at a time");
    routeNotes (state);
}
BENCHMARK (BM_RoutedNoteDebugLimitReached)->Arg (1)->Arg (16);

// Baseline: the same instruments played directly, without routing, transformers or logging.
void BM_BaselineDirectToInstruments (benchmark::State& state)
{
    RoutingChain chain ((int) state.range (0));
    zarpo::NoteEvent on, off;
    off.noteOn = false;
    int count = 0;
    for (auto _ : state)
    {
        for (auto* node : chain.instruments)
            node->receiveNoteEvent (on);
        for (auto* node : chain.instruments)
            node->receiveNoteEvent (off);
        if (++count % 64 == 0)
            chain.drainTracks();
    }
    state.counters["ns_per_note"] = benchmark::Counter (2.0 * (double) state.iterations(),
                                                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK (BM_BaselineDirectToInstruments)->Arg (1)->Arg (2)->Arg (4)->Arg (8)->Arg (16);
} // namespace
