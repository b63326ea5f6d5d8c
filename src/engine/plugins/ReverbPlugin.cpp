#include "engine/plugins/ReverbPlugin.h"

namespace zarpo::engine
{
namespace
{
// juce::Reverb multiplies its wet and dry levels by these; dividing them out makes dry level 1 unity.
constexpr float juceWetScale = 3.0f, juceDryScale = 2.0f;

bool sameParameters (const juce::Reverb::Parameters& a, const juce::Reverb::Parameters& b) noexcept
{
    return a.roomSize == b.roomSize && a.damping == b.damping && a.wetLevel == b.wetLevel
        && a.dryLevel == b.dryLevel && a.width == b.width;
}
} // namespace

const char* ReverbPlugin::xmlTypeName = "reverb";

ReverbPlugin::ReverbPlugin (PluginCreationInfo info)
    : Plugin (info),
      roomSizeParam (addParam ("room size", "Room Size", { 0.0f, 1.0f }, 0.5f, "roomSize")),
      dampParam (addParam ("damping", "Damping", { 0.0f, 1.0f }, 0.5f, "damp")),
      wetParam (addParam ("wet level", "Wet Level", { 0.0f, 1.0f }, 0.33f, "wet")),
      dryParam (addParam ("dry level", "Dry Level", { 0.0f, 1.0f }, 0.4f, "dry")),
      widthParam (addParam ("width", "Width", { 0.0f, 1.0f }, 1.0f, "width"))
{
}

juce::Reverb::Parameters ReverbPlugin::currentParameters() const noexcept
{
    juce::Reverb::Parameters p;
    p.roomSize = roomSizeParam->getCurrentValue();
    p.damping = dampParam->getCurrentValue();
    p.wetLevel = wetParam->getCurrentValue() / juceWetScale;
    p.dryLevel = dryParam->getCurrentValue() / juceDryScale;
    p.width = widthParam->getCurrentValue();
    p.freezeMode = 0.0f;
    return p;
}

void ReverbPlugin::initialise (const PluginInitialisationInfo& info)
{
    // The classic tank's line lengths at 44.1 kHz, scaled to the rate; the right side a little
    // longer for width.
    static constexpr std::array<int, numCombs> combTunings { 1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617 };
    static constexpr std::array<int, numAllPasses> allPassTunings { 556, 441, 341, 225 };
    constexpr int stereoSpread = 23;
    const int rate = (int) info.sampleRate;
    for (size_t side = 0; side < 2; ++side)
    {
        const int spread = side == 0 ? 0 : stereoSpread;
        for (size_t i = 0; i < (size_t) numCombs; ++i)
            combs[side][i].buffer.assign ((size_t) juce::jmax (1, (rate * (combTunings[i] + spread)) / 44100), 0.0f);
        for (size_t i = 0; i < (size_t) numAllPasses; ++i)
            allPasses[side][i].buffer.assign ((size_t) juce::jmax (1, (rate * (allPassTunings[i] + spread)) / 44100), 0.0f);
    }

    // Parameters first: resetting the smoothers then starts every gain at its target.
    lastParameters = currentParameters();
    setParameters (lastParameters);
    for (auto* smoothed : { &damping, &feedback, &dryGain, &wetGain1, &wetGain2 })
        smoothed->reset (info.sampleRate, 0.01);
    reset();
}

void ReverbPlugin::reset()
{
    for (auto* lines : { combs[0].data(), combs[1].data() })
        for (int i = 0; i < numCombs; ++i)
        {
            std::fill (lines[i].buffer.begin(), lines[i].buffer.end(), 0.0f);
            lines[i].index = 0;
            lines[i].last = 0.0f;
        }
    for (auto* lines : { allPasses[0].data(), allPasses[1].data() })
        for (int i = 0; i < numAllPasses; ++i)
        {
            std::fill (lines[i].buffer.begin(), lines[i].buffer.end(), 0.0f);
            lines[i].index = 0;
        }
}

// Real-time: [audio] ------------------------------------------------------
void ReverbPlugin::setParameters (const juce::Reverb::Parameters& p) noexcept
{
    const float wet = p.wetLevel * juceWetScale;
    dryGain.setTargetValue (p.dryLevel * juceDryScale);
    wetGain1.setTargetValue (0.5f * wet * (1.0f + p.width));
    wetGain2.setTargetValue (0.5f * wet * (1.0f - p.width));
    inputGain = 0.015f;
    damping.setTargetValue (p.damping * 0.4f);
    feedback.setTargetValue (p.roomSize * 0.28f + 0.7f);
}

namespace
{
/** Adding and taking away 0.1 flushes what would decay into denormals; it also rounds the value
    the same way on every pass, which the tank's sound depends on. */
inline float flushed (float x) noexcept
{
    x += 0.1f;
    x -= 0.1f;
    return x;
}
} // namespace

void ReverbPlugin::applyToBuffer (const PluginRenderContext& rc)
{
    juce::ScopedNoDenormals noDenormals;
    if (rc.destBuffer == nullptr || rc.bufferNumSamples <= 0 || combs[0][0].buffer.empty())
        return;
    const auto p = currentParameters();
    if (! sameParameters (p, lastParameters))
    {
        setParameters (p);
        lastParameters = p;
    }

    auto& b = *rc.destBuffer;
    const int channels = juce::jmin (2, b.getNumChannels());
    float* left = b.getWritePointer (0, rc.bufferStartSample);
    float* right = channels > 1 ? b.getWritePointer (1, rc.bufferStartSample) : nullptr;

    // Lines wrap by comparison rather than a division per line and sample.
    auto comb = [] (Line& line, float input, float damp, float feedbackLevel) noexcept
    {
        const float output = line.buffer[(size_t) line.index];
        line.last = flushed ((output * (1.0f - damp)) + (line.last * damp));
        line.buffer[(size_t) line.index] = flushed (input + (line.last * feedbackLevel));
        if (++line.index == (int) line.buffer.size())
            line.index = 0;
        return output;
    };
    auto allPass = [] (Line& line, float input) noexcept
    {
        const float buffered = line.buffer[(size_t) line.index];
        line.buffer[(size_t) line.index] = flushed (input + (buffered * 0.5f));
        if (++line.index == (int) line.buffer.size())
            line.index = 0;
        return buffered - input;
    };

    for (int i = 0; i < rc.bufferNumSamples; ++i)
    {
        if (right != nullptr)
        {
            const float input = (left[i] + right[i]) * inputGain;
            float outL = 0, outR = 0;
            const float damp = damping.getNextValue();
            const float feedbackLevel = feedback.getNextValue();
            for (size_t j = 0; j < (size_t) numCombs; ++j)
            {
                outL += comb (combs[0][j], input, damp, feedbackLevel);
                outR += comb (combs[1][j], input, damp, feedbackLevel);
            }
            for (size_t j = 0; j < (size_t) numAllPasses; ++j)
            {
                outL = allPass (allPasses[0][j], outL);
                outR = allPass (allPasses[1][j], outR);
            }
            const float dry = dryGain.getNextValue();
            const float wet1 = wetGain1.getNextValue();
            const float wet2 = wetGain2.getNextValue();
            left[i] = outL * wet1 + outR * wet2 + left[i] * dry;
            right[i] = outR * wet1 + outL * wet2 + right[i] * dry;
        }
        else
        {
            const float input = left[i] * inputGain;
            float out = 0;
            const float damp = damping.getNextValue();
            const float feedbackLevel = feedback.getNextValue();
            for (size_t j = 0; j < (size_t) numCombs; ++j)
                out += comb (combs[0][j], input, damp, feedbackLevel);
            for (size_t j = 0; j < (size_t) numAllPasses; ++j)
                out = allPass (allPasses[0][j], out);
            const float dry = dryGain.getNextValue();
            const float wet1 = wetGain1.getNextValue();
            left[i] = out * wet1 + left[i] * dry;
        }
    }
}
} // namespace zarpo::engine
