/*
 * Carries compiled render plans from the message thread to the audio thread and plays them block
 * by block. A rebuild puts the new plan in an atomic slot, the audio thread swaps it in at the
 * start of a block, and the old one returns through a FIFO to be deleted on the message thread.
 * When the sample rate or block size has changed, the context is detached from the device and the
 * plan replaced directly. Input instances store no target; they forward to the edit's assignments.
 */
#include "engine/EditPlaybackContext.h"

#include "engine/DeviceManager.h"
#include "engine/Edit.h"
#include "engine/Engine.h"
#include "engine/InputDevice.h"
#include "engine/LiveClock.h"
#include "engine/RenderPlan.h"
#include "engine/plugins/VolumeAndPanPlugin.h"

namespace zarpo::engine
{
// InputDeviceInstance ----------------------------------------------------------------------------
InputDeviceInstance::InputDeviceInstance (EditPlaybackContext& c, WaveInputDevice& d) : context (c), device (d) {}

juce::Result InputDeviceInstance::setTarget (EditItemID track, bool, juce::UndoManager*, std::optional<int>)
{
    if (context.edit.findTrackForID (track) == nullptr)
        return juce::Result::fail ("no track for id " + track.toString());
    // Setting the same target again is skipped, because each assignment marks the structure as
    // changed and causes a recompile.
    if (context.edit.getInputTarget (device) != track)
        context.edit.setInputTarget (device, track);
    return juce::Result::ok();
}

void InputDeviceInstance::removeTarget (EditItemID track)
{
    context.edit.removeInputTarget (device, track);
}

EditItemID InputDeviceInstance::getTarget() const
{
    return context.edit.getInputTarget (device);
}

// EditPlaybackContext ----------------------------------------------------------------------------
EditPlaybackContext::EditPlaybackContext (Edit& e) : edit (e)
{
    // Reserves 32768 bytes up front, since endClipsLeftBehind() fills this buffer on the audio
    // thread, where allocating could cause dropouts.
    endingNotes.ensureSize (16 * 128 * 16);
    // Assignments live in the edit and outlast a context, so a new context recreates an instance
    // for each.
    for (auto& [device, track] : edit.getInputAssignments())
        addWaveInputDeviceInstance (*device);
}

EditPlaybackContext::~EditPlaybackContext()
{
    dropAllPlans();
}

double EditPlaybackContext::getPosition() const noexcept
{
    return edit.getTransport().getPosition();
}

void EditPlaybackContext::postPosition (double seconds) noexcept
{
    edit.getTransport().setPosition (seconds);
}

InputDeviceInstance* EditPlaybackContext::addWaveInputDeviceInstance (WaveInputDevice& device)
{
    if (auto* existing = getInputFor (&device))
        return existing;
    // Held by unique_ptr, so pointers already handed out stay valid when the vector grows.
    inputInstances.push_back (std::make_unique<InputDeviceInstance> (*this, device));
    return inputInstances.back().get();
}

InputDeviceInstance* EditPlaybackContext::getInputFor (InputDevice* device) const
{
    for (auto& instance : inputInstances)
        if (&instance->getInputDevice() == device)
            return instance.get();
    return nullptr;
}

std::unique_ptr<RenderPlan> EditPlaybackContext::compilePlan()
{
    auto& devices = edit.engine.getDeviceManager();
    // The block size has a floor of 512: a device running at 128 gets a plan for 512, one at 1024
    // gets 1024.
    auto plan = RenderPlan::compile (edit, devices.getSampleRate(), std::max (devices.getBlockSize(), 512), false);
    ++planVersion;
    return plan;
}

// Must derive the rate and block size just as compilePlan() does. If the two differed, each
// rebuild would look like a device change and interrupt playback.
bool EditPlaybackContext::runningPlanNeedsReinitialise() const
{
    const auto& devices = edit.engine.getDeviceManager();
    const auto rate = devices.getSampleRate();
    const auto block = std::max (devices.getBlockSize(), 512);
    // The newest plan is pending or running, never retired, so it is alive.
    auto* plan = lastPublished;
    return plan != nullptr && (plan->sampleRate != rate || plan->maxBlockSize != block);
}

void EditPlaybackContext::rebuild()
{
    JUCE_ASSERT_MESSAGE_THREAD
    freeRetiredPlans();
    if (runningPlanNeedsReinitialise())
    {
        auto& devices = edit.engine.getDeviceManager();
        // Detaching keeps the audio thread away from current while it is deleted and replaced.
        devices.detachContext (*this);
        rebuildWhileDetached();
        devices.attachContext (*this);
        return;
    }
    publish (compilePlan().release());
    freeRetiredPlans();
}

// Writes current without any hand-over, so it may run only while the device is not calling
// process().
void EditPlaybackContext::rebuildWhileDetached()
{
    dropAllPlans();
    current = compilePlan().release();
    lastPublished = current;
}

void EditPlaybackContext::publish (RenderPlan* plan)
{
    // A plan still in the slot was never seen by the audio thread, so it can be deleted at once.
    // This happens when two rebuilds fall within one block.
    if (auto* neverTaken = pending.exchange (plan))
        deletePlan (neverTaken);
    lastPublished = plan;
}

void EditPlaybackContext::freeRetiredPlans()
{
    const auto ready = retireFifo.getNumReady();
    if (ready <= 0)
        return;
    // Pointers are copied out and the read scope closed before deleting, so the audio thread
    // regains its FIFO slots without waiting for the slower frees.
    RenderPlan* toFree[9] {};
    int count = 0;
    {
        const auto scope = retireFifo.read (ready);
        scope.forEach ([&] (int index) { toFree[count++] = retired[(size_t) index]; });
    }
    for (int i = 0; i < count; ++i)
        deletePlan (toFree[i]);
}

// Also deletes the running plan, so process() must no longer be active.
void EditPlaybackContext::dropAllPlans()
{
    freeRetiredPlans();
    if (auto* p = pending.exchange (nullptr))
        deletePlan (p);
    if (current != nullptr)
        deletePlan (std::exchange (current, nullptr));
    lastPublished = nullptr;
}

void EditPlaybackContext::deletePlan (RenderPlan* plan)
{
    RenderPlan::free (plan);
}

// Real-time: [audio] -----------------------------------------------------------------------------
void EditPlaybackContext::takePendingPlan() noexcept
{
    if (pending.load() == nullptr)
        return;
    // Space is checked before the new plan is taken. Once it has left the slot, the old plan needs
    // somewhere to go, and it cannot be deleted on this thread.
    if (current != nullptr && retireFifo.getFreeSpace() < 1)
        return;   // the message thread has not freed the retired plans yet: swap next block
    // The message thread may have replaced the plan since the load above; the exchange takes
    // whichever is newest.
    auto* next = pending.exchange (nullptr);
    if (next == nullptr)
        return;
    if (current != nullptr)
    {
        endClipsLeftBehind (*current, *next);
        next->liveLoad.continueFrom (current->liveLoad);
        const auto scope = retireFifo.write (1);
        // A write of one entry lies wholly in the first or the second block of the FIFO, so the
        // index comes from the one that is not empty. The entry becomes readable when the scope
        // ends, after the pointer is stored.
        retired[(size_t) (scope.blockSize1 > 0 ? scope.startIndex1 : scope.startIndex2)] = current;
    }
    current = next;
}

void EditPlaybackContext::endClipsLeftBehind (RenderPlan& oldPlan, RenderPlan& newPlan) noexcept
{
    // Each swap has its own number, so old marks need no clearing. At serial 7, clips in the new
    // plan carry 7, and an old clip with any other mark has been left behind.
    const auto serial = ++swapSerial;
    for (auto& c : newPlan.clips)
        c.clip->swapMark = serial;

    for (auto& step : oldPlan.steps)
        for (int i = 0; i < step.numClips; ++i)
        {
            auto* clip = oldPlan.clips[(size_t) (step.firstClip + i)].clip;
            if (clip->swapMark == serial)
                continue;
            endingNotes.clear();
            clip->stopPlayback (endingNotes);
            // The old plan will not run again, so the closing messages go through the track's live
            // queue to reach a later block.
            for (const auto metadata : endingNotes)
                step.track->getLiveMidiQueue().push (metadata.data, metadata.numBytes);
        }
}

void EditPlaybackContext::process (const float* const* inputs, int numInputs, float* const* outputs, int numOutputs,
                                   int numSamples, double deviceSampleRate) noexcept
{
    const auto liveNow = LiveClock::now();
    // Updated before the early return below, so the timing stays continuous through blocks that
    // have no usable plan.
    const auto previous = std::exchange (previousBlockStart, liveNow);
    const bool hadPrevious = std::exchange (hasPreviousBlock, true);

    takePendingPlan();
    auto* plan = current;
    // A plan compiled for another rate is not played; the outputs are left untouched until a
    // matching one arrives.
    if (plan == nullptr || plan->sampleRate != deviceSampleRate || plan->sampleRate <= 0.0)
        return;

    // Live messages that arrived during the previous block play in this one at the same distance
    // from its start. Without a previous block, or after the device paused, the window reaches
    // one block back.
    const double nanosPerSample = 1.0e9 / plan->sampleRate;
    const auto length = (std::int64_t) ((double) numSamples * nanosPerSample);
    auto windowStart = previous;
    // For 480 samples at 48 kHz the length is 10 ms. A gap of more than 20 ms counts as a pause,
    // and the window then starts 10 ms before now.
    if (! hadPrevious || liveNow < previous || liveNow - previous > 2 * length)
        windowStart = liveNow - length;

    // The plan cannot take more than maxBlockSize at once: 1200 samples with a limit of 512 run as
    // 512, 512 and 176.
    for (int offset = 0; offset < numSamples; offset += plan->maxBlockSize)
    {
        const int n = std::min (plan->maxBlockSize, numSamples - offset);
        LiveMidiQueue::Window live { windowStart + (std::int64_t) ((double) offset * nanosPerSample), liveNow,
                                     nanosPerSample };
        // Inner chunks end where the next begins, so their windows join up. The last one keeps
        // liveNow as its end and picks up messages that arrived late in the block.
        if (offset + n < numSamples)
            live.end = std::min (liveNow, windowStart + (std::int64_t) ((double) (offset + n) * nanosPerSample));
        processChunk (*plan, inputs, numInputs, outputs, numOutputs, offset, n, live);
    }
}

void EditPlaybackContext::processChunk (RenderPlan& plan, const float* const* inputs, int numInputs,
                                        float* const* outputs, int numOutputs, int offset, int n,
                                        const LiveMidiQueue::Window& live) noexcept
{
    auto& transport = edit.getTransport();
    const auto jump = transport.takePendingPosition();
    // NaN means no jump is waiting. A jump is applied before the position is read, so this chunk
    // already plays from the new place.
    if (! std::isnan (jump))
        transport.setPositionFromAudio (jump);
    bool playing = transport.isPlaying();
    double blockStart = transport.getPlayedPosition();
    if (! plan.rendering)
        edit.externalTimeSync.beginBlock (blockStart, playing);

    plan.process ({ blockStart, playing, transport.endToEnd.get(), nullptr, live }, inputs, numInputs, outputs, numOutputs,
                  offset, n);

    // The position advances only while playing, and the next chunk starts from it: 480 samples at
    // 48 kHz move 2.0 s to 2.01 s.
    if (playing)
        transport.setPositionFromAudio (blockStart + n / plan.sampleRate);
}
} // namespace zarpo::engine
