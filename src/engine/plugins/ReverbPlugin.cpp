#include "engine/plugins/ReverbPlugin.h"

#include <utility>

namespace zarpo::engine
{
namespace
{
// juce::Reverb multiplies its wet and dry levels by these; dividing them out makes dry level 1 unity.
constexpr float juceWetScale = 3.0f, juceDryScale = 2.0f;

/** Samples per pass; never more than the shortest comb, so a pass reads each comb sample before
    it writes it. */
constexpr int maxChunk = 256;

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
    passLength = maxChunk;
    for (const auto& line : combs[0])
        passLength = std::min (passLength, (int) line.buffer.size());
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

/** The damped combs of a pass, all N of them side by side: their recursions do not depend on
    each other, so each sample works on all lines at once, lane by lane exactly the sums a single
    comb does. The lines' outputs were read beforehand. */
typedef float EightLanes __attribute__ ((vector_size (8 * sizeof (float))));
typedef float SixteenLanes __attribute__ ((vector_size (16 * sizeof (float))));

template <typename Lanes, size_t... lane>
void runCombs (ReverbPlugin::Line* const* lines, const float* input, const float* damp, const float* feedbackLevel,
               int n, std::index_sequence<lane...>) noexcept
{
    constexpr int N = (int) sizeof... (lane);
    static_assert (sizeof (Lanes) == N * sizeof (float));
    Lanes last;
    for (int j = 0; j < N; ++j)
        last[j] = lines[j]->last;

    for (int done = 0; done < n;)
    {
        // Up to the first line that wraps; then every line moves on by the same run.
        int run = n - done;
        float* at[N];
        for (int j = 0; j < N; ++j)
        {
            at[j] = lines[j]->buffer.data() + lines[j]->index;
            run = std::min (run, (int) lines[j]->buffer.size() - lines[j]->index);
        }
        for (int i = 0; i < run; ++i)
        {
            const Lanes output { at[lane][i]... };
            const float d = damp[done + i];
            last = (output * (1.0f - d)) + (last * d);
            last += 0.1f;   // flushed, as in a single comb
            last -= 0.1f;
            Lanes written = input[done + i] + (last * feedbackLevel[done + i]);
            written += 0.1f;
            written -= 0.1f;
            ((at[lane][i] = written[lane]), ...);
        }
        for (int j = 0; j < N; ++j)
            if ((lines[j]->index += run) == (int) lines[j]->buffer.size())
                lines[j]->index = 0;
        done += run;
    }

    for (int j = 0; j < N; ++j)
        lines[j]->last = last[j];
}

/** Adds what the comb's line holds for the next n samples into sum (the comb's output). */
void addCombOutput (const ReverbPlugin::Line& line, float* __restrict sum, int n) noexcept
{
    const int size = (int) line.buffer.size();
    for (int done = 0, index = line.index; done < n;)
    {
        const int run = std::min (n - done, size - index);
        const float* __restrict from = line.buffer.data() + index;
        for (int i = 0; i < run; ++i)
            sum[done + i] += from[i];
        done += run;
        index = index + run == size ? 0 : index + run;
    }
}

/** Runs n samples of x through an all-pass line, in place. */
void runAllPass (ReverbPlugin::Line& line, float* __restrict x, int n) noexcept
{
    const int size = (int) line.buffer.size();
    for (int done = 0; done < n;)
    {
        const int run = std::min (n - done, size - line.index);
        float* __restrict buffer = line.buffer.data() + line.index;
        float* __restrict io = x + done;
        for (int i = 0; i < run; ++i)
        {
            const float input = io[i];
            const float buffered = buffer[i];
            buffer[i] = flushed (input + (buffered * 0.5f));
            io[i] = buffered - input;
        }
        done += run;
        if ((line.index += run) == size)
            line.index = 0;
    }
}

/** The next n values of a smoother. */
void fill (juce::SmoothedValue<float>& smoothed, float* to, int n) noexcept
{
    if (! smoothed.isSmoothing())
    {
        std::fill (to, to + n, smoothed.getTargetValue());
        return;
    }
    for (int i = 0; i < n; ++i)
        to[i] = smoothed.getNextValue();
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

    // A pass at a time, each line over the whole pass with its state in locals: the combs read
    // their outputs, then recur all together; the all-passes run one after the other, as each
    // feeds the next.
    Line* combLines[2 * numCombs];
    for (size_t j = 0; j < (size_t) numCombs; ++j)
    {
        combLines[j] = &combs[0][j];
        combLines[numCombs + j] = &combs[1][j];
    }
    std::array<float, maxChunk> input, damp, feedbackLevel, dry, wet1, wet2, outL, outR;
    for (int done = 0; done < rc.bufferNumSamples; done += passLength)
    {
        const int n = std::min (passLength, rc.bufferNumSamples - done);
        float* l = left + done;
        float* r = right != nullptr ? right + done : nullptr;
        for (int i = 0; i < n; ++i)
            input[(size_t) i] = (r != nullptr ? l[i] + r[i] : l[i]) * inputGain;
        fill (damping, damp.data(), n);
        fill (feedback, feedbackLevel.data(), n);
        fill (dryGain, dry.data(), n);
        fill (wetGain1, wet1.data(), n);
        if (r != nullptr)
            fill (wetGain2, wet2.data(), n);

        std::fill (outL.begin(), outL.begin() + n, 0.0f);
        for (size_t j = 0; j < (size_t) numCombs; ++j)
            addCombOutput (combs[0][j], outL.data(), n);
        if (r != nullptr)
        {
            std::fill (outR.begin(), outR.begin() + n, 0.0f);
            for (size_t j = 0; j < (size_t) numCombs; ++j)
                addCombOutput (combs[1][j], outR.data(), n);
            runCombs<SixteenLanes> (combLines, input.data(), damp.data(), feedbackLevel.data(), n,
                                    std::make_index_sequence<2 * numCombs>());
        }
        else
        {
            runCombs<EightLanes> (combLines, input.data(), damp.data(), feedbackLevel.data(), n,
                                 std::make_index_sequence<numCombs>());
        }

        for (size_t j = 0; j < (size_t) numAllPasses; ++j)
            runAllPass (allPasses[0][j], outL.data(), n);
        if (r != nullptr)
        {
            for (size_t j = 0; j < (size_t) numAllPasses; ++j)
                runAllPass (allPasses[1][j], outR.data(), n);
            for (int i = 0; i < n; ++i)
            {
                const float oL = outL[(size_t) i], oR = outR[(size_t) i];
                l[i] = oL * wet1[(size_t) i] + oR * wet2[(size_t) i] + l[i] * dry[(size_t) i];
                r[i] = oR * wet1[(size_t) i] + oL * wet2[(size_t) i] + r[i] * dry[(size_t) i];
            }
        }
        else
        {
            for (int i = 0; i < n; ++i)
                l[i] = outL[(size_t) i] * wet1[(size_t) i] + l[i] * dry[(size_t) i];
        }
    }
}
} // namespace zarpo::engine
