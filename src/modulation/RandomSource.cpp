/*
 * Makes random modulation from a phase that runs at the tempo times the rate. Each time the phase
 * wraps, sample-and-hold jumps to a new value while the smooth mode takes it as a target to glide
 * to; noise picks a new target on every call and ignores the phase. All values come from one
 * generator, so the seed and the number of draws so far decide what follows.
 */
#include "modulation/RandomSource.h"
#include "engine/OutsideText.h"

#include <cmath>

namespace zarpo
{
// The generator has to be seeded before the body runs, since takeNewValue draws from it.
RandomSource::RandomSource() : ModSource (Type::Random), rng (makeSeededGenerator())
{
    name = "Random";
    takeNewValue();
}

// Real-time: [clock] --------------------------------------------------------------------------------
void RandomSource::takeNewValue() noexcept
{
    // Output and target get the same value, so the gliding modes start at rest and not on the way
    // to an old target.
    const float v = generateNewValue();
    currentValue.store (v, std::memory_order_relaxed);
    targetValue.store (v, std::memory_order_relaxed);
}

bool RandomSource::advancePhase (double seconds, float r) noexcept
{
    // At 120 bpm and rate 1 the phase grows by 2 per second, so a 10 ms step adds 0.02.
    double p = phase.load (std::memory_order_relaxed) + (tempoBpm.load (std::memory_order_relaxed) / 60.0) * r * seconds;
    const bool wrapped = p >= 1.0;
    // A long step can pass several wraps at once: 2.3 becomes 0.3 and still reports a single wrap,
    // hence a single draw.
    if (wrapped)
        p = std::fmod (p, 1.0);
    phase.store (p, std::memory_order_relaxed);
    return wrapped;
}

void RandomSource::process (double seconds) noexcept
{
    const float r = clampTo (rate.load (std::memory_order_relaxed) + rateMod, 0.25f, 16.0f);
    const float s = clampTo (smoothness.load (std::memory_order_relaxed) + smoothnessMod, 0.0f, 1.0f);

    const auto approach = [this] (float coefficient)
    {
        // Limited to 1 so that a long step lands on the target and does not overshoot it.
        const float c = clampTo (coefficient, 0.0f, 1.0f);
        const float current = currentValue.load (std::memory_order_relaxed);
        currentValue.store (current + (targetValue.load (std::memory_order_relaxed) - current) * c, std::memory_order_relaxed);
    };

    switch (mode.load (std::memory_order_relaxed))
    {
        case sampleAndHold:
            if (advancePhase (seconds, r))
                currentValue.store (generateNewValue(), std::memory_order_relaxed);
            break;

        case smoothMode:
            if (advancePhase (seconds, r))
                targetValue.store (generateNewValue(), std::memory_order_relaxed);
            // The share of the remaining distance covered in this step: at smoothness 0.5, 10 ms
            // covers 0.05 of it. At smoothness 1 the share is 0 and the output stands still.
            approach ((float) (seconds * 10.0 * (1.0 - (double) s)));
            break;

        case noise:
            targetValue.store (generateNewValue(), std::memory_order_relaxed);
            // A hundred times faster than the smooth mode: at smoothness 0 a step of 1 ms or more
            // reaches the new target at once.
            approach ((float) (seconds * 1000.0 * (1.0 - (double) s)));
            break;

        // A stored mode number outside the enum ends up here and leaves the output as it is.
        default:
            break;
    }
}

void RandomSource::syncToPosition (double beatPosition, double bpm) noexcept
{
    tempoBpm.store (bpm, std::memory_order_relaxed);
    double p = std::fmod ((double) rate.load (std::memory_order_relaxed) * beatPosition, 1.0);
    // A phase that is not a number would stay so through every later addition and never wrap,
    // which would stop the new values for good.
    if (! std::isfinite (p))
        p = 0.0;
    phase.store (p, std::memory_order_relaxed);
}

void RandomSource::reset() noexcept
{
    phase.store (0.0, std::memory_order_relaxed);
    takeNewValue();
}

void RandomSource::setSeed (std::uint64_t seed) noexcept
{
    // Seeding comes before the draw, so the current value already belongs to the new sequence and
    // equal seeds give equal values.
    rng.seed (seed);
    takeNewValue();
}

void RandomSource::clearParamModulation() noexcept
{
    rateMod = smoothnessMod = 0.0f;
}

void RandomSource::applyParamModulation (const juce::String& paramId, float offset) noexcept
{
    if (paramId == "rate")              rateMod += offset;
    else if (paramId == "smoothness")   smoothnessMod += offset;
}

//==============================================================================
std::vector<ModSource::SourceParamDescriptor> RandomSource::getModulatableSourceParams()
{
    return {
        { "rate", "Rate", 0.25f, 16.0f, 1.0f, [this] { return rate.load(); } },
        { "smoothness", "Smooth", 0.0f, 1.0f, 0.0f, [this] { return smoothness.load(); } },
    };
}

juce::ValueTree RandomSource::getState() const
{
    auto tree = createBaseState();
    tree.setProperty ("mode", mode.load(), nullptr);
    tree.setProperty ("rate", (double) rate.load(), nullptr);
    tree.setProperty ("smoothness", (double) smoothness.load(), nullptr);
    return tree;
}

void RandomSource::setState (const juce::ValueTree& state)
{
    ModSource::setState (state);
    mode = (int) state.getProperty ("mode", 0);
    rate = engine::outsidetext::readFiniteFloat (state, "rate", 1.0);
    smoothness = engine::outsidetext::readFiniteFloat (state, "smoothness", 0.0);
}
} // namespace zarpo
