#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_data_structures/juce_data_structures.h>

#include "engine/EngineTypes.h"
#include "engine/LiveMidiQueue.h"

namespace zarpo::engine
{
class Edit;
class WaveInputDevice;
class InputDevice;
class EditPlaybackContext;
struct RenderPlan;

/** A view on the edit's assignment of one wave input device to a track. The assignment lives in
    the edit, so it survives the context being freed and made again. [msg] */
class InputDeviceInstance
{
public:
    InputDeviceInstance (EditPlaybackContext&, WaveInputDevice&);

    WaveInputDevice& getInputDevice() const noexcept { return device; }

    /** Feeds the device into the track, replacing the device's earlier target (moveToTrack is
        always true in effect). Fails for an unknown track. */
    juce::Result setTarget (EditItemID track, bool moveToTrack, juce::UndoManager*, std::optional<int> index = {});
    void removeTarget (EditItemID track);
    /** The assigned track, or an invalid id. */
    EditItemID getTarget() const;

private:
    EditPlaybackContext& context;
    WaveInputDevice& device;
};

/** The live playback of one edit on the device: the compiled plan, swapped in at block starts. */
class EditPlaybackContext
{
public:
    explicit EditPlaybackContext (Edit&);
    ~EditPlaybackContext();

    Edit& edit;

    /** Position of the last block in seconds. [any] */
    double getPosition() const noexcept;
    /** Applied at the next block start. [any] */
    void postPosition (double seconds) noexcept;

    /** [msg] The instance for the device, made when missing. */
    InputDeviceInstance* addWaveInputDeviceInstance (WaveInputDevice&);
    /** [msg] Null when none was added. */
    InputDeviceInstance* getInputFor (InputDevice*) const;

    /** How many plans have been compiled for this context. [msg] */
    int getPlanVersion() const noexcept { return planVersion; }
    /** True when a compiled plan is waiting or running. [msg] */
    bool hasPlan() const noexcept { return lastPublished != nullptr; }

    // engine-internal -----------------------------------------------------------------------
    /** Compiles and publishes a plan for the device's current rate and block size. When the rate
        or block size changed for plug-ins that the running plan uses, the context is taken off
        the device for the swap. [msg] */
    void rebuild();
    /** With the context off the device: drops every plan and installs a new one directly. [msg] */
    void rebuildWhileDetached();
    /** Frees the retired plans. [msg] */
    void freeRetiredPlans();
    /** With the context off the device: deletes every plan. [msg] */
    void dropAllPlans();

    /** One device block: adds this edit's output to the output channels. n may exceed the plan's
        block size. [audio] */
    void process (const float* const* inputs, int numInputs, float* const* outputs, int numOutputs,
                  int numSamples, double deviceSampleRate) noexcept;

private:
    void processChunk (RenderPlan&, const float* const* inputs, int numInputs, float* const* outputs,
                       int numOutputs, int offset, int n, const LiveMidiQueue::Window&) noexcept;
    void takePendingPlan() noexcept;
    /** Clips the old plan played and the new one lacks end what they sound: their note-offs go
        to their track's live queue, which the next block plays. [audio] */
    void endClipsLeftBehind (RenderPlan& oldPlan, RenderPlan& newPlan) noexcept;
    void publish (RenderPlan*);
    std::unique_ptr<RenderPlan> compilePlan();
    bool runningPlanNeedsReinitialise() const;
    static void deletePlan (RenderPlan*);

    std::vector<std::unique_ptr<InputDeviceInstance>> inputInstances;
    int planVersion = 0;
    RenderPlan* lastPublished = nullptr;   // msg: the newest plan handed to the audio side

    // shared: msg publishes, audio takes
    std::atomic<RenderPlan*> pending { nullptr };
    // audio only (msg while the context is off the device)
    RenderPlan* current = nullptr;
    std::uint64_t swapSerial = 0;
    std::int64_t previousBlockStart = 0;   // on the live clock
    bool hasPreviousBlock = false;
    juce::MidiBuffer endingNotes;   // reserved for a full note tracker
    // shared: audio retires, msg frees (single producer, single consumer)
    juce::AbstractFifo retireFifo { 9 };
    std::array<RenderPlan*, 9> retired {};
};
} // namespace zarpo::engine
