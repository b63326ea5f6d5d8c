/*
 * Renders a time range of an edit offline into a stereo WAV file. The request is checked first,
 * then the tracks are picked by walking their output routing and compiled into a plan of their
 * own. A loop cuts the range into blocks, processes them in runs and hands each finished buffer to
 * a background writer while the other one fills. The end has a fixed order: background writer,
 * clips, plan, file writer, and only then the deletion of a failed or cancelled render's file.
 */
#include "engine/Renderer.h"

#include <cmath>
#include <optional>

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_events/juce_events.h>

#include "engine/BackgroundAudioWriter.h"
#include "engine/DeviceManager.h"
#include "engine/Edit.h"
#include "engine/Engine.h"
#include "engine/RenderFeed.h"
#include "engine/RenderPlan.h"

namespace zarpo::engine
{
namespace
{
// Plans must go through RenderPlan::free(), which also deinitialises plug-ins that no other plan
// uses; a plain delete would skip that on the early returns below.
struct PlanDeleter
{
    void operator() (RenderPlan* p) const { RenderPlan::free (p); }
};
using OwnedPlan = std::unique_ptr<RenderPlan, PlanDeleter>;

bool fail (Edit& edit, const juce::String& message)
{
    ZARPO_ENGINE_LOG (edit.engine, EngineLogLevel::error, message);
    return false;
}
} // namespace

// Bits are positions in getAllTracks(). With track 0 playing to 1 and 1 to 2, and only track 2 in
// both sets, 0 is added by way of 1, and 1 directly. With an empty tracksWithFeeders only the
// tracks in tracksToDo remain.
juce::BigInteger Renderer::findTracksToRender (Edit& edit, const juce::BigInteger& tracksToDo,
                                               const juce::BigInteger& tracksWithFeeders)
{
    const auto tracks = edit.getAllTracks();
    juce::BigInteger result;
    for (int i = 0; i < tracks.size(); ++i)
        if (tracksToDo[i])
            result.setBit (i);

    // Every track whose output chain reaches a track of tracksWithFeeders; a cycle ends the walk.
    for (int i = 0; i < tracks.size(); ++i)
    {
        if (result[i])
            continue;
        auto* t = tracks[i]->getOutput().getDestinationTrack();
        for (int depth = 0; t != nullptr && depth < tracks.size(); ++depth)
        {
            const int index = tracks.indexOf (t);
            if (index < 0)
                break;
            if (tracksWithFeeders[index])
            {
                result.setBit (i);
                break;
            }
            t = t->getOutput().getDestinationTrack();
        }
    }
    return result;
}

// The first argument, the second bool and the pointer array are unnamed and have no effect; what
// isn't copied here keeps the defaults of Parameters.
bool Renderer::renderToFile (const juce::String&, const juce::File& file, Edit& edit, TimeRange range,
                             const juce::BigInteger& tracksToDo, bool usePlugins, bool, const juce::Array<void*>&,
                             bool useThread)
{
    jassert (! useThread);   // renders always run on the calling thread
    juce::ignoreUnused (useThread);
    Parameters p;
    p.edit = &edit;
    p.destFile = file;
    p.time = range;
    p.tracksToDo = tracksToDo;
    p.usePlugins = usePlugins;
    return renderToFile (p);
}

bool Renderer::renderToFile (const Parameters& params)
{
    if (params.edit == nullptr)
        return false;
    auto& edit = *params.edit;
    auto& transport = edit.getTransport();

    // The render resets the edit's own plug-ins and stops its clips, which would disturb a
    // playback that uses them.
    if (transport.isPlaybackContextAllocated())
        return fail (edit, "Render refused: playback context is allocated");
    // The finite checks are needed because comparisons with NaN are false and would let it pass.
    if (! std::isfinite (params.time.start) || ! std::isfinite (params.time.end) || params.time.start < 0.0
        || params.time.end <= params.time.start)
        return fail (edit, "Render failed: empty or invalid time range");
    if (params.destFile == juce::File())
        return fail (edit, "Render failed: no destination file");

    auto& devices = edit.engine.getDeviceManager();
    const double sampleRate = params.sampleRate > 0.0 ? params.sampleRate
                              : devices.getSampleRate() > 0.0 ? devices.getSampleRate() : 44100.0;
    const int blockSize = params.blockSize > 0 ? params.blockSize : devices.getBlockSize() > 0 ? devices.getBlockSize() : 512;
    // Depths snap to 16, 24 or 32: 8 gives 16, 20 gives 24, 64 gives 32.
    const int bitDepth = juce::jlimit (16, 32, params.bitDepth) == 32 ? 32 : (params.bitDepth <= 16 ? 16 : 24);
    // Rounded, not truncated, so a product just under a whole number loses no frame: 1.5 s at
    // 44100 Hz is 66150 frames.
    const auto totalFrames = (juce::int64) std::llround ((params.time.end - params.time.start) * sampleRate);

    const auto tracksToRender = findTracksToRender (edit, params.tracksToDo, params.tracksWithFeeders.value_or (params.tracksToDo));

    // Compile on the message thread when called off it: hosted plug-ins initialise there, and the
    // message thread is free while an export's progress window runs its modal loop.
    OwnedPlan plan;
    auto compile = [&]
    {
        plan.reset (RenderPlan::compile (edit, sampleRate, blockSize, true, &tracksToRender).release());
        for (auto* p : plan->pluginRefs)
            p->reset();
    };
    // The call to the message thread blocks until the lambda has run, so it may capture locals by
    // reference; the message thread must not be waiting for this thread meanwhile.
    auto* mm = juce::MessageManager::getInstanceWithoutCreating();
    if (mm == nullptr || mm->isThisTheMessageThread())
        compile();
    else
        mm->callFunctionOnMessageThread ([] (void* f) -> void* { (*static_cast<decltype (compile)*> (f))(); return nullptr; }, &compile);

    if (! params.usePlugins)
    {
        // Without plug-ins the tracks carry only their clips and inputs.
        for (auto& step : plan->steps)
            step.numPlugins = 0;
        plan->masterVolume = nullptr;
    }

    const auto& file = params.destFile;
    // A juce::FileOutputStream appends to an existing file, so the old one has to go before the
    // stream opens.
    if (file.exists() && ! file.deleteFile())
        return fail (edit, "Render failed: cannot replace '" + file.getFullPathName() + "'");
    if (! file.getParentDirectory().createDirectory())
        return fail (edit, "Render failed: cannot create the folder of '" + file.getFullPathName() + "'");

    std::unique_ptr<juce::AudioFormatWriter> writer;
    {
        auto stream = std::make_unique<juce::FileOutputStream> (file);
        if (! stream->openedOk())
            return fail (edit, "Render failed: cannot write '" + file.getFullPathName() + "'");
        juce::WavAudioFormat wav;
        writer.reset (wav.createWriterFor (stream.get(), sampleRate, 2, bitDepth, {}, 0));
        if (writer == nullptr)
        {
            // The stream passes to the writer only on success; here it is still ours and is closed
            // before its file is deleted.
            stream.reset();
            file.deleteFile();
            return fail (edit, "Render failed: no WAV writer for '" + file.getFullPathName() + "'");
        }
        stream.release();   // the writer owns it now
    }

    // Without a feed (which changes the plug-ins between blocks) several blocks go to the
    // tracks as one piece of work: the threads meet once per run, not once per block.
    const int runBlocks = params.feed != nullptr ? 1 : std::min (plan->getMaxBlocksPerRun(), RenderPlan::maxRunBlocks);
    // Two buffers in turn: the file is written from one while the next run renders into the other.
    juce::AudioBuffer<float> first (2, plan->maxBlockSize * runBlocks), second (2, plan->maxBlockSize * runBlocks);
    juce::AudioBuffer<float>* const buffers[2] = { &first, &second };
    // Held in an optional so it can be destroyed before the writer it refers to.
    std::optional<BackgroundAudioWriter> fileWriter (std::in_place, *writer);
    int turn = 0;
    RenderPlan::BlockTime whens[RenderPlan::maxRunBlocks];
    int sizes[RenderPlan::maxRunBlocks] {};
    bool ok = true, cancelled = false;
    double time = params.time.start;
    for (juce::int64 done = 0; done < totalFrames;)
    {
        if (params.shouldCancel != nullptr && params.shouldCancel->load())
        {
            cancelled = true;
            break;
        }
        int numBlocks = 0, runFrames = 0;
        // With 5000 frames, blocks of 512 and 8 blocks a run, the first run holds 4096 frames and
        // the second 904, as blocks of 512 and 392.
        while (numBlocks < runBlocks && done < totalFrames)
        {
            const int n = (int) std::min<juce::int64> (plan->maxBlockSize, totalFrames - done);
            auto& when = whens[numBlocks];
            when = {};
            when.time = time;
            when.playing = true;
            when.feed = params.feed;
            sizes[numBlocks++] = n;
            runFrames += n;
            done += n;
            // Taken from the frame count instead of adding up block lengths, so rounding errors
            // don't build up over a long render.
            time = params.time.start + (double) done / sampleRate;
        }
        auto& block = *buffers[turn];
        turn = 1 - turn;
        // processRun() adds into its outputs, so what the buffer held two runs ago must go.
        block.clear();
        float* out[2] = { block.getWritePointer (0), block.getWritePointer (1) };
        if (params.feed != nullptr)
            params.feed->beginBlock (whens[0].time, sizes[0], sampleRate);
        {
            const juce::ScopedNoDenormals noDenormals;
            plan->processRun (whens, sizes, numBlocks, out, 2);
        }
        if (! fileWriter->write (block, runFrames))
        {
            ok = false;
            break;
        }
        if (params.progress != nullptr)
            params.progress->store ((float) done / (float) totalFrames);
    }

    // finish() stands first so that it runs even after a failed write.
    ok = fileWriter->finish() && ok;
    fileWriter.reset();

    // The clips were played from the render's start: the next live block re-seeks them.
    for (auto& c : plan->clips)
    {
        juce::MidiBuffer ignored;
        c.clip->stopPlayback (ignored);
    }
    plan.reset();
    // Destroying the writer completes the WAV header and closes the file, which must happen before
    // a deletion below.
    writer.reset();

    if (cancelled || ! ok)
    {
        file.deleteFile();
        if (! ok)
            return fail (edit, "Render failed: write error on '" + file.getFullPathName() + "'");
        ZARPO_ENGINE_LOG (edit.engine, EngineLogLevel::info, "Render cancelled: '" + file.getFullPathName() + "'");
        return false;
    }
    return true;
}
} // namespace zarpo::engine
