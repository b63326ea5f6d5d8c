/*
 * Renders a phaser in place on up to two channels: a sine LFO moves the cut-off of six chained
 * all-pass stages, whose output is fed back and mixed with the dry signal. initialise derives the
 * sweep's log range from the sample rate, sets the smoother targets and then resets. Each block
 * takes its settings once and runs through processChunk in pieces. Stage states, fed-back samples,
 * LFO phase and sweep counter carry over between pieces, so block boundaries do not shift the
 * sweep steps.
 */
#include "engine/plugins/PhaserPlugin.h"

#include <cmath>

#include "engine/FastMath.h"

namespace zarpo::engine
{
namespace
{
constexpr float lowestHz = 20.0f, centreHz = 1300.0f;
constexpr float mix = 0.5f;   // wet share, the rest dry

float finiteOr (float v, float fallback) noexcept { return std::isfinite (v) ? v : fallback; }
} // namespace

const char* PhaserPlugin::xmlTypeName = "phaser";

PhaserPlugin::PhaserPlugin (PluginCreationInfo info) : Plugin (info)
{
    depth.refer (state, "depth", 0.5f);
    rate.refer (state, "rate", 1.0f);
    feedback.refer (state, "feedback", 0.7f);
}

void PhaserPlugin::refreshFromState()
{
    depth.refresh();
    rate.refresh();
    feedback.refresh();
}

void PhaserPlugin::initialise (const PluginInitialisationInfo& info)
{
    nonFinite.startStream();
    sampleRate = info.sampleRate;
    // Staying below half the sample rate keeps the tangent's angle in stageGainFor under a quarter
    // turn.
    const auto highestHz = (float) juce::jmin (20000.0, 0.49 * sampleRate);
    logLowest = std::log10 (lowestHz);
    logHighest = std::log10 (highestHz);
    centre = (std::log10 (centreHz) - logLowest) / (logHighest - logLowest);
    stageGain = stageGainFor (1000.0f);   // until the first sweep step
    // Outside every clamped range, so applySettings cannot return early and sets all targets
    // before reset() jumps to them.
    lastSettings = { -1.0f, -1.0f, -1.0f };
    applySettings();
    reset();
}

void PhaserPlugin::reset()
{
    // The sweep restarts at its current settings, without gliding to them.
    lfoPhase.reset();
    // These two advance once per sweep step, not per sample, hence the divided rate: 11,025 steps
    // a second at 44.1 kHz.
    lfoRateHz.reset (sampleRate / sweepInterval, 0.05);
    sweepDepth.reset (sampleRate / sweepInterval, 0.05);
    for (auto& g : feedbackGains)
        g.reset (sampleRate, 0.05);
    for (auto& stages : stageStates)
        stages.fill (0.0f);
    fedBack.fill (0.0f);
    sweepCounter = 0;
}

// Real-time: [audio] ------------------------------------------------------
void PhaserPlugin::applySettings() noexcept
{
    // Non-finite values are replaced before clamping; a NaN would also never compare equal to
    // lastSettings.
    const std::array<float, 3> now { juce::jlimit (0.0f, 1.0f, finiteOr (depth.get(), 0.5f)),
                                     juce::jlimit (0.1f, 10.0f, finiteOr (rate.get(), 1.0f)),
                                     juce::jlimit (0.0f, 0.95f, finiteOr (feedback.get(), 0.7f)) };
    if (now == lastSettings)
        return;
    // Halved because the LFO swings both ways around the centre.
    sweepDepth.setTargetValue (now[0] * 0.5f);
    lfoRateHz.setTargetValue (now[1]);
    for (auto& g : feedbackGains)
        g.setTargetValue (now[2]);
    lastSettings = now;
}

float PhaserPlugin::stageGainFor (float cutoffHz) const noexcept
{
    const auto g = (float) fastmath::tanBelowQuarterTurn (juce::MathConstants<double>::pi * cutoffHz / sampleRate);
    return g / (1 + g);
}

void PhaserPlugin::processChunk (float* const* channels, int numChannels, int n) noexcept
{
    // The sweep moves every fourth sample: a sine LFO around the centre, mapped to a cut-off on a
    // log scale, and one tangent per step shared by every stage and channel.
    constexpr float twoPi = juce::MathConstants<float>::twoPi;
    const float radiansPerStep = twoPi / (float) (sampleRate / sweepInterval);
    int steps = 0;
    for (int counter = sweepCounter, i = 0; i < n; ++i, counter = (counter + 1) % sweepInterval)
    {
        if (counter != 0)
            continue;
        const float angle = lfoPhase.advance (radiansPerStep * lfoRateHz.getNextValue()) - juce::MathConstants<float>::pi;
        // At 44.1 kHz the centre is about 0.604 of three decades; depth 0.5 swings 0.25 either
        // side, about 231 Hz to 7.3 kHz. Full depth would pass 1, so the top is clamped.
        const float lfo = juce::jlimit (0.0f, 1.0f, (float) fastmath::sine (angle) * sweepDepth.getNextValue() + centre);
        // Twenty times the log taken as decibels gives back ten to that log, the cut-off in Hz.
        const float cutoffHz = fastmath::decibelsToGain (20.0f * (lfo * (logHighest - logLowest) + logLowest));
        stepGains[(size_t) steps++] = stageGainFor (cutoffHz);
    }

    // Both channels in one pass: the feedback makes each channel one long chain of dependent
    // operations, and two independent chains run side by side.
    float g = stageGain;
    for (int i = 0, counter = sweepCounter, k = 0; i < n; ++i)
    {
        // Must count exactly as the loop above does, so that each step picks up its own gain.
        if (counter == 0)
            g = stepGains[(size_t) k++];
        if (++counter == sweepInterval)
            counter = 0;

        for (int ch = 0; ch < numChannels; ++ch)
        {
            auto& states = stageStates[(size_t) ch];
            const float dry = channels[ch][i];
            // The feedback is the previous sample's wet output, subtracted.
            float x = dry - fedBack[(size_t) ch];
            for (auto& state : states)
            {
                // first-order all-pass in topology-preserving form
                const float v = g * (x - state);
                const float y = v + state;
                state = y + v;
                x = 2 * y - x;
            }
            // One smoother per channel, since each read advances it; a shared one would glide
            // twice as fast in stereo.
            fedBack[(size_t) ch] = x * feedbackGains[(size_t) ch].getNextValue();
            channels[ch][i] = x * mix + dry * (1.0f - mix);
        }
    }

    // The next chunk may begin between steps: after 30 samples from counter 0 the counter is 2, so
    // two samples still use this gain.
    if (steps > 0)
        stageGain = stepGains[(size_t) steps - 1];
    sweepCounter = (sweepCounter + n) % sweepInterval;
}

void PhaserPlugin::applyToBuffer (const PluginRenderContext& rc)
{
    nonFinite.run (rc, NonFiniteGuard::Check::InputAndOutput, [&] { processBlock (rc); }, [this] { reset(); });
}

void PhaserPlugin::processBlock (const PluginRenderContext& rc)
{
    juce::ScopedNoDenormals noDenormals;
    if (rc.destBuffer == nullptr || rc.bufferNumSamples <= 0)
        return;
    applySettings();
    auto& b = *rc.destBuffer;
    const int channels = juce::jmin (2, b.getNumChannels());
    // The chunk size bounds the sweep steps to what stepGains can hold.
    for (int done = 0; done < rc.bufferNumSamples; done += chunkSize)
    {
        float* channelPointers[2] = { b.getWritePointer (0, rc.bufferStartSample + done),
                                      channels > 1 ? b.getWritePointer (1, rc.bufferStartSample + done) : nullptr };
        processChunk (channelPointers, channels, juce::jmin (chunkSize, rc.bufferNumSamples - done));
    }
}
} // namespace zarpo::engine
