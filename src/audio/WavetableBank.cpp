/*
 * Builds the single-cycle waveforms of a wavetable synth and reads them back for a block of
 * phases. The constructor fills eight stacks of five frames, mostly by adding sines from a list of
 * harmonic amplitudes, then makeLevels derives copies with fewer and fewer harmonics. At play time
 * levelFor picks a level, or a pair to mix, from how far the pitch lies above what the full frame
 * can carry. addLookups then interpolates between samples, frames and levels and adds the result
 * to the caller's sums. Through shared, the process uses one bank that is read only once built.
 */
#include "audio/WavetableBank.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace zarpo
{
namespace
{
// Frames are computed in single precision throughout, with 2 pi rounded to float once.
constexpr float twoPi = 6.2831855f;
constexpr float pi = 3.1415927f;
constexpr float silentAmplitude = 1.0e-8f;

using Frame = WavetableBank::Frame;
using Amplitudes = std::array<float, WavetableBank::numHarmonics + 1>;   // index n = harmonic n; 0 unused

// A frame whose peak is at or below silentAmplitude stays as it is, so near-silence is neither
// divided by zero nor blown up to full level.
void normalise (Frame& frame) noexcept
{
    float peak = 0.0f;
    for (auto x : frame)
        peak = std::max (peak, std::abs (x));
    // Dividing (rather than scaling by the reciprocal) puts the peak at exactly 1.
    if (peak > silentAmplitude)
        for (auto& x : frame)
            x /= peak;
}

// Unlike additive, this takes fractional cycle counts, and it leaves the frame unnormalised so
// that several partials can be summed first.
void addSine (Frame& frame, float cyclesPerFrame, float amplitude) noexcept
{
    for (int k = 0; k < WavetableBank::frameSize; ++k)
        frame[(size_t) k] += amplitude * std::sin ((float) k * (1.0f / (float) WavetableBank::frameSize) * (cyclesPerFrame * twoPi));
}

// Harmonics weaker than silentAmplitude are skipped to save a whole pass of sines. Because the sum
// is normalised, only the ratios between the amplitudes matter.
Frame additive (const Amplitudes& a) noexcept
{
    Frame frame {};
    for (int n = 1; n <= WavetableBank::numHarmonics; ++n)
        if (std::abs (a[(size_t) n]) >= silentAmplitude)
            for (int k = 0; k < WavetableBank::frameSize; ++k)
                frame[(size_t) k] += a[(size_t) n] * std::sin ((float) k * (1.0f / (float) WavetableBank::frameSize) * ((float) n * twoPi));
    normalise (frame);
    return frame;
}

template <class Fn>
Amplitudes amplitudes (Fn&& amplitudeOf)
{
    Amplitudes a {};
    for (int n = 1; n <= WavetableBank::numHarmonics; ++n)
        a[(size_t) n] = amplitudeOf (n);
    return a;
}

// The signs alternate (1, -1/2, 1/3), so the ramp rises through zero at the frame's start and
// jumps halfway through it.
float saw (int n) noexcept { return (n % 2 == 1 ? 1.0f : -1.0f) / (float) n; }

// The bell is 1 at the centre and about 0.61 one width away; it never cuts a harmonic off sharply.
float gaussian (int n, float centre, float width) noexcept
{
    const auto d = ((float) n - centre) / width;
    return std::exp (-0.5f * d * d);
}

Frame sawFrame() { return additive (amplitudes (saw)); }

Frame sineFrame() { return additive (amplitudes ([] (int n) { return n == 1 ? 1.0f : 0.0f; })); }

void name (WavetableBank::Stack& stack, const char* stackName, std::array<const char*, WavetableBank::framesPerStack> frameNames)
{
    stack.name = stackName;
    for (size_t i = 0; i < frameNames.size(); ++i)
        stack.frameNames[i] = frameNames[i];
}

void generatePwm (WavetableBank::Stack& stack)
{
    const float widths[] = { 0.1f, 0.25f, 0.5f, 0.75f, 0.9f };
    // At width 0.5 harmonic 1 gets 0.318, harmonic 2 next to nothing and harmonic 3 -0.106. Widths
    // w and 1 - w share the same strengths, with the even harmonics inverted.
    for (size_t i = 0; i < 5; ++i)
        stack.frames[i] = additive (amplitudes ([w = widths[i]] (int n) { return std::sin (w * ((float) n * pi)) / ((float) n * pi); }));
    name (stack, "PWM", { "PW 10%", "PW 25%", "PW 50%", "PW 75%", "PW 90%" });
}

void generateFormant (WavetableBank::Stack& stack)
{
    const float centres[] = { 3.0f, 8.0f, 16.0f, 28.0f, 45.0f };
    const float widths[] = { 4.0f, 6.0f, 8.0f, 10.0f, 12.0f };
    for (size_t i = 0; i < 5; ++i)
    {
        auto a = amplitudes ([c = centres[i], w = widths[i]] (int n) { return gaussian (n, c, w) / (float) n; });
        // The fundamental is set by hand because the bell may miss it: centred on 45 with width
        // 12, it would give harmonic 1 only about 0.001.
        a[1] = 0.3f;
        stack.frames[i] = additive (a);
    }
    name (stack, "Formant", { "Low", "Mid-Low", "Mid", "Mid-High", "High" });
}

void generateDigital (WavetableBank::Stack& stack)
{
    const int levels[] = { 0, 16, 8, 4, 2 };
    for (size_t i = 0; i < 5; ++i)
    {
        auto frame = sawFrame();
        // Level 0 keeps the plain saw and also avoids a division by zero.
        if (const auto l = (float) levels[i]; l > 0.0f)
        {
            // With l = 2 the samples land on -1, -0.5, 0, 0.5 or 1; 0.3 becomes round (0.6) / 2 =
            // 0.5.
            for (auto& x : frame)
                x = std::round (l * x) / l;   // halves round away from zero
            normalise (frame);
        }
        stack.frames[i] = frame;
    }
    name (stack, "Digital", { "Clean", "4-bit", "3-bit", "2-bit", "1-bit" });
}

void generateMetallic (WavetableBank::Stack& stack)
{
    struct Partial { float ratio, amplitude; };
    const std::vector<std::vector<Partial>> frames = {
        { { 1.0f, 1.0f }, { 2.76f, 0.6f }, { 5.4f, 0.3f }, { 8.93f, 0.1f } },
        { { 1.0f, 1.0f }, { 3.14f, 0.5f }, { 6.28f, 0.25f }, { 11.0f, 0.12f }, { 15.7f, 0.06f } },
        { { 1.0f, 1.0f }, { 1.41f, 0.8f }, { 2.82f, 0.6f }, { 4.24f, 0.4f }, { 5.65f, 0.3f }, { 7.07f, 0.2f } },
        { { 1.0f, 1.0f }, { 2.0f, 0.7f }, { 3.5f, 0.5f }, { 5.19f, 0.3f }, { 7.27f, 0.2f }, { 9.8f, 0.1f }, { 12.6f, 0.05f } },
        { { 1.0f, 0.8f }, { 1.17f, 0.7f }, { 2.33f, 0.6f }, { 3.71f, 0.5f }, { 5.43f, 0.4f }, { 7.89f, 0.3f }, { 11.3f, 0.2f }, { 15.7f, 0.15f } },
    };
    for (size_t i = 0; i < 5; ++i)
    {
        Frame frame {};
        // A ratio such as 2.76 ends the frame partway through a cycle, so the looped frame can
        // step at its wrap. makeLevels later sees that step as ordinary harmonics of the frame.
        for (const auto& partial : frames[i])
            addSine (frame, partial.ratio, partial.amplitude);
        normalise (frame);
        stack.frames[i] = frame;
    }
    name (stack, "Metallic", { "Bell", "Chime", "Clang", "Ring", "Noise" });
}

void generateWarm (WavetableBank::Stack& stack)
{
    stack.frames[0] = sineFrame();
    const float drives[] = { 1.5f, 3.0f, 8.0f, 20.0f };
    for (size_t i = 1; i < 5; ++i)
    {
        auto frame = sawFrame();
        // The saw peaks at 1, so a drive of 1.5 tops out at tanh (1.5) = 0.905, which normalise
        // lifts back to 1; a drive of 20 flattens the ramp almost to a square.
        for (auto& x : frame)
            x = std::tanh (drives[i - 1] * x);
        normalise (frame);
        stack.frames[i] = frame;
    }
    name (stack, "Warm", { "Pure", "Soft", "Drive", "Saturate", "Crush" });
}

void generateEthereal (WavetableBank::Stack& stack)
{
    const float blends[] = { 0.05f, 0.15f, 0.35f, 0.65f, 1.0f };
    for (size_t i = 0; i < 5; ++i)
    {
        const auto b = blends[i];
        stack.frames[i] = additive (amplitudes ([b] (int n)
        {
            // Even harmonics fall off as 1 / n squared, odd ones as 1 / n, with the odd weight
            // capped at 1. At b = 0.35 harmonic 2 gets 0.0875 and harmonic 3 gets 0.333.
            if (n % 2 == 0)
                return b / (float) (n * n);
            const auto odd = 1.0f / (float) n;
            return 3.0f * b < 1.0f ? odd * (3.0f * b) : odd;
        }));
    }
    name (stack, "Ethereal", { "Hollow", "Sparse", "Open", "Dense", "Shimmer" });
}

void generateVocal (WavetableBank::Stack& stack)
{
    struct Formants { float c1, c2, c3, w1, w2, w3; };
    const Formants vowels[] = {
        { 5.4f, 8.5f, 19.2f, 3.0f, 4.0f, 5.0f },   // Ah
        { 2.1f, 17.7f, 22.3f, 2.0f, 3.0f, 4.0f },  // Ee
        { 2.3f, 5.0f, 17.7f, 2.0f, 3.0f, 5.0f },   // Oo
        { 3.8f, 6.5f, 19.2f, 2.5f, 3.5f, 5.0f },   // Oh
        { 4.8f, 7.7f, 16.2f, 3.0f, 4.0f, 5.0f },   // Uh
    };
    for (size_t i = 0; i < 5; ++i)
    {
        const auto v = vowels[i];
        stack.frames[i] = additive (amplitudes ([v] (int n)
        {
            // The 0.1 keeps harmonics between and above the formants present. For the first vowel,
            // harmonic 5 gets (0.991 + 0.477 + 0.007 + 0.1) / 5 = 0.315.
            return (gaussian (n, v.c1, v.w1) + 0.7f * gaussian (n, v.c2, v.w2) + 0.4f * gaussian (n, v.c3, v.w3) + 0.1f) / (float) n;
        }));
    }
    name (stack, "Vocal", { "Ah", "Ee", "Oo", "Oh", "Uh" });
}
} // namespace

void WavetableBank::makeLevels (Stack& stack)
{
    // Harmonics by a plain transform in double precision, read back one level at a time from
    // the top (fewest harmonics) down, each level adding the harmonics the one above lacks.
    constexpr int n = frameSize;
    // One cycle of each is enough: harmonic h at sample k has the angle of entry (h * k) % n, so
    // no further sines are computed.
    std::vector<double> cosine ((size_t) n), sine ((size_t) n);
    for (int k = 0; k < n; ++k)
    {
        cosine[(size_t) k] = std::cos (juce::MathConstants<double>::twoPi * (double) k / (double) n);
        sine[(size_t) k] = std::sin (juce::MathConstants<double>::twoPi * (double) k / (double) n);
    }

    // Level 0 is the full frame itself, so level L is stored at index L - 1.
    stack.bandLimited.assign ((size_t) numLevels - 1, Frames {});
    std::vector<double> sum ((size_t) n);
    for (size_t f = 0; f < (size_t) framesPerStack; ++f)
    {
        const auto& frame = stack.frames[f];
        double mean = 0.0;
        for (auto x : frame)
            mean += (double) x;
        // The frame's mean belongs to every level; without it, levels would differ by a constant
        // offset and crossfades would shift the signal.
        std::fill (sum.begin(), sum.end(), mean / (double) n);

        // The counter and sum carry on from level to level and start afresh for each frame.
        // Resetting either inside the level loop would add harmonics twice or lose them.
        int harmonic = 1;
        for (int level = numLevels - 1; level >= 1; --level)
        {
            // The shift binds before the comparison: level 1 keeps half of numHarmonics, level 2 a
            // quarter.
            for (; harmonic <= numHarmonics >> level; ++harmonic)
            {
                double a = 0.0, b = 0.0;
                for (int k = 0; k < n; ++k)
                {
                    const auto m = (size_t) ((harmonic * k) % n);
                    a += (double) frame[(size_t) k] * cosine[m];
                    b += (double) frame[(size_t) k] * sine[m];
                }
                // A unit sine correlated with itself over n samples sums to n / 2, so 2 / n turns
                // the sums into amplitudes.
                a *= 2.0 / (double) n;
                b *= 2.0 / (double) n;
                for (int k = 0; k < n; ++k)
                {
                    const auto m = (size_t) ((harmonic * k) % n);
                    sum[(size_t) k] += a * cosine[m] + b * sine[m];
                }
            }
            // Levels are not normalised again, so a harmonic two levels share has the same
            // strength in both and keeps it through a crossfade.
            auto& out = stack.bandLimited[(size_t) level - 1][f];
            for (int k = 0; k < n; ++k)
                out[(size_t) k] = (float) sum[(size_t) k];
        }
    }
}

// The order must match the indices the constructor fills, and the words match the generators' name
// calls.
const char* const WavetableBank::stackNames[numStacks] = { "Basic", "PWM", "Formant", "Digital", "Metallic", "Warm", "Ethereal", "Vocal" };

WavetableBank::WavetableBank()
{
    generateBasicStack (stacks[0]);
    generatePwm (stacks[1]);
    generateFormant (stacks[2]);
    generateDigital (stacks[3]);
    generateMetallic (stacks[4]);
    generateWarm (stacks[5]);
    generateEthereal (stacks[6]);
    generateVocal (stacks[7]);
    // Runs last because it reads the finished frames; a frame changed afterwards would no longer
    // match its levels.
    for (auto& stack : stacks)
        makeLevels (stack);
}

// The first call allocates and computes the whole bank, and other threads calling meanwhile wait
// for it, so make that call before audio runs. Later calls just return the bank.
const WavetableBank& WavetableBank::shared()
{
    // Made on the heap and kept to the end of the process: an instrument released while static
    // objects are destroyed never finds its frames gone.
    static const WavetableBank* const bank = new WavetableBank();
    return *bank;
}

void WavetableBank::generateBasicStack (Stack& stack)
{
    stack.frames[0] = sineFrame();
    stack.frames[1] = additive (amplitudes ([] (int n)
    {
        if (n % 2 == 0)
            return 0.0f;
        // Odd harmonics run 1, -1/9, 1/25; without the alternating sign the peaks would not form a
        // triangle.
        return (((n - 1) / 2) % 2 == 0 ? 1.0f : -1.0f) / (float) (n * n);
    }));
    stack.frames[2] = sawFrame();
    stack.frames[3] = additive (amplitudes ([] (int n) { return n % 2 == 1 ? 1.0f / (float) n : 0.0f; }));
    stack.frames[4] = additive (amplitudes ([] (int n)
    {
        // The angle is n quarter turns, so odd harmonics alternate in sign and even ones come out
        // next to nothing: harmonic 3 gets -0.106.
        return n == 1 ? 0.0f : std::sin (twoPi * (float) n * 0.25f) / (pi * (float) n);
    }));
    name (stack, "Basic", { "Sine", "Triangle", "Saw", "Square", "Pulse" });
}

//==============================================================================
namespace
{
/** std::floor for a magnitude below 2^31, in operations a vector loop has. [any] */
inline float floorBelow2To31 (float x) noexcept
{
    // In integers, so that the correction below zero is no branch around a float operation.
    const auto truncated = (std::int32_t) x;
    // For -0.25 the cast gives 0, which is greater, so 1 is taken off to give -1; -2.0 stays -2.
    // Unsigned arithmetic keeps the subtraction free of signed overflow.
    return (float) (std::int32_t) ((std::uint32_t) truncated - (std::uint32_t) ((float) truncated > x));
}

/** One frame's sample at a read point, interpolated as readFrames does it. */
inline float sampleOf (const WavetableBank::Frame& frame, int j, int j2, float blend) noexcept
{
    // Samples 0.2 and 0.6 with a blend of 0.25 give 0.3.
    return frame[(size_t) j] + blend * (frame[(size_t) j2] - frame[(size_t) j]);
}

/** The frame pair's crossfade at each read point (frame b alone at the end of the range), and
    with a level blend the same on the next level's pair, added into sums. */
template <bool lastFrame, bool blendLevels>
void addSamples (const WavetableBank::Frames& lower, const WavetableBank::Frames& upper, int frame, float frameBlend,
                 float levelBlend, const int* samples, const int* nexts, const float* blends, float* sums, int numSamples) noexcept
{
    const auto& a = lower[(size_t) frame];
    // The frame after this one must exist, so at the end of the morph range the caller passes the
    // last pair, not the last frame.
    const auto& b = lower[(size_t) frame + 1];
    const auto& upperA = upper[(size_t) frame];
    const auto& upperB = upper[(size_t) frame + 1];
    // Both choices are template arguments, so the loop holds no branch on them.
    for (int k = 0; k < numSamples; ++k)
    {
        const int j = samples[k], j2 = nexts[k];
        const float t = blends[k];
        const float sampleB = sampleOf (b, j, j2, t);
        float value = sampleB;
        if constexpr (! lastFrame)
        {
            const float sampleA = sampleOf (a, j, j2, t);
            value = sampleA + frameBlend * (sampleB - sampleA);
        }
        if constexpr (blendLevels)
        {
            // The same j, j2 and t serve both levels, as their frames have equal length.
            float upperValue = sampleOf (upperB, j, j2, t);
            if constexpr (! lastFrame)
            {
                const float upperSampleA = sampleOf (upperA, j, j2, t);
                upperValue = upperSampleA + frameBlend * (upperValue - upperSampleA);
            }
            value = value + levelBlend * (upperValue - value);
        }
        // Adds rather than stores, so the caller clears sums before the first voice or oscillator
        // it mixes.
        sums[k] += value;
    }
}
} // namespace

// Real-time: [any] ------------------------------------------------------------
const WavetableBank::Stack& WavetableBank::getStack (int index) const noexcept
{
    return stacks[(size_t) juce::jlimit (0, numStacks - 1, index)];
}

WavetableBank::Level WavetableBank::levelFor (double octavesAboveFit) noexcept
{
    const double x = octavesAboveFit;
    // Written as a negation so that NaN also ends here and never reaches the integer cast below.
    if (! (x > 0.0))
        return {};
    // At the end of this range the blend is 1, level 1 alone, and just past it the code below
    // gives level 1 with blend 0, so nothing jumps.
    if (x <= crossfadeOctaves)
        return { 0, (float) (x / crossfadeOctaves) };
    // Between k - 1 and k octaves level k is the first that fits; it hands over to k + 1 in
    // time for k, where its own top harmonic reaches the Nyquist frequency.
    const int k = (int) std::ceil (x);
    // The top level has no successor to blend with, so it is held for all higher pitches.
    if (k >= numLevels - 1)
        return { numLevels - 1, 0.0f };
    const double start = (double) k - crossfadeOctaves;
    // At x = k the blend reaches 1, which is level k + 1 alone; just above k, that level becomes
    // the lower one with blend 0.
    return { k, x > start ? (float) ((x - start) / crossfadeOctaves) : 0.0f };
}

void WavetableBank::addLookups (const Stack& stack, Level level, float morph, const double* phases, float* sums, int numSamples) noexcept
{
    // The read points of the whole block, as readPointOf makes them one at a time.
    alignas (16) std::array<int, maxBlockSamples> samples;
    alignas (16) std::array<int, maxBlockSamples> nexts;
    alignas (16) std::array<float, maxBlockSamples> blends;
    // Runs over the full block whatever numSamples is, so phases must have maxBlockSamples
    // readable entries.
    for (int k = 0; k < maxBlockSamples; ++k)
    {
        auto x = (float) phases[k];
        x -= floorBelow2To31 (x);
        const float t = x * (float) frameSize;
        // A phase such as -1e-9 rounds to exactly 1 after the floor is taken off, making t equal
        // frameSize; the remainder brings it back to sample 0.
        const int j = ((int) t) % frameSize;
        samples[(size_t) k] = j;
        nexts[(size_t) k] = (j + 1) % frameSize;
        blends[(size_t) k] = t - floorBelow2To31 (t);
    }

    // Only the frame and its blend are used here, so the phase passed is 0; morph holds for the
    // whole block.
    const auto point = readPointOf (morph, 0.0);
    const bool lastFrame = point.frameBlend >= 1.0f;
    const bool blendLevels = level.blend > 0.0f;
    const auto& lower = stack.level (level.lower);
    // Without a blend the level above is not asked for, since at the top level there is none.
    const auto& upper = blendLevels ? stack.level (level.lower + 1) : lower;
    const auto add = lastFrame ? (blendLevels ? &addSamples<true, true> : &addSamples<true, false>)
                               : (blendLevels ? &addSamples<false, true> : &addSamples<false, false>);
    // Samples past maxBlockSamples are not rendered, so longer runs must be split by the caller.
    add (lower, upper, point.frame, point.frameBlend, level.blend, samples.data(), nexts.data(), blends.data(), sums,
         std::min (numSamples, maxBlockSamples));
}
} // namespace zarpo
