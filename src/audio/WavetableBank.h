#pragma once

#include <array>

#include <juce_core/juce_core.h>

namespace zarpo
{
/** The wavetable instrument's eight stacks of five single-cycle frames, made once by additive
    synthesis and read-only afterwards, so any thread reads the frames without a lock. */
class WavetableBank
{
public:
    static constexpr int numStacks = 8;
    static constexpr int framesPerStack = 5;
    static constexpr int frameSize = 2048;
    static constexpr int numHarmonics = 64;

    using Frame = std::array<float, frameSize>;

    struct Stack
    {
        juce::String name;
        std::array<Frame, framesPerStack> frames {};   // frame 0 first, each peak-normalised to 1
        std::array<juce::String, framesPerStack> frameNames;
    };

    /** "Basic", "PWM", "Formant", "Digital", "Metallic", "Warm", "Ethereal", "Vocal". */
    static const char* const stackNames[numStacks];

    /** Generates every stack, 0 first (a few hundred thousand sine evaluations). [msg] */
    WavetableBank();

    /** Fills "Basic": "Sine", "Triangle", "Saw", "Square", "Pulse" (the last without a fundamental). */
    static void generateBasicStack (Stack&);

    /** The stack at index, read as 0 below 0 and 7 above 7. [any] */
    const Stack& getStack (int index) const noexcept;

    /** One sample of a stack at a morph position (below 0: frame 0, 1 or above: frame 4, crossfaded
        between neighbouring frames in between) and a phase in cycles, interpolated in the frame
        and wrapped at its end. [any] */
    static float lookup (const Stack&, float morph, double phase) noexcept;

    std::array<Stack, numStacks> stacks;
};
} // namespace zarpo
