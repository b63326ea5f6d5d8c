#include "engine/RenderPlan.h"

#include <map>

#include "engine/Edit.h"
#include "engine/Engine.h"
#include "engine/InputDevice.h"
#include "engine/LiveMidiQueue.h"
#include "engine/plugins/AuxReturnPlugin.h"
#include "engine/plugins/AuxSendPlugin.h"
#include "engine/plugins/VolumeAndPanPlugin.h"

namespace zarpo::engine
{
namespace
{
// Room for a full live-MIDI queue of 3-byte messages plus what a chain adds.
constexpr int midiReserveBytes = LiveMidiQueue::capacity * 16 + 4096;

struct TrackInfo
{
    AudioTrack* track = nullptr;
    juce::ReferenceCountedArray<Plugin> plugins;
    int destination = -1;   // index into the snapshot, -1 = master
    juce::Array<int> sendBuses, returnBuses;
};
} // namespace

RenderPlan::~RenderPlan() = default;

std::unique_ptr<RenderPlan> RenderPlan::compile (Edit& edit, double sampleRate, int maxBlockSize, bool rendering)
{
    auto plan = std::make_unique<RenderPlan>();
    plan->sampleRate = sampleRate;
    plan->maxBlockSize = std::max (1, maxBlockSize);
    plan->rendering = rendering;

    // 1. Snapshots.
    const auto snapshot = edit.getAudioTracks();
    const int numTracks = snapshot.size();
    std::vector<TrackInfo> info ((size_t) numTracks);
    for (int i = 0; i < numTracks; ++i)
    {
        auto& ti = info[(size_t) i];
        ti.track = snapshot[i];
        ti.track->pluginList.copyTo (ti.plugins);
        ti.destination = snapshot.indexOf (ti.track->getOutput().getDestinationTrack());
        if (ti.destination == i)
            ti.destination = -1;

        for (auto* p : ti.plugins)
        {
            int bus = -1;
            bool isSend = false;
            if (auto* send = dynamic_cast<AuxSendPlugin*> (p))
                bus = send->busNumber.get(), isSend = true;
            else if (auto* ret = dynamic_cast<AuxReturnPlugin*> (p))
                bus = ret->busNumber.get();
            else
                continue;
            if (bus < 0 || bus >= AuxBusSet::numBuses)
            {
                ZARPO_ENGINE_LOG (edit.engine, EngineLogLevel::warn,
                                  "Playback graph: aux bus " + juce::String (bus) + " on track '" + ti.track->getName() + "' ignored");
                continue;
            }
            (isSend ? ti.sendBuses : ti.returnBuses).addIfNotAlreadyThere (bus);
        }
    }

    // 2. Dependency edges: feeder -> destination, sender -> every return on its bus.
    std::vector<std::vector<int>> edgesFrom ((size_t) numTracks);
    std::vector<int> inDegree ((size_t) numTracks, 0);
    auto addEdge = [&] (int from, int to)
    {
        edgesFrom[(size_t) from].push_back (to);
        ++inDegree[(size_t) to];
    };
    for (int i = 0; i < numTracks; ++i)
    {
        if (info[(size_t) i].destination >= 0)
            addEdge (i, info[(size_t) i].destination);
        for (int bus : info[(size_t) i].sendBuses)
            for (int r = 0; r < numTracks; ++r)
                if (r != i && info[(size_t) r].returnBuses.contains (bus))
                    addEdge (i, r);
    }

    // 3. Kahn's sort, stable in edit order. A cycle places its earliest track next and drops its
    //    inputs from tracks not yet placed: those play to the master.
    std::vector<int> order;
    std::vector<bool> placed ((size_t) numTracks, false);
    while ((int) order.size() < numTracks)
    {
        int next = -1;
        for (int i = 0; i < numTracks && next < 0; ++i)
            if (! placed[(size_t) i] && inDegree[(size_t) i] == 0)
                next = i;

        if (next < 0)
        {
            for (int i = 0; i < numTracks && next < 0; ++i)
                if (! placed[(size_t) i])
                    next = i;
            for (int j = 0; j < numTracks; ++j)
            {
                if (placed[(size_t) j] || j == next)
                    continue;
                auto& edges = edgesFrom[(size_t) j];
                const auto removed = std::count (edges.begin(), edges.end(), next);
                edges.erase (std::remove (edges.begin(), edges.end(), next), edges.end());
                inDegree[(size_t) next] -= (int) removed;
                if (info[(size_t) j].destination == next)
                    info[(size_t) j].destination = -1;
            }
            ZARPO_ENGINE_LOG (edit.engine, EngineLogLevel::warn,
                              "Playback graph: routing cycle through '" + info[(size_t) next].track->getName()
                                  + "' - output sent to master");
        }

        placed[(size_t) next] = true;
        order.push_back (next);
        for (int to : edgesFrom[(size_t) next])
            --inDegree[(size_t) to];
    }

    // 4. Memory.
    plan->pool.setSize (numTracks * 2 + AuxBusSet::numBuses * 2 + 2, plan->maxBlockSize);
    plan->pool.clear();
    plan->buses.buffer = &plan->pool;
    plan->buses.firstChannel = numTracks * 2;
    plan->masterChannel = numTracks * 2 + AuxBusSet::numBuses * 2;
    plan->midi.resize ((size_t) numTracks);
    for (auto& m : plan->midi)
        m.ensureSize ((size_t) midiReserveBytes);

    std::vector<int> stepOfTrack ((size_t) numTracks, -1);
    for (int s = 0; s < numTracks; ++s)
        stepOfTrack[(size_t) order[(size_t) s]] = s;

    const auto assignments = edit.getInputAssignments();
    for (int s = 0; s < numTracks; ++s)
    {
        auto& ti = info[(size_t) order[(size_t) s]];
        TrackStep step;
        step.track = ti.track;
        step.bufferChannel = s * 2;
        step.destination = ti.destination >= 0 ? stepOfTrack[(size_t) ti.destination] : -1;
        step.firstPlugin = (int) plan->plugins.size();
        for (auto* p : ti.plugins)
        {
            plan->plugins.push_back (p);
            plan->pluginRefs.add (p);
        }
        step.numPlugins = (int) plan->plugins.size() - step.firstPlugin;
        step.firstInput = (int) plan->inputs.size();
        for (auto& [device, trackID] : assignments)
            if (trackID == ti.track->itemID)
                plan->inputs.push_back (device);
        step.numInputs = (int) plan->inputs.size() - step.firstInput;
        plan->steps.push_back (step);
        plan->trackRefs.add (ti.track);
    }

    if (auto* master = edit.getMasterVolumePlugin())
    {
        plan->masterVolume = master;
        plan->pluginRefs.add (master);
    }

    // 5. Initialise what no running plan uses; then count this plan's use.
    const PluginInitialisationInfo init { sampleRate, plan->maxBlockSize, rendering };
    for (auto* p : plan->pluginRefs)
        if (p->planUseCount == 0)
            p->initialiseIfNeeded (init);
    for (auto* p : plan->pluginRefs)
        ++p->planUseCount;

    return plan;
}
} // namespace zarpo::engine
