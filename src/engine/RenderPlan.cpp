/*
 * Compiles an edit's tracks into a flat, ordered list of steps and runs it block by block, on one
 * thread or several. compile() takes the snapshots, sorts the tracks so that feeders come first,
 * and lays out the buffers and MIDI storage. process() and processRun() both go through
 * runBlocks(), which gathers MIDI, runs processStep() for each step and block, sums the masters
 * and adds them to the outputs. The schedule decides when an item may run and which tracks sound.
 * Use counts raised in compile() are lowered in free(), so a plan has to end there.
 */
#include "engine/RenderPlan.h"

#include <algorithm>
#include <map>

#include "engine/AuxBusSet.h"
#include "engine/Edit.h"
#include "engine/Engine.h"
#include "engine/InputDevice.h"
#include "engine/LiveMidiQueue.h"
#include "engine/RenderFeed.h"
#include "engine/RenderWorkerPool.h"
#include "engine/plugins/AuxReturnPlugin.h"
#include "engine/plugins/AuxSendPlugin.h"
#include "engine/plugins/VolumeAndPanPlugin.h"

namespace zarpo::engine
{
namespace
{
// Room for a full live-MIDI queue of 3-byte messages plus what a chain adds.
constexpr int midiReserveBytes = LiveMidiQueue::capacity * 16 + 4096;

// Working data of compile() for one track, indexed by its place in the snapshot. That is not its
// step number: the sort may move it, and stepOfTrack translates later.
struct TrackInfo
{
    AudioTrack* track = nullptr;
    juce::ReferenceCountedArray<Plugin> plugins;
    int destination = -1;   // index into the snapshot, -1 = master
    juce::Array<int> sendBuses, returnBuses;
};
} // namespace

RenderPlan::~RenderPlan() = default;

// Builds everything the audio code needs in advance, so that runBlocks() can work with plain
// indices and pointers. The order of the parts matters: the aux routing and the schedule read the
// finished steps, and the pool size depends on what both of them return.
std::unique_ptr<RenderPlan> RenderPlan::compile (Edit& edit, double sampleRate, int maxBlockSize, bool rendering,
                                                 const juce::BigInteger* trackSet)
{
    auto plan = std::make_unique<RenderPlan>();
    plan->sampleRate = sampleRate;
    plan->maxBlockSize = std::max (1, maxBlockSize);
    plan->rendering = rendering;

    // 1. Snapshots.
    auto snapshot = edit.getAudioTracks();
    if (trackSet != nullptr)
    {
        juce::Array<AudioTrack*> chosen;
        // Bit i stands for track i of the edit's full list, so the set has to be made from the
        // same track order.
        for (int i = 0; i < snapshot.size(); ++i)
            if ((*trackSet)[i])
                chosen.add (snapshot[i]);
        snapshot = chosen;
    }
    const int numTracks = snapshot.size();
    std::vector<TrackInfo> info ((size_t) numTracks);
    for (int i = 0; i < numTracks; ++i)
    {
        auto& ti = info[(size_t) i];
        ti.track = snapshot[i];
        ti.track->pluginList.copyTo (ti.plugins);
        // A destination outside the snapshot gives -1, as does none at all, so a track rendered
        // without its destination plays to the master. A track that names itself is treated the
        // same way below.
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
            // Such a bus gets no dependency edge, but the plug-in itself stays in the chain.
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
    // The same pair may be added twice, for example when a track both outputs to another and sends
    // to a return on it. Each edge counts in inDegree, and placing the feeder takes off as many as
    // were added.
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
        // The scan starts at 0 each time, so of several ready tracks the earliest in the edit is
        // placed first.
        for (int i = 0; i < numTracks && next < 0; ++i)
            if (! placed[(size_t) i] && inDegree[(size_t) i] == 0)
                next = i;

        // No unplaced track is free of inputs. With 0 feeding 1 and 1 feeding 0, both degrees are
        // 1: track 0 is taken, the edge from 1 is removed and 1 gets destination -1. Placing 0
        // then frees 1, so 0 still plays into 1 and 1 plays to the master.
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
                // Counted before the erase, because parallel edges from j each added one to the
                // degree.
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

    // 4. Steps.
    std::vector<int> stepOfTrack ((size_t) numTracks, -1);
    // The inverse of order: with order 2, 0, 1, track 2 gets step 0, track 0 step 1 and track 1
    // step 2. Destinations are snapshot indices until they pass through it.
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
        // Plug-ins, inputs and clips of all steps lie in shared arrays; a step keeps its first
        // index and a count. The count is taken after its own entries are added and before the
        // next step adds any.
        step.firstPlugin = (int) plan->plugins.size();
        for (auto* p : ti.plugins)
        {
            plan->plugins.push_back (p);
            // The plain pointer is for the audio code; this reference keeps the plug-in alive
            // while the plan exists, even when it leaves its track. Clips and tracks are held in
            // the same way.
            plan->pluginRefs.add (p);
        }
        step.numPlugins = (int) plan->plugins.size() - step.firstPlugin;
        step.firstInput = (int) plan->inputs.size();
        for (auto& [device, trackID] : assignments)
            if (trackID == ti.track->itemID)
                plan->inputs.push_back (device);
        step.numInputs = (int) plan->inputs.size() - step.firstInput;
        step.firstClip = (int) plan->clips.size();
        for (auto* c : ti.track->getClips())
        {
            // The snapshot is taken once here and handed to the clip on every block, so the plan
            // keeps playing what it was compiled with.
            plan->clips.push_back ({ c, c->getPlaybackSnapshot() });
            plan->clipRefs.add (c);
        }
        step.numClips = (int) plan->clips.size() - step.firstClip;
        plan->steps.push_back (step);
        plan->trackRefs.add (ti.track);
    }

    if (auto* master = edit.getMasterVolumePlugin())
    {
        plan->masterVolume = master;
        // Only in pluginRefs, not in plugins: it is initialised and counted like the others, but
        // runs after the master sum and belongs to no step.
        plan->pluginRefs.add (master);
    }

    // Aux channels start right after the tracks' pairs. Three tracks and 2 aux channels give
    // tracks 0 to 5, aux 6 and 7, and master 8 and 9.
    const int auxChannels = plan->auxRouting.build (*plan, numTracks * 2, rendering ? maxRunBlocks : 1);
    plan->schedule.build (*plan, rendering ? maxRunBlocks : 1);

    // Memory: every block of a run has its own part of the pool and its own MIDI buffers.
    const int runBlocks = plan->schedule.getMaxBlocks();
    const int numChannels = numTracks * 2 + auxChannels + 2;
    // The pool gets its final size before any pointer into it is taken; a later resize could leave
    // runChannels dangling. Blocks lie one after another in each channel, so with 512 samples a
    // block, block 2 starts at sample 1024.
    plan->pool.setSize (numChannels, plan->maxBlockSize * runBlocks);
    plan->pool.clear();
    plan->masterChannel = numTracks * 2 + auxChannels;
    for (int b = 0; b < runBlocks; ++b)
        for (int ch = 0; ch < numChannels; ++ch)
            plan->runChannels.push_back (plan->pool.getWritePointer (ch, b * plan->maxBlockSize));
    plan->midi.resize ((size_t) (numTracks * runBlocks));
    for (auto& m : plan->midi)
        m.ensureSize ((size_t) midiReserveBytes);
    plan->threads = chooseThreads (edit, plan->schedule.getWidth());
    plan->workers = &edit.engine.getRenderWorkers();
    // One less than the thread count, because the calling thread works too.
    plan->workers->ensureWorkers (plan->threads - 1);
    plan->liveLoad.setShare (edit.engine.getEngineBehaviour().getLiveHelperShare());

    // 5. Initialise what no running plan uses; then count this plan's use.
    const PluginInitialisationInfo init { sampleRate, plan->maxBlockSize, rendering };
    for (auto* p : plan->pluginRefs)
        if (p->planUseCount == 0)
            p->initialiseIfNeeded (init);
    for (auto* p : plan->pluginRefs)
        ++p->planUseCount;
    for (auto* c : plan->clipRefs)
        if (c->planUseCount++ == 0)
            c->prepareToPlay (sampleRate, plan->maxBlockSize);

    return plan;
}

// The plan must no longer be in use by the audio code. A null plan is accepted.
void RenderPlan::free (RenderPlan* plan)
{
    if (plan == nullptr)
        return;
    // These copies keep the plug-ins and clips alive past the delete, which drops the plan's own
    // references. Objects that nothing else holds are destroyed when the copies go, after their
    // counts are lowered.
    juce::ReferenceCountedArray<Plugin> used (plan->pluginRefs);
    juce::ReferenceCountedArray<Clip> usedClips (plan->clipRefs);
    delete plan;
    for (auto* p : used)
        if (--p->planUseCount == 0)
            p->deinitialiseIfNeeded();
    for (auto* c : usedClips)
        --c->planUseCount;
}

// The edit's own setting wins, then the engine's default, and with neither positive all workers
// plus the caller are wanted. More threads than parallel steps would find no work: a wish for 8
// with a width of 3 gives 3. The result is at least 1, even for a plan without tracks.
int RenderPlan::chooseThreads (Edit& edit, int parallelSteps)
{
    int wanted = edit.renderThreads.get();
    if (wanted <= 0)
        wanted = edit.engine.getEngineBehaviour().getDefaultRenderThreads();
    if (wanted <= 0)
        wanted = RenderWorkerPool::getMaxWorkers() + 1;
    return std::clamp (std::min (wanted, RenderWorkerPool::getMaxWorkers() + 1), 1, std::max (1, parallelSteps));
}

namespace
{
struct BlockJob final : RenderWorkerPool::Job
{
    /** timed: each thread adds the time its steps took (not its waits) into workNanos. */
    BlockJob (RenderPlan& p, const RenderPlan::Block* b, bool t) noexcept
        : plan (p), blocks (b), callerFpMode (RenderWorkerPool::getFloatingPointMode()), timed (t)
    {
    }

    // Every thread computes with the caller's floating-point mode (denormals), so the output
    // does not depend on which thread ran a step.
    void work() noexcept override
    {
        const auto ownFpMode = RenderWorkerPool::getFloatingPointMode();
        RenderWorkerPool::setFloatingPointMode (callerFpMode);
        const int numSteps = (int) plan.steps.size();
        std::int64_t spent = 0;
        // An item number joins block and step as block * numSteps + step: with 5 steps, item 12 is
        // step 2 of block 2. A step may return the next item for this thread to run at once; a
        // negative result sends it back to claim().
        for (int item = plan.schedule.claim(); item >= 0;)
        {
            const auto start = timed ? LiveLoadGauge::now() : 0;
            do
                item = plan.processStep (item % numSteps, blocks[item / numSteps]);
            while (item >= 0);
            if (timed)
                spent += LiveLoadGauge::now() - start;
            item = plan.schedule.claim();
        }
        if (timed)
            workNanos.fetch_add (spent, std::memory_order_relaxed);
        RenderWorkerPool::setFloatingPointMode (ownFpMode);
    }

    void waitUntilDone() noexcept override
    {
        for (RenderWorkerPool::Backoff backoff; ! plan.schedule.isDone();)
            backoff.wait();
    }

    RenderPlan& plan;
    const RenderPlan::Block* blocks;
    const std::uint64_t callerFpMode;
    const bool timed;
    std::atomic<std::int64_t> workNanos { 0 };
};

/** The masters of a run's blocks, a block to a thread. */
struct MasterSumJob final : RenderWorkerPool::Job
{
    MasterSumJob (RenderPlan& p, const RenderPlan::Block* b, int n) noexcept
        : plan (p), blocks (b), numBlocks (n), callerFpMode (RenderWorkerPool::getFloatingPointMode())
    {
    }

    void work() noexcept override
    {
        const auto ownFpMode = RenderWorkerPool::getFloatingPointMode();
        RenderWorkerPool::setFloatingPointMode (callerFpMode);
        // fetch_add gives each block to a single thread. Counts past numBlocks only end the loops:
        // two threads and 3 blocks share out 0, 1 and 2, then stop on 3 and 4.
        for (int b; (b = next.fetch_add (1, std::memory_order_relaxed)) < numBlocks;)
        {
            plan.sumMaster (blocks[b]);
            finished.fetch_add (1, std::memory_order_release);
        }
        RenderWorkerPool::setFloatingPointMode (ownFpMode);
    }

    void waitUntilDone() noexcept override
    {
        // The acquire load pairs with the release in work(), so the caller sees the summed samples
        // once the count is reached. Testing next instead would only show that the blocks were
        // taken.
        for (RenderWorkerPool::Backoff backoff; finished.load (std::memory_order_acquire) < numBlocks;)
            backoff.wait();
    }

    RenderPlan& plan;
    const RenderPlan::Block* blocks;
    const int numBlocks;
    const std::uint64_t callerFpMode;
    std::atomic<int> next { 0 }, finished { 0 };
};
} // namespace

// Real-time: [audio] -----------------------------------------------------------------------------
std::int64_t RenderPlan::nanosOf (const int* sizes, int numBlocks) const noexcept
{
    int samples = 0;
    for (int b = 0; b < numBlocks; ++b)
        samples += sizes[b];
    // The playing time of the samples, against which the load is measured: 480 samples at 48000 Hz
    // are 10000000 ns.
    return (std::int64_t) ((double) samples * 1.0e9 / sampleRate);
}

// The offset applies to inputs and outputs alike, so a caller can split one device buffer into
// several calls.
void RenderPlan::process (const BlockTime& when, const float* const* inputs, int numInputs, float* const* outputs,
                          int numOutputs, int offset, int n) noexcept
{
    runBlocks (&when, &n, 1, inputs, numInputs, outputs, numOutputs, offset);
}

void RenderPlan::processRun (const BlockTime* whens, const int* sizes, int numBlocks, float* const* outputs,
                             int numOutputs) noexcept
{
    jassert (numBlocks >= 1 && numBlocks <= getMaxBlocksPerRun());
    // A feed may change plug-ins before each block, but a run gathers the MIDI of all its blocks
    // before the first step, so a feed needs runs of one block.
    jassert (numBlocks == 1 || whens[0].feed == nullptr);
    runBlocks (whens, sizes, std::clamp (numBlocks, 1, getMaxBlocksPerRun()), nullptr, 0, outputs, numOutputs, 0);
}

// The common path of both entry points. It adds to the outputs and does not overwrite them, so the
// caller decides what they hold beforehand. The MIDI gathering and the output stage stay on the
// calling thread; only steps and master sums are shared out.
void RenderPlan::runBlocks (const BlockTime* whens, const int* sizes, int numBlocks, const float* const* inputs,
                            int numInputs, float* const* outputs, int numOutputs, int offset) noexcept
{
    const int numSteps = (int) steps.size();
    const int numChannels = pool.getNumChannels();
    // Each send's channels are cleared by the send, each track's by its step (on the thread that
    // runs it, in that core's cache), and the master here.
    for (int b = 0; b < numBlocks; ++b)
    {
        float* const* channels = runChannels.data() + (size_t) (b * numChannels);
        for (int ch = masterChannel; ch < numChannels; ++ch)
            juce::FloatVectorOperations::clear (channels[ch], sizes[b]);
    }
    auxRouting.beginRun (numBlocks);
    for (size_t m = 0; m < (size_t) (numSteps * numBlocks); ++m)
        midi[m].clear();

    // The first block decides for the whole run. Live notes are thrown away here, since they would
    // otherwise wait in the queue and sound late when processing resumes. The outputs stay as they
    // were.
    if (! whens[0].playing && ! whens[0].runWhileStopped)
    {
        for (auto& step : steps)
            step.track->getLiveMidiQueue().discardAll();
        return;
    }

    Block blocks[maxRunBlocks];
    for (int b = 0; b < numBlocks; ++b)
    {
        const auto& when = whens[b];
        // All queues are drained here, block after block and before any helper starts, so the
        // steps only touch their own MIDI buffer and the feed is called from one thread.
        for (int s = 0; s < numSteps; ++s)
        {
            auto& m = midi[(size_t) (b * numSteps + s)];
            steps[(size_t) s].track->getLiveMidiQueue().drainInto (m, when.live, sizes[b]);
            if (when.feed != nullptr)
                when.feed->addBlockMidi (*steps[(size_t) s].track, m, sizes[b]);
        }
        blocks[b] = { &when, inputs, numInputs, offset, sizes[b], runChannels.data() + (size_t) (b * numChannels), b };
    }

    // Needed on the single-threaded path as well, because processStep() and sumMaster() ask the
    // schedule which items sound.
    schedule.beginRun (numBlocks);
    // A live plan that may use several threads times its blocks, and calls the workers only
    // while its load asks for them; an export always does.
    const bool gauged = ! rendering && threads > 1 && workers != nullptr;
    if (threads <= 1 || workers == nullptr || (gauged && ! liveLoad.wantsHelpers()))
    {
        // Track by track, each through the run's blocks: the plan order keeps every feeder
        // before its destination, and a track's state stays in the cache for its blocks.
        const auto start = gauged ? LiveLoadGauge::now() : 0;
        // With 3 steps and 2 blocks the items run as 0, 3, 1, 4, 2, 5. The blocks of a step stay
        // in time order, which its plug-ins need to carry their state forward. The item returned
        // by processStep() is not needed here.
        for (int s = 0; s < numSteps; ++s)
            for (int b = 0; b < numBlocks; ++b)
                processStep (s, blocks[b]);
        if (gauged)
            liveLoad.record (LiveLoadGauge::now() - start, nanosOf (sizes, numBlocks));
    }
    else
    {
        BlockJob job (*this, blocks, gauged);
        workers->run (job, threads - 1, rendering ? RenderWorkerPool::NextBlock::soon : RenderWorkerPool::NextBlock::later);
        // The work of all threads added up, not the elapsed time, so the figure compares with the
        // one recorded on the single-threaded path.
        if (gauged)
            liveLoad.record (job.workNanos.load (std::memory_order_relaxed), nanosOf (sizes, numBlocks));
    }

    // Each block's master is the sum of its tracks in plan order; the blocks of a run are
    // summed side by side, each on one thread.
    if (numBlocks > 1 && threads > 1 && workers != nullptr)
    {
        MasterSumJob job (*this, blocks, numBlocks);
        // The caller takes a block too: 8 threads and 4 blocks need 3 helpers.
        workers->run (job, std::min (threads, numBlocks) - 1);
    }
    else
    {
        for (int b = 0; b < numBlocks; ++b)
            sumMaster (blocks[b]);
    }

    int outputAt = offset;
    // In block order on one thread, because the master volume plug-in carries its state from block
    // to block. Sizes 512, 512 and 100 with offset 0 land at 0, 512 and 1024.
    for (int b = 0; b < numBlocks; ++b)
    {
        const auto& block = blocks[b];
        const int n = block.n;
        float* master[2] = { block.channels[masterChannel], block.channels[masterChannel + 1] };
        if (masterVolume != nullptr && masterVolume->isEnabled())
        {
            // The view refers to the master channels without copying, so the plug-in changes them
            // in place.
            juce::AudioBuffer<float> view (master, 2, n);
            PluginRenderContext context { &view, 0, n, nullptr, block.when->time, block.when->playing, rendering, nullptr, false };
            masterVolume->applyToBuffer (context);
        }
        if (numOutputs > 0 && outputs[0] != nullptr)
            juce::FloatVectorOperations::add (outputs[0] + outputAt, master[0], n);
        if (numOutputs > 1 && outputs[1] != nullptr)
            juce::FloatVectorOperations::add (outputs[1] + outputAt, master[1], n);
        outputAt += n;
    }
}

void RenderPlan::sumMaster (const Block& block) noexcept
{
    const int numSteps = (int) steps.size();
    float* master[2] = { block.channels[masterChannel], block.channels[masterChannel + 1] };
    // Floating-point sums depend on their order. The fixed feeder order gives the same result
    // whichever thread does the sum.
    for (int s : schedule.getMasterFeeders())
    {
        if (! schedule.sounds (block.index * numSteps + s))
            continue;
        const int ch = steps[(size_t) s].bufferChannel;
        juce::FloatVectorOperations::add (master[0], block.channels[ch], block.n);
        juce::FloatVectorOperations::add (master[1], block.channels[ch + 1], block.n);
    }
}

// Runs one track for one block: inputs, clips, chain, then the report to the schedule. It may run
// on any of the plan's threads, so it writes only to its own channels and MIDI buffer, apart from
// what its plug-ins send to the aux buses. Returns the item this thread should go on with, or a
// negative number.
int RenderPlan::processStep (int s, const Block& block) noexcept
{
    const int numSteps = (int) steps.size();
    const int item = block.index * numSteps + s;
    const auto& when = *block.when;
    const int n = block.n;
    auto& step = steps[(size_t) s];
    float* channels[2] = { block.channels[step.bufferChannel], block.channels[step.bufferChannel + 1] };
    juce::FloatVectorOperations::clear (channels[0], n);
    juce::FloatVectorOperations::clear (channels[1], n);
    juce::AudioBuffer<float> view (channels, 2, n);

    // a. The feeders, in plan order, then the monitored device inputs; a mono device feeds both sides.
    for (auto* f = schedule.feedersBegin (s); f != schedule.feedersEnd (s); ++f)
    {
        // A feeder that was muted in this block still has samples in its buffer, so it has to be
        // skipped here.
        if (! schedule.sounds (block.index * numSteps + *f))
            continue;
        const int ch = steps[(size_t) *f].bufferChannel;
        juce::FloatVectorOperations::add (channels[0], block.channels[ch], n);
        juce::FloatVectorOperations::add (channels[1], block.channels[ch + 1], n);
    }
    for (int i = 0; i < step.numInputs; ++i)
    {
        // Without device inputs, as in processRun(), the monitored devices are passed over.
        auto* device = block.inputs == nullptr ? nullptr : inputs[(size_t) (step.firstInput + i)];
        if (device == nullptr || ! device->isMonitoring())
            continue;
        const int left = device->getLeftChannel();
        // Both sides then read the left channel. Each index is checked against the channels really
        // passed in, so a missing one leaves that side without input.
        const int right = device->isMono() ? left : device->getRightChannel();
        if (left >= 0 && left < block.numInputs && block.inputs[left] != nullptr)
            juce::FloatVectorOperations::add (channels[0], block.inputs[left] + block.offset, n);
        if (right >= 0 && right < block.numInputs && block.inputs[right] != nullptr)
            juce::FloatVectorOperations::add (channels[1], block.inputs[right] + block.offset, n);
    }

    // b. Clips, while playing; a stopped transport ends their notes.
    auto& stepMidi = midi[(size_t) item];
    const ClipBlock clipBlock { &view, &stepMidi, n, sampleRate, when.time };
    for (int i = 0; i < step.numClips; ++i)
    {
        auto& c = clips[(size_t) (step.firstClip + i)];
        if (when.playing)
            c.clip->renderBlock (clipBlock, c.snapshot.get());
        else
            c.clip->stopPlayback (stepMidi);
    }

    // c. The chain; disabled plug-ins are bypassed.
    const bool muted = step.track->isMuted (false);
    AuxBusSet buses { &auxRouting, block.channels, block.index, n, -1 };
    PluginRenderContext context { &view, 0, n, &stepMidi, when.time, when.playing, rendering, &buses, muted };
    for (int i = 0; i < step.numPlugins; ++i)
    {
        auto* plugin = plugins[(size_t) (step.firstPlugin + i)];
        if (! plugin->isEnabled())
            continue;
        // The plug-in's index in the whole plan, not in this chain, so the aux routing can tell
        // which one is calling.
        buses.plugin = step.firstPlugin + i;
        // Reset before each call, so a plug-in has to state anew that its output is finite. The
        // answer becomes the next one's input flag; a bypassed plug-in leaves the audio and the
        // flag as they are.
        context.outputKnownFinite = false;
        plugin->applyToBuffer (context);
        context.inputKnownFinite = context.outputKnownFinite;
    }

    // d. Output: the destination or the master sums it once it is done.
    return schedule.finish (item, ! muted);
}
} // namespace zarpo::engine
