#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include <juce_core/juce_core.h>

namespace zarpo
{
/** The wavetable instrument's eight stacks of five single-cycle frames, made once by additive
    synthesis and read-only afterwards, so any thread reads the frames without a lock.

    Each frame is also kept band-limited per octave: level k holds the frame's harmonics up to
    64 >> k (level 0 is the frame itself, 64 harmonics or what its shaping made). An oscillator
    reads the lowest level whose harmonics stay below the Nyquist frequency at its pitch, and
    crossfades to the next level over the last semitone before that level stops fitting, so a
    glide or a pitch modulation changes level without a step. Notes whose 64 harmonics fit read
    level 0 alone, sample for sample as the plain lookup; level 0 hands over to level 1 over the
    first semitone above that, where its few top harmonics fold back within a semitone of the
    Nyquist frequency. */
class WavetableBank
{
public:
    static constexpr int numStacks = 8;
    static constexpr int framesPerStack = 5;
    static constexpr int frameSize = 2048;
    static constexpr int numHarmonics = 64;
    /** Levels 0..6: 64, 32, 16, 8, 4, 2 and 1 harmonics. */
    static constexpr int numLevels = 7;

    using Frame = std::array<float, frameSize>;
    using Frames = std::array<Frame, framesPerStack>;

    struct Stack
    {
        juce::String name;
        Frames frames {};   // frame 0 first, each peak-normalised to 1
        std::array<juce::String, framesPerStack> frameNames;
        /** Levels 1..6 of every frame (index level - 1), at the scale of the frame itself; made
            by the bank's constructor, empty in a stack filled by the generators alone. */
        std::vector<Frames> bandLimited;

        /** The frames of a level, 0 being `frames`; a stack without levels has only level 0. */
        const Frames& level (int index) const noexcept
        {
            return index <= 0 || bandLimited.empty() ? frames : bandLimited[(size_t) std::min (index, (int) bandLimited.size()) - 1];
        }
    };

    /** Where a pitch sits among the levels: `lower`, crossfaded towards lower + 1 by `blend`. */
    struct Level
    {
        int lower = 0;
        float blend = 0.0f;
    };

    /** "Basic", "PWM", "Formant", "Digital", "Metallic", "Warm", "Ethereal", "Vocal". */
    static const char* const stackNames[numStacks];

    /** Generates every stack, 0 first (a few million sine evaluations), and their levels. [msg] */
    WavetableBank();

    /** The process's one bank, made on the first call (a caller that comes while it is being
        made waits for it) and never changed after, so every instrument shares it. [msg] */
    static const WavetableBank& shared();

    /** Fills "Basic": "Sine", "Triangle", "Saw", "Square", "Pulse" (the last without a fundamental). */
    static void generateBasicStack (Stack&);

    /** The stack at index, read as 0 below 0 and 7 above 7. [any] */
    const Stack& getStack (int index) const noexcept;

    /** One sample of a stack at a morph position (below 0: frame 0, 1 or above: frame 4, crossfaded
        between neighbouring frames in between) and a phase in cycles, interpolated in the frame
        and wrapped at its end. Inline, as the oscillators read it every sample. [any] */
    static float lookup (const Stack& stack, float morph, double phase) noexcept
    {
        return readFrames (stack.frames, readPointOf (morph, phase));
    }

    /** The level for a pitch given as its octaves above the highest pitch whose 64 harmonics fit
        below the Nyquist frequency: log2 (64 x frequency / (sample rate / 2)). 0 or below (or not
        a number) is level 0 alone. [any] */
    static Level levelFor (double octavesAboveFit) noexcept;

    /** lookup on the band-limited levels: the plain lookup for level 0 alone. [any] */
    static float lookup (const Stack& stack, Level level, float morph, double phase) noexcept
    {
        const auto point = readPointOf (morph, phase);
        const float lower = readFrames (stack.level (level.lower), point);
        if (! (level.blend > 0.0f))
            return lower;
        const float upper = readFrames (stack.level (level.lower + 1), point);
        return lower + level.blend * (upper - lower);
    }

    /** The most samples addLookups reads at a time. */
    static constexpr int maxBlockSamples = 32;

    /** Adds lookup (stack, level, morph, phases[k]) into sums[k] for k below numSamples (up to
        maxBlockSamples), value for value as the single lookups for phases of a magnitude below
        2^31: the read points of the whole block first, in one loop the compiler can vectorise,
        then the frames' samples. All maxBlockSamples phases are read, so the ones past
        numSamples must be numbers too. [any] */
    static void addLookups (const Stack&, Level, float morph, const double* phases, float* sums, int numSamples) noexcept;

    /** Fills a stack's levels 1..6 from its frames. [msg] */
    static void makeLevels (Stack&);

    /** How far before a level stops fitting the crossfade to the next one starts (a semitone). */
    static constexpr double crossfadeOctaves = 1.0 / 12.0;

    std::array<Stack, numStacks> stacks;

private:
    /** Where a morph and a phase read a stack: the pair of frames and their crossfade, the pair of
        samples in each and their interpolation. */
    struct ReadPoint
    {
        int frame, sample, nextSample;
        float frameBlend, sampleBlend;
    };

    static ReadPoint readPointOf (float morph, double phase) noexcept
    {
        // A morph that is not a number plays frame 0, as a morph below the range does.
        const float q = morph > 1.0f ? 4.0f : (morph >= 0.0f ? 4.0f * morph : 0.0f);
        const int i = std::min ((int) q, framesPerStack - 2);

        auto x = (float) phase;
        x -= std::floor (x);
        const float t = x * (float) frameSize;
        const int j = ((int) t) % frameSize;
        return { i, j, (j + 1) % frameSize, q - (float) i, t - std::floor (t) };
    }

    static float readFrames (const Frames& frames, const ReadPoint& p) noexcept
    {
        const auto& a = frames[(size_t) p.frame];
        const auto& b = frames[(size_t) p.frame + 1];
        const auto j = (size_t) p.sample, j2 = (size_t) p.nextSample;
        const float sampleA = a[j] + p.sampleBlend * (a[j2] - a[j]);
        const float sampleB = b[j] + p.sampleBlend * (b[j2] - b[j]);
        // The end of the range is frame 4 itself, not a crossfade that rounds next to it.
        return p.frameBlend >= 1.0f ? sampleB : sampleA + p.frameBlend * (sampleB - sampleA);
    }
};
} // namespace zarpo
