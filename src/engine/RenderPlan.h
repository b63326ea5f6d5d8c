#pragma once

#include <vector>

#include <juce_audio_basics/juce_audio_basics.h>

#include "engine/AudioTrack.h"
#include "engine/AuxRouting.h"
#include "engine/LiveLoadGauge.h"
#include "engine/Plugin.h"
#include "engine/RenderSchedule.h"

namespace zarpo::engine
{
class Edit;
class WaveInputDevice;
class VolumeAndPanPlugin;
struct RenderFeed;
class RenderWorkerPool;

/** What one edit plays, compiled on the message thread and immutable on the audio thread: tracks
    in dependency order, their chains and routes, and every buffer a block needs. */
struct RenderPlan
{
    struct TrackStep
    {
        AudioTrack* track = nullptr;
        int firstPlugin = 0, numPlugins = 0;   // into plugins
        int destination = -1;                  // index into steps, -1 = master
        int firstInput = 0, numInputs = 0;     // into inputs
        int bufferChannel = 0;                 // first of two channels in the pool
        int firstClip = 0, numClips = 0;       // into clips
    };

    struct ClipStep
    {
        Clip* clip = nullptr;
        std::shared_ptr<const void> snapshot;  // the clip's data as it was at compile time
    };

    /** Compiles the edit's current structure. Logs routing problems. With a track set (bits over
        the edit's tracks), only those tracks are compiled, and a track whose destination is
        outside the set plays to the master. [msg, export] */
    static std::unique_ptr<RenderPlan> compile (Edit&, double sampleRate, int maxBlockSize, bool rendering,
                                                const juce::BigInteger* trackSet = nullptr);

    /** Deletes the plan and deinitialises the plug-ins that no other plan uses. [msg, export] */
    static void free (RenderPlan*);

    /** Where one block sits in time. */
    struct BlockTime
    {
        double time = 0.0;       // seconds at the block start
        bool playing = false;
        bool runWhileStopped = true;
        RenderFeed* feed = nullptr;   // an offline render's notes, added after the live queues
        LiveMidiQueue::Window live;   // where the live queues' messages play; untimed: at sample 0
    };

    /** Processes n <= maxBlockSize samples and adds the master into the outputs at offset. The
        tracks run on up to `threads` threads of the engine's worker pool, the calling thread
        among them, while the live load asks for them; the output is the same for any number. [audio] */
    void process (const BlockTime&, const float* const* inputs, int numInputs, float* const* outputs, int numOutputs,
                  int offset, int n) noexcept;

    /** The most blocks processRun() takes at once: more than one only for a rendering plan whose
        tracks share no plug-in. */
    int getMaxBlocksPerRun() const noexcept { return schedule.getMaxBlocks(); }

    /** Processes numBlocks consecutive blocks (at most getMaxBlocksPerRun(), sizes[b] <=
        maxBlockSize samples each, without device inputs) as one piece of work, and adds their
        masters one after the other into the outputs from sample 0. Each block sounds exactly as
        process() would make it; a thread that finishes a track's block goes on with its next.
        A feed changes the plug-ins between blocks, so a run with a feed holds one block. [export] */
    void processRun (const BlockTime* whens, const int* sizes, int numBlocks, float* const* outputs, int numOutputs) noexcept;

    /** Blocks an export run holds at most: 8 blocks of 512 samples are 85 ms at 48 kHz. */
    static constexpr int maxRunBlocks = 8;

    /** The threads a block may use: the edit's "renderThreads" when set, else the engine's
        choice, never more than the pool has or than steps can run at once. [msg, export] */
    static int chooseThreads (Edit&, int parallelSteps);

    RenderPlan() = default;
    ~RenderPlan();

    /** One block's arguments, shared by the threads that process it. */
    struct Block
    {
        const BlockTime* when = nullptr;
        const float* const* inputs = nullptr;
        int numInputs = 0, offset = 0, n = 0;
        float* const* channels = nullptr;   // the pool's, at this block's part of it
        int index = 0;                      // within its run
    };
    /** Runs one step of the block: sums its feeders, then its inputs, clips and chain; returns
        what finishing it gives the thread to run next (see RenderSchedule::finish). [any block thread] */
    int processStep (int step, const Block&) noexcept;
    /** Adds the block's tracks that play to the master into it, in plan order. [any block thread] */
    void sumMaster (const Block&) noexcept;

    double sampleRate = 0.0;
    int maxBlockSize = 0;
    bool rendering = false;

    std::vector<TrackStep> steps;
    std::vector<Plugin*> plugins;
    std::vector<WaveInputDevice*> inputs;
    std::vector<ClipStep> clips;
    std::vector<juce::MidiBuffer> midi;   // one per step and block of a run (block * steps + step), reserved
    Plugin* masterVolume = nullptr;

    juce::AudioBuffer<float> pool;        // tracks, then sends and returns, then master; a run's blocks side by side
    std::vector<float*> runChannels;      // the pool's channels at block b: [b * channels, (b + 1) * channels)
    AuxRouting auxRouting;
    int masterChannel = 0;

    RenderSchedule schedule;
    RenderWorkerPool* workers = nullptr;
    int threads = 1;
    LiveLoadGauge liveLoad;               // a live plan's choice between one thread and `threads`

    // ownership: these keep everything above alive while the plan exists
    juce::ReferenceCountedArray<AudioTrack> trackRefs;
    juce::ReferenceCountedArray<Plugin> pluginRefs;
    juce::ReferenceCountedArray<Clip> clipRefs;

private:
    /** The nanoseconds of audio the blocks hold. */
    std::int64_t nanosOf (const int* sizes, int numBlocks) const noexcept;
    void runBlocks (const BlockTime* whens, const int* sizes, int numBlocks, const float* const* inputs, int numInputs,
                    float* const* outputs, int numOutputs, int offset) noexcept;
};
} // namespace zarpo::engine
