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

/** The damped combs of a pass, all N of them side by side: their recursions do not depend on
    each other, so each sample works on all lines at once, lane by lane exactly the sums a single
    comb does. The lines' samples go through a table of the pass, one row per sample and one
    column per line, turned four lines by four samples at a time: so the recursion reads and
    writes whole rows, and no sample gathers from sixteen places. */
constexpr int maxLanes = 16;
struct alignas (64) PassTable
{
    float rows[maxChunk][maxLanes];
};

/** Calls f (i, run, at) for stretches of the next n samples in which none of the four lines
    wraps; at[j] points at line j's sample for the stretch's start. With advance, the lines move
    on by n. */
template <typename F>
void inStretches (ReverbPlugin::Line* const* lines, int n, bool advance, F&& f) noexcept
{
    int index[4] = { lines[0]->index, lines[1]->index, lines[2]->index, lines[3]->index };
    for (int done = 0; done < n;)
    {
        int run = n - done;
        float* at[4];
        for (int j = 0; j < 4; ++j)
        {
            at[j] = lines[j]->buffer.data() + index[j];
            run = std::min (run, (int) lines[j]->buffer.size() - index[j]);
        }
        f (done, run, at);
        for (int j = 0; j < 4; ++j)
            if ((index[j] += run) == (int) lines[j]->buffer.size())
                index[j] = 0;
        done += run;
    }
    if (advance)
        for (int j = 0; j < 4; ++j)
            lines[j]->index = index[j];
}

/** Copies the next n outputs of four lines into columns column.. of the table, and adds them,
    line after line, into sum (the side's comb output). */
void readFour (ReverbPlugin::Line* const* lines, PassTable& table, int column, float* __restrict sum, int n) noexcept
{
    inStretches (lines, n, false, [&table, column, sum] (int start, int run, float* const* at)
    {
        // Everything in locals: the stores below could otherwise alias what the loop reads
        // through the closure, and every pointer would be read again after each store.
        const float* __restrict l0 = at[0];
        const float* __restrict l1 = at[1];
        const float* __restrict l2 = at[2];
        const float* __restrict l3 = at[3];
        float* __restrict out = &table.rows[start][column];
        float* __restrict total = sum + start;
        constexpr int rowStride = maxLanes;
        int i = 0;
        for (; i + 4 <= run; i += 4)
        {
            FourLanes a = loadFour (l0 + i), b = loadFour (l1 + i), c = loadFour (l2 + i), d = loadFour (l3 + i);
            storeFour (total + i, (((loadFour (total + i) + a) + b) + c) + d);
            transpose (a, b, c, d);
            float* row = out + i * rowStride;
            storeFour (row, a);
            storeFour (row + rowStride, b);
            storeFour (row + 2 * rowStride, c);
            storeFour (row + 3 * rowStride, d);
        }
        for (; i < run; ++i)
        {
            const float a = l0[i], b = l1[i], c = l2[i], d = l3[i];
            total[i] = (((total[i] + a) + b) + c) + d;
            float* row = out + i * rowStride;
            row[0] = a;
            row[1] = b;
            row[2] = c;
            row[3] = d;
        }
    });
}

/** Writes columns column.. of the table's first n rows back into four lines, which move on. */
void writeFour (ReverbPlugin::Line* const* lines, const PassTable& table, int column, int n) noexcept
{
    inStretches (lines, n, true, [&table, column] (int start, int run, float* const* at)
    {
        float* __restrict l0 = at[0];
        float* __restrict l1 = at[1];
        float* __restrict l2 = at[2];
        float* __restrict l3 = at[3];
        const float* __restrict in = &table.rows[start][column];
        constexpr int rowStride = maxLanes;
        int i = 0;
        for (; i + 4 <= run; i += 4)
        {
            const float* row = in + i * rowStride;
            FourLanes a = loadFour (row), b = loadFour (row + rowStride);
            FourLanes c = loadFour (row + 2 * rowStride), d = loadFour (row + 3 * rowStride);
            transpose (a, b, c, d);
            storeFour (l0 + i, a);
            storeFour (l1 + i, b);
            storeFour (l2 + i, c);
            storeFour (l3 + i, d);
        }
        for (; i < run; ++i)
        {
            const float* row = in + i * rowStride;
            l0[i] = row[0];
            l1[i] = row[1];
            l2[i] = row[2];
            l3[i] = row[3];
        }
    });
}

/** The recursion over the table: each row holds the lines' outputs and takes what they write;
    Lanes::width lines to a vector, so every group's state stays in a register. */
template <typename Lanes, size_t... group>
void runCombs (ReverbPlugin::Line* const* lines, PassTable& table, const float* input, const float* damp,
               const float* feedbackLevel, int n, std::index_sequence<group...>) noexcept
{
    using V = typename Lanes::Vector;
    constexpr size_t w = Lanes::width;
    V last[sizeof... (group)];
    for (size_t g = 0; g < sizeof... (group); ++g)
        for (size_t j = 0; j < w; ++j)
            last[g][j] = lines[w * g + j]->last;
    for (int i = 0; i < n; ++i)
    {
        const float d = damp[i], keep = 1.0f - d, in = input[i], fb = feedbackLevel[i];
        float* row = table.rows[i];
        auto step = [&] (size_t g) noexcept
        {
            V output;
            std::memcpy (&output, row + w * g, sizeof (V));
            V l = (output * keep) + (last[g] * d);
            l += 0.1f;   // flushed, as in a single comb
            l -= 0.1f;
            last[g] = l;
            V written = in + (l * fb);
            written += 0.1f;
            written -= 0.1f;
            std::memcpy (row + w * g, &written, sizeof (V));
        };
        (step (group), ...);
    }
    for (size_t g = 0; g < sizeof... (group); ++g)
        for (size_t j = 0; j < w; ++j)
            lines[w * g + j]->last = last[g][j];
}

/** Four lines to a vector (SSE2), or eight (AVX2, in the wide path only). */
struct FourCombLanes
{
    using Vector = FourLanes;
    static constexpr size_t width = 4;
};
#if ZARPO_WIDE_VECTORS
struct EightCombLanes
{
    typedef float Vector __attribute__ ((vector_size (8 * sizeof (float))));
    static constexpr size_t width = 8;
};
#endif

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
    PassTable table;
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

        // Each side's comb output is the sum of its lines' outputs, taken in line order.
        std::fill (outL.begin(), outL.begin() + n, 0.0f);
        readFour (combLines, table, 0, outL.data(), n);
        readFour (combLines + 4, table, 4, outL.data(), n);
        if (r != nullptr)
        {
            std::fill (outR.begin(), outR.begin() + n, 0.0f);
            readFour (combLines + 8, table, 8, outR.data(), n);
            readFour (combLines + 12, table, 12, outR.data(), n);
            runCombs<Lanes> (combLines, table, input.data(), damp.data(), feedbackLevel.data(), n,
                             std::make_index_sequence<16 / Lanes::width>());
        }
        else
        {
            runCombs<Lanes> (combLines, table, input.data(), damp.data(), feedbackLevel.data(), n,
                             std::make_index_sequence<8 / Lanes::width>());
        }
        for (int group = 0; group < (r != nullptr ? 4 : 2); ++group)
            writeFour (combLines + 4 * group, table, 4 * group, n);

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
