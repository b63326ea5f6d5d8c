#include "engine/plugins/DelayPlugin.h"

#include <algorithm>
#include <cstdlib>

namespace zarpo::engine
{
namespace
{
constexpr int runMargin = 1024;   // samples

float feedbackGainFor (float dB) noexcept
{
    return juce::Decibels::decibelsToGain (dB, -100.0f);
}
} // namespace

const char* DelayPlugin::xmlTypeName = "delay";

DelayPlugin::DelayPlugin (PluginCreationInfo info)
    : Plugin (info),
      feedbackParam (addParam ("feedback", "Feedback", { -100.0f, 0.0f }, -6.0f, "feedback")),
      mixParam (addParam ("mix proportion", "Mix Proportion", { 0.0f, 1.0f }, 0.3f, "mix"))
{
    lengthMs.refer (state, "length", 150);
}

void DelayPlugin::initialise (const PluginInitialisationInfo& info)
{
    nonFinite.startStream();
    sampleRate = info.sampleRate;
    // A little longer than the longest delay, so the longest delay's reads still come in runs;
    // the extra length changes no output, as a read is always the delay behind the write.
    line.setSize (2, (int) std::ceil (sampleRate * maxLengthMs / 1000.0) + 1 + runMargin);
    feedbackGain.reset (sampleRate, 0.01);
    mix.reset (sampleRate, 0.01);
    feedbackGain.setCurrentAndTargetValue (feedbackGainFor (feedbackParam->getCurrentValue()));
    mix.setCurrentAndTargetValue (mixParam->getCurrentValue());
    reset();
}

void DelayPlugin::reset()
{
    line.clear();
    writePosition = 0;
}

// Real-time: [audio] ------------------------------------------------------
void DelayPlugin::applyToBuffer (const PluginRenderContext& rc)
{
    nonFinite.run (rc, NonFiniteGuard::Check::InputAndOutput, [&] { processBlock (rc); }, [this] { reset(); });
}

void DelayPlugin::processBlock (const PluginRenderContext& rc)
{
    juce::ScopedNoDenormals noDenormals;
    if (rc.destBuffer == nullptr || rc.bufferNumSamples <= 0 || line.getNumSamples() == 0)
        return;

    const int size = line.getNumSamples();
    const int delaySamples = juce::jlimit (1, size - 1, (int) std::lround (juce::jlimit (1, maxLengthMs, lengthMs.get()) * sampleRate / 1000.0));
    feedbackGain.setTargetValue (feedbackGainFor (feedbackParam->getCurrentValue()));
    mix.setTargetValue (mixParam->getCurrentValue());

    auto& b = *rc.destBuffer;
    const int channels = juce::jmin (2, b.getNumChannels());
    float* io[2] = { b.getWritePointer (0, rc.bufferStartSample),
                     channels > 1 ? b.getWritePointer (1, rc.bufferStartSample) : nullptr };
    float* store[2] = { line.getWritePointer (0), line.getWritePointer (1) };

    // Runs that neither wrap the line nor read what they write themselves; with steady levels a
    // run is plain arrays, otherwise the levels move on sample by sample.
    for (int s = 0; s < rc.bufferNumSamples;)
    {
        const int readPosition = writePosition >= delaySamples ? writePosition - delaySamples
                                                               : writePosition - delaySamples + size;
        const int apart = std::abs (writePosition - readPosition);   // the run's reads stay clear of its writes
        const int run = std::min ({ rc.bufferNumSamples - s, size - writePosition, size - readPosition, apart });
        const bool steady = ! feedbackGain.isSmoothing() && ! mix.isSmoothing();
        for (int c = 0; c < channels; ++c)
        {
            float* __restrict x = io[c] + s;
            float* __restrict to = store[c] + writePosition;
            const float* __restrict from = store[c] + readPosition;
            if (steady)
            {
                const float fb = feedbackGain.getTargetValue(), m = mix.getTargetValue();
                for (int i = 0; i < run; ++i)
                {
                    const float in = x[i], d = from[i];
                    to[i] = in + d * fb;
                    x[i] = in * (1.0f - m) + d * m;
                }
            }
            else
            {
                // Both channels hear the same smoothed values: the second replays the first's.
                auto fbRun = feedbackGain, mixRun = mix;
                for (int i = 0; i < run; ++i)
                {
                    const float fb = fbRun.getNextValue(), m = mixRun.getNextValue();
                    const float in = x[i], d = from[i];
                    to[i] = in + d * fb;
                    x[i] = in * (1.0f - m) + d * m;
                }
                if (c == channels - 1)
                {
                    feedbackGain = fbRun;
                    mix = mixRun;
                }
            }
        }
        s += run;
        if ((writePosition += run) == size)
            writePosition = 0;
    }
}
} // namespace zarpo::engine
