#pragma once

#include <vector>

#include <juce_audio_basics/juce_audio_basics.h>

#include "engine/AudioTrack.h"
#include "engine/AuxBusSet.h"
#include "engine/Plugin.h"

namespace zarpo::engine
{
class Edit;
class WaveInputDevice;
class VolumeAndPanPlugin;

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
    };

    /** Compiles the edit's current structure. Logs routing problems. [msg, export] */
    static std::unique_ptr<RenderPlan> compile (Edit&, double sampleRate, int maxBlockSize, bool rendering);

    RenderPlan() = default;
    ~RenderPlan();

    double sampleRate = 0.0;
    int maxBlockSize = 0;
    bool rendering = false;

    std::vector<TrackStep> steps;
    std::vector<Plugin*> plugins;
    std::vector<WaveInputDevice*> inputs;
    std::vector<juce::MidiBuffer> midi;   // one per step, reserved
    Plugin* masterVolume = nullptr;

    juce::AudioBuffer<float> pool;        // tracks, then buses, then master
    AuxBusSet buses;
    int masterChannel = 0;

    // ownership: these keep everything above alive while the plan exists
    juce::ReferenceCountedArray<AudioTrack> trackRefs;
    juce::ReferenceCountedArray<Plugin> pluginRefs;
};
} // namespace zarpo::engine
