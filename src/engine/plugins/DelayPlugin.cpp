#include "engine/plugins/DelayPlugin.h"

namespace zarpo::engine
{
namespace
{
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
    sampleRate = info.sampleRate;
    line.setSize (2, (int) std::ceil (sampleRate * maxLengthMs / 1000.0) + 1);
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

    for (int s = 0; s < rc.bufferNumSamples; ++s)
    {
        const float fb = feedbackGain.getNextValue();
        const float m = mix.getNextValue();
        int readPosition = writePosition - delaySamples;
        if (readPosition < 0)
            readPosition += size;
        for (int c = 0; c < channels; ++c)
        {
            const float x = io[c][s];
            const float d = store[c][readPosition];
            store[c][writePosition] = x + d * fb;
            io[c][s] = x * (1.0f - m) + d * m;
        }
        if (++writePosition == size)
            writePosition = 0;
    }
}
} // namespace zarpo::engine
