#include "engine/plugins/ReverbPlugin.h"

#include "engine/plugins/FourLanes.h"
#include "engine/plugins/WideVectors.h"

#include <cstring>
#include <utility>

namespace zarpo::engine
{
namespace
{
using namespace fourlanes;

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
    nonFinite.startStream();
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

/** Four lines to a vector (SSE2), or eight (AVX2, in the wide path only). transpose turns the
    lanes' time runs (one vector per line) into samples (one vector per sample) and back. */
struct FourCombLanes
{
    using Vector = FourLanes;
    static constexpr int width = 4;

    static void transpose (Vector (&v)[width]) noexcept { fourlanes::transpose (v[0], v[1], v[2], v[3]); }
};
#if ZARPO_WIDE_VECTORS
struct EightCombLanes
{
    typedef float Vector __attribute__ ((vector_size (8 * sizeof (float))));
    static constexpr int width = 8;

    static void transpose (Vector (&v)[width]) noexcept
    {
        // Pairs interleaved, then quads, then the halves swapped across.
        Vector t[8], u[8];
        #pragma GCC unroll 16
        for (int j = 0; j < 8; j += 2)
        {
            t[j] = __builtin_shufflevector (v[j], v[j + 1], 0, 8, 1, 9, 4, 12, 5, 13);
            t[j + 1] = __builtin_shufflevector (v[j], v[j + 1], 2, 10, 3, 11, 6, 14, 7, 15);
        }
        #pragma GCC unroll 16
        for (int j = 0; j < 8; j += 4)
            #pragma GCC unroll 16
            for (int h = 0; h < 2; ++h)
            {
                u[j + 2 * h] = __builtin_shufflevector (t[j + h], t[j + h + 2], 0, 1, 8, 9, 4, 5, 12, 13);
                u[j + 2 * h + 1] = __builtin_shufflevector (t[j + h], t[j + h + 2], 2, 3, 10, 11, 6, 7, 14, 15);
            }
        #pragma GCC unroll 16
        for (int j = 0; j < 4; ++j)
        {
            v[j] = __builtin_shufflevector (u[j], u[j + 4], 0, 1, 2, 3, 8, 9, 10, 11);
            v[j + 4] = __builtin_shufflevector (u[j], u[j + 4], 4, 5, 6, 7, 12, 13, 14, 15);
        }
    }
};
#endif

/** One step of a group of damped combs: output holds the lines' outputs for a sample and takes
    what they write. Lane by lane exactly the sums a single comb does. */
template <typename V>
inline void combStep (V& output, V& last, float in, float d, float fb) noexcept
{
    V l = (output * (1.0f - d)) + (last * d);
    l += 0.1f;   // flushed, as in a single comb
    l -= 0.1f;
    last = l;
    V written = in + (l * fb);
    written += 0.1f;
    written -= 0.1f;
    output = written;
}

/** The damped combs of a pass, all of them side by side: their recursions do not depend on each
    other, so each sample works on all lines at once, Lanes::width lines to a vector. The lines
    are read and written straight in their buffers, width samples of width lines at a time turned
    rows to columns in registers; where a line wraps, a new stretch starts, and a stretch's last
    few samples go lane by lane. Each side's comb output (sums[side]) is the sum of its lines'
    outputs, taken in line order. */
template <typename Lanes, int groups>
void runCombs (ReverbPlugin::Line* const* lines, float* const* sums, const float* input, const float* damp,
               const float* feedbackLevel, int n) noexcept
{
    using V = typename Lanes::Vector;
    constexpr int w = Lanes::width, numLines = groups * w, groupsPerSide = 8 / w;
    float lastLanes[numLines];
    int index[numLines];
    for (int j = 0; j < numLines; ++j)
    {
        lastLanes[j] = lines[j]->last;
        index[j] = lines[j]->index;
    }
    V last[groups];
    std::memcpy (last, lastLanes, sizeof (last));
    for (int done = 0; done < n;)
    {
        int run = n - done;
        float* at[numLines];
        #pragma GCC unroll 16
        for (int j = 0; j < numLines; ++j)
        {
            at[j] = lines[j]->buffer.data() + index[j];
            run = std::min (run, (int) lines[j]->buffer.size() - index[j]);
        }
        const int end = done + run;
        int i = done;
        for (; i + w <= end; i += w)
        {
            V rows[groups][w];
            #pragma GCC unroll 16
            for (int g = 0; g < groups; ++g)
            {
                float* total = sums[g / groupsPerSide] + i;
                V t;
                std::memcpy (&t, total, sizeof (V));
                #pragma GCC unroll 16
                for (int j = 0; j < w; ++j)
                {
                    std::memcpy (&rows[g][j], at[g * w + j] + (i - done), sizeof (V));
                    t = t + rows[g][j];
                }
                std::memcpy (total, &t, sizeof (V));
                Lanes::transpose (rows[g]);
            }
            #pragma GCC unroll 16
            for (int k = 0; k < w; ++k)
            {
                const float d = damp[i + k], in = input[i + k], fb = feedbackLevel[i + k];
                #pragma GCC unroll 16
                for (int g = 0; g < groups; ++g)
                    combStep (rows[g][k], last[g], in, d, fb);
            }
            #pragma GCC unroll 16
            for (int g = 0; g < groups; ++g)
            {
                Lanes::transpose (rows[g]);
                #pragma GCC unroll 16
                for (int j = 0; j < w; ++j)
                    std::memcpy (at[g * w + j] + (i - done), &rows[g][j], sizeof (V));
            }
        }
        for (; i < end; ++i)
            #pragma GCC unroll 16
            for (int g = 0; g < groups; ++g)
            {
                V row;
                float& total = sums[g / groupsPerSide][i];
                #pragma GCC unroll 16
                for (int j = 0; j < w; ++j)
                {
                    row[j] = at[g * w + j][i - done];
                    total = total + row[j];
                }
                combStep (row, last[g], input[i], damp[i], feedbackLevel[i]);
                #pragma GCC unroll 16
                for (int j = 0; j < w; ++j)
                    at[g * w + j][i - done] = row[j];
            }
        #pragma GCC unroll 16
        for (int j = 0; j < numLines; ++j)
            if ((index[j] += run) == (int) lines[j]->buffer.size())
                index[j] = 0;
        done = end;
    }
    std::memcpy (lastLanes, last, sizeof (last));
    for (int j = 0; j < numLines; ++j)
    {
        lines[j]->last = lastLanes[j];
        lines[j]->index = index[j];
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

/** Asks the cache for n samples of a line, starting ahead samples after its position. */
inline void prefetchStretch (const ReverbPlugin::Line& line, int ahead, int n) noexcept
{
    constexpr int floatsPerCacheLine = 16;
    const int size = (int) line.buffer.size();
    int at = line.index + ahead;
    at = at >= size ? at - size : at;
    for (int k = 0; k < n + floatsPerCacheLine; k += floatsPerCacheLine)
    {
        __builtin_prefetch (line.buffer.data() + at, 1, 3);
        at += floatsPerCacheLine;
        at = at >= size ? at - size : at;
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
    nonFinite.run (rc, NonFiniteGuard::Check::InputAndOutput, [&] { processBlock (rc); }, [this] { reset(); });
}

void ReverbPlugin::processBlock (const PluginRenderContext& rc)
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
#if ZARPO_WIDE_VECTORS
    if (widevectors::enabled())
    {
        processPassesWide (left, right, rc.bufferNumSamples);
        return;
    }
#endif
    processPasses<FourCombLanes> (left, right, rc.bufferNumSamples);
}

#if ZARPO_WIDE_VECTORS
ZARPO_WIDE_FUNCTION void ReverbPlugin::processPassesWide (float* left, float* right, int numSamples) noexcept
{
    processPasses<EightCombLanes> (left, right, numSamples);
}
#endif

template <typename Lanes>
void ReverbPlugin::processPasses (float* left, float* right, int numSamples) noexcept
{
    const int channels = right != nullptr ? 2 : 1;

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
    for (int done = 0; done < numSamples; done += passLength)
    {
        const int n = std::min (passLength, numSamples - done);
        // The tank's lines of many reverbs do not fit in the cache: ask for the next pass's
        // stretch of every line while this pass works on what it already has.
        for (int side = 0; side < channels; ++side)
        {
            for (const auto& line : combs[(size_t) side])
                prefetchStretch (line, n, passLength);
            for (const auto& line : allPasses[(size_t) side])
                prefetchStretch (line, n, passLength);
        }
        float* l = left + done;
        float* r = right != nullptr ? right + done : nullptr;
        const float gain = inputGain;
        if (r != nullptr)
            for (int i = 0; i < n; ++i)
                input[(size_t) i] = (l[i] + r[i]) * gain;
        else
            for (int i = 0; i < n; ++i)
                input[(size_t) i] = l[i] * gain;
        fill (damping, damp.data(), n);
        fill (feedback, feedbackLevel.data(), n);
        fill (dryGain, dry.data(), n);
        fill (wetGain1, wet1.data(), n);
        if (r != nullptr)
            fill (wetGain2, wet2.data(), n);

        std::fill (outL.begin(), outL.begin() + n, 0.0f);
        float* sums[2] = { outL.data(), outR.data() };
        if (r != nullptr)
        {
            std::fill (outR.begin(), outR.begin() + n, 0.0f);
            runCombs<Lanes, 16 / Lanes::width> (combLines, sums, input.data(), damp.data(), feedbackLevel.data(), n);
        }
        else
        {
            runCombs<Lanes, 8 / Lanes::width> (combLines, sums, input.data(), damp.data(), feedbackLevel.data(), n);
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
