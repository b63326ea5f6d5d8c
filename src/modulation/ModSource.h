#pragma once

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>
#include <juce_graphics/juce_graphics.h>

#include <cstdint>
#include <functional>
#include <random>
#include <vector>

namespace zarpo
{
/** One modulation source: a control value that the matrix reads once per clock step.
    Owned by the matrix; evaluated on the clock thread under the matrix lock, edited on msg. */
class ModSource
{
public:
    enum class Type : std::int32_t
    {
        LFO = 0,
        Envelope = 1,
        StepSequencer = 2,
        Random = 3,
        EnvelopeFollower = 4,
        AudioSidechain = 5,
        MacroKnob = 6,
        Midi = 7,
        MiniNotation = 8,
        Osc = 9,
        Automation = 10
    };

    /** One own parameter of a source, offered by the matrix as a "mod:" target. */
    struct SourceParamDescriptor
    {
        juce::String paramId;
        juce::String displayName;
        float minValue = 0.0f;
        float maxValue = 1.0f;
        float defaultValue = 0.0f;
        /** The parameter's plain value, without modulation; valid while the source lives. */
        std::function<float()> getCurrentValue;
    };

    explicit ModSource (Type kind);
    virtual ~ModSource() = default;

    /** The current output. [clock] */
    virtual float getValue() const noexcept = 0;
    /** The output as if the source ran `multiplier` times as fast; by default the plain value. [clock] */
    virtual float getValueWithRateMultiplier (float multiplier) const noexcept;
    /** Advances by elapsed wall-clock seconds. [clock] */
    virtual void process (double seconds) noexcept = 0;
    /** Back to the start state. */
    virtual void reset() noexcept = 0;
    virtual void trigger() noexcept {}
    virtual void release() noexcept {}
    virtual void setSeed (std::uint64_t) noexcept {}
    /** Builds a new list on every call (allocates). [msg] */
    virtual std::vector<SourceParamDescriptor> getModulatableSourceParams();
    /** Zeroes every modulation offset. [clock] */
    virtual void clearParamModulation() noexcept {}
    /** Adds offset to the parameter's modulation offset; unknown ids are ignored. [clock] */
    virtual void applyParamModulation (const juce::String& paramId, float offset) noexcept;
    virtual juce::ValueTree getState() const = 0;
    /** Reads the base keys; subclasses call it first. Runs before the source joins a matrix. [msg] */
    virtual void setState (const juce::ValueTree& state);

    /** The palette colour of colourPaletteIndex (-1 gives the last colour). */
    juce::Colour getColour() const noexcept;

    /** The saved "sourceType" word of a kind. */
    static juce::String getTypeWord (Type kind);

    const Type type;
    juce::Uuid id;
    juce::String name;
    int colourPaletteIndex = -1;
    /** The owning matrix's lock; set by the matrix when it adds the source. */
    juce::SpinLock* matrixLock = nullptr;

protected:
    /** The base keys in a "ModSource" tree, then "sourceType". */
    juce::ValueTree createBaseState() const;

    /** A generator seeded from the system's non-deterministic source. */
    static std::mt19937_64 makeSeededGenerator();
    /** One uniform value in [-1, 1). */
    static float drawBipolar (std::mt19937_64& rng) noexcept;

    static float clampTo (float v, float lo, float hi) noexcept { return v < lo ? lo : (v > hi ? hi : v); }

    /** current moved towards target with the time constant 0.5 × smoothing seconds (at most 0.5);
        a smoothing below 0, or at most 1 and below 0.001, jumps. */
    static float smoothTowards (float current, float target, float smoothing, double seconds) noexcept;

private:
    JUCE_DECLARE_WEAK_REFERENCEABLE (ModSource)
    JUCE_DECLARE_NON_COPYABLE (ModSource)
};
} // namespace zarpo
