/*
 * Mixes each channel with a copy of itself whose delay a sine LFO sweeps. applyToBuffer passes
 * processBlock and reset to the guard; the delay line, write position and LFO phase carry over
 * from block to block, while the settings are read once per block. initialise has to come first,
 * as it sizes the line; until then the line is empty and processBlock returns at once.
 */
#include "engine/plugins/ChorusPlugin.h"

#include <cmath>

#include "engine/FastMath.h"

namespace zarpo::engine
{
namespace
{
// Longer than the longest delay of about 10 + 20 ms: at 48 kHz that is 1440 samples in a line of
// 2402.
constexpr double lineSeconds = 0.05;
constexpr double baseDelayMs = 10.0;

// Needed before jlimit, which lets a NaN through; a NaN speed would otherwise stay in lfoPhase for
// later blocks.
float finiteOr (float v, float fallback) noexcept { return std::isfinite (v) ? v : fallback; }
} // namespace

const char* ChorusPlugin::xmlTypeName = "chorus";

ChorusPlugin::ChorusPlugin (PluginCreationInfo info) : Plugin (info)
{
    depthMs.refer (state, "depthMs", 3.0f);
    width.refer (state, "width", 0.5f);
    speedHz.refer (state, "speedHz", 1.0f);
    mixProportion.refer (state, "mixProportion", 0.5f);
}

void ChorusPlugin::refreshFromState()
{
    depthMs.refresh();
    width.refresh();
    speedHz.refresh();
    mixProportion.refresh();
}

void ChorusPlugin::initialise (const PluginInitialisationInfo& info)
{
    nonFinite.startStream();
    sampleRate = info.sampleRate;
    line.setSize (2, (int) std::ceil (lineSeconds * sampleRate) + 2);
    // Has to follow setSize, which does not clear the line here.
    reset();
}

void ChorusPlugin::reset()
{
    line.clear();
    writePosition = 0;
    lfoPhase = 0.0;
}

// Real-time: [audio] ------------------------------------------------------
void ChorusPlugin::applyToBuffer (const PluginRenderContext& rc)
{
    nonFinite.run (rc, NonFiniteGuard::Check::InputAndOutput, [&] { processBlock (rc); }, [this] { reset(); });
}

void ChorusPlugin::processBlock (const PluginRenderContext& rc)
{
    juce::ScopedNoDenormals noDenormals;
    if (rc.destBuffer == nullptr || rc.bufferNumSamples <= 0 || line.getNumSamples() == 0)
        return;

    const float depth = juce::jlimit (0.0f, 20.0f, finiteOr (depthMs.get(), 3.0f));
    const float stereoOffset = juce::jlimit (0.0f, 1.0f, finiteOr (width.get(), 0.5f)) * juce::MathConstants<float>::pi;
    const double phaseStep = juce::MathConstants<double>::twoPi * juce::jlimit (0.1f, 10.0f, finiteOr (speedHz.get(), 1.0f)) / sampleRate;
    const float mix = juce::jlimit (0.0f, 1.0f, finiteOr (mixProportion.get(), 0.5f));

    auto& b = *rc.destBuffer;
    const int channels = juce::jmin (2, b.getNumChannels());
    const int size = line.getNumSamples();
    const double samplesPerMs = sampleRate / 1000.0;

    float* ios[2] = { b.getWritePointer (0, rc.bufferStartSample), channels > 1 ? b.getWritePointer (1, rc.bufferStartSample) : nullptr };
    float* stores[2] = { line.getWritePointer (0), line.getWritePointer (1) };
    for (int s = 0; s < rc.bufferNumSamples; ++s)
    {
        for (int c = 0; c < channels; ++c)
        {
            float* io = ios[c];
            float* store = stores[c];
            const double phase = lfoPhase + (c == 1 ? stereoOffset : 0.0f);
            // Sweeps between 10 and 10 + depth ms: a depth of 3 at 48 kHz gives 480 to 624
            // samples.
            const double delay = (baseDelayMs + depth * 0.5 * (1.0 + fastmath::sine (phase))) * samplesPerMs;
            double read = writePosition - delay;
            if (read < 0.0)
                read += size;
            const int i = (int) read;
            const float frac = (float) (read - i);
            const int j = i + 1 < size ? i + 1 : 0;
            // Linear interpolation: a read at 100.25 takes three quarters of sample 100 and a
            // quarter of 101.
            const float delayed = store[i] + (store[j] - store[i]) * frac;
            const float x = io[s];
            // The dry input is stored, so there is no feedback.
            store[writePosition] = x;
            io[s] = x * (1.0f - mix) + delayed * mix;
        }
        if (++writePosition == size)
            writePosition = 0;
        lfoPhase += phaseStep;
        // One subtraction is enough, as a step at 10 Hz is far below a full turn.
        if (lfoPhase >= juce::MathConstants<double>::twoPi)
            lfoPhase -= juce::MathConstants<double>::twoPi;
    }
}
} // namespace zarpo::engine
