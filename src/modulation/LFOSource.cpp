/*
 * Turns a running phase into a control value. The phase lives in [0, 1): process advances it by
 * elapsed time, syncToPosition overwrites it from the beat position under tempo sync, and getValue
 * adds the phase offset and maps the sum through shape. The random waveform holds one drawn value,
 * which process replaces when the phase wraps. Parameters and runtime state cross threads as
 * relaxed atomics, while the modulation offset is a plain float that must be cleared before each
 * new round of offsets is added.
 */
#include "modulation/LFOSource.h"
#include "engine/OutsideText.h"

#include <cmath>

namespace zarpo
{
namespace
{
// Cycle lengths in beats with a quarter note as one beat, so the dotted "1/4." is 1.5 and the
// triplet "1/4T" is 2/3. The order must match getNoteDivisionNames, and states save the index, so
// reordering would change the meaning of saved states.
constexpr double divisionBeats[] = { 4.0, 2.0, 1.5, 1.0, 0.75, 2.0 / 3.0, 0.5, 0.375, 1.0 / 3.0, 0.25, 1.0 / 6.0, 0.125 };
} // namespace

LFOSource::LFOSource() : ModSource (Type::LFO), rng (makeSeededGenerator())
{
    name = "LFO";
}

juce::StringArray LFOSource::getNoteDivisionNames()
{
    return { "1/1", "1/2", "1/4.", "1/4", "1/8.", "1/4T", "1/8", "1/16.", "1/8T", "1/16", "1/16T", "1/32" };
}

double LFOSource::getNoteDivisionBeats (NoteDivision division) noexcept
{
    // The unsigned cast turns a negative index into a very large number, so one comparison rejects
    // both ends of the range.
    return (unsigned int) division < 12u ? divisionBeats[division] : 1.0;
}

// Real-time: [clock] --------------------------------------------------------------------------------
float LFOSource::shape (double p) const noexcept
{
    double v = 0.0;
    switch (waveform.load (std::memory_order_relaxed))
    {
        case 0: v = std::sin (juce::MathConstants<double>::twoPi * p); break;
        // Starts at 0 like the sine, peaks at 1 for p = 0.25, crosses 0 at 0.5 and bottoms at -1
        // for p = 0.75.
        case 1: v = p < 0.25 ? 4.0 * p : (p < 0.75 ? 2.0 - 4.0 * p : 4.0 * p - 4.0); break;
        case 2: v = p < 0.5 ? 1.0 : -1.0; break;
        case 3: v = 2.0 * p - 1.0; break;
        case 4: v = 1.0 - 2.0 * p; break;
        case 5: v = (double) randomValue.load (std::memory_order_relaxed); break;
        default: v = 0.0; break;
    }
    // Maps -1..1 onto 0..1, so a bipolar 0 becomes 0.5.
    if (unipolar.load (std::memory_order_relaxed))
        v = (v + 1.0) * 0.5;
    return (float) v;
}

float LFOSource::getValue() const noexcept
{
    double p = (double) phaseOffset.load (std::memory_order_relaxed) + phase.load (std::memory_order_relaxed);
    if (p >= 1.0)
        p -= std::floor (p);    // the same as subtracting 1 until below 1, without a loop
    return shape (p);
}

float LFOSource::getValueWithRateMultiplier (float multiplier) const noexcept
{
    if (multiplier == 1.0f)
        return getValue();

    // Scales the phase but not the offset: phase 0.6 with multiplier 2 and offset 0 gives 1.2,
    // which wraps to 0.2.
    double p = std::fmod ((double) multiplier * phase.load (std::memory_order_relaxed)
                              + (double) phaseOffset.load (std::memory_order_relaxed), 1.0);
    // fmod keeps the sign of its first argument, so a negative sum is lifted back into the cycle.
    if (p < 0.0)
        p += 1.0;
    return shape (p);
}

void LFOSource::process (double seconds) noexcept
{
    const float f = clampTo (frequency.load (std::memory_order_relaxed) + frequencyMod, 0.01f, 40.0f);
    // Under tempo sync the rate comes from the tempo alone and f goes unused: 120 bpm is 2 beats
    // per second, so "1/8" at 0.5 beats runs at 4 Hz.
    const double cyclesPerSecond = syncMode.load (std::memory_order_relaxed) == 1
                                       ? (tempoBpm.load (std::memory_order_relaxed) / 60.0)
                                             / getNoteDivisionBeats (noteDivision.load (std::memory_order_relaxed))
                                       : (double) f;

    const double oldPhase = phase.load (std::memory_order_relaxed);
    double newPhase = oldPhase + cyclesPerSecond * seconds;

    // Must run before the wrap below, which would hide the crossing. A step that spans several
    // cycles still draws only once.
    if (waveform.load (std::memory_order_relaxed) == 5 && std::floor (newPhase) > std::floor (oldPhase))
        randomValue.store (drawBipolar (rng), std::memory_order_relaxed);

    if (newPhase >= 1.0)
        newPhase -= std::floor (newPhase);
    phase.store (newPhase, std::memory_order_relaxed);
}

void LFOSource::syncToPosition (double beatPosition, double bpm) noexcept
{
    tempoBpm.store (bpm, std::memory_order_relaxed);
    if (syncMode.load (std::memory_order_relaxed) == 1)
    {
        // Beat 5.25 at "1/8" is 10.5 cycles, so the phase becomes 0.5.
        double p = std::fmod (beatPosition / getNoteDivisionBeats (noteDivision.load (std::memory_order_relaxed)), 1.0);
        if (! std::isfinite (p))
            p = 0.0;
        else if (p < 0.0)
            p += 1.0;           // before beat 0 (a count-in) the phase still lies in [0, 1)
        // Adding 1 to a tiny negative remainder can round to exactly 1.0, which lies outside the
        // phase range.
        if (p >= 1.0)
            p = 0.0;
        phase.store (p, std::memory_order_relaxed);
    }
}

void LFOSource::clearParamModulation() noexcept
{
    frequencyMod = 0.0f;
}

void LFOSource::applyParamModulation (const juce::String& paramId, float offset) noexcept
{
    // Offsets are in Hz and add up, so several modulations of the rate sum before process clamps
    // the result.
    if (paramId == "frequency")
        frequencyMod += offset;
}

void LFOSource::reset() noexcept
{
    phase.store (0.0, std::memory_order_relaxed);
    randomValue.store (0.0f, std::memory_order_relaxed);
}

void LFOSource::setSeed (std::uint64_t seed) noexcept
{
    // The same seed repeats the same sequence of draws.
    rng.seed (seed);
}

//==============================================================================
std::vector<ModSource::SourceParamDescriptor> LFOSource::getModulatableSourceParams()
{
    return { { "frequency", "Rate", 0.01f, 40.0f, 1.0f, [this] { return frequency.load(); } } };
}

juce::ValueTree LFOSource::getState() const
{
    auto tree = createBaseState();
    tree.setProperty ("frequency", (double) frequency.load(), nullptr);
    tree.setProperty ("waveform", waveform.load(), nullptr);
    tree.setProperty ("phaseOffset", (double) phaseOffset.load(), nullptr);
    tree.setProperty ("unipolar", unipolar.load(), nullptr);
    tree.setProperty ("syncMode", syncMode.load(), nullptr);
    tree.setProperty ("noteDivision", noteDivision.load(), nullptr);
    return tree;
}

// The integers are stored unchecked: shape gives 0 for an unknown waveform before the unipolar
// step, and an unknown division counts as 1 beat.
void LFOSource::setState (const juce::ValueTree& state)
{
    ModSource::setState (state);
    frequency = engine::outsidetext::readFiniteFloat (state, "frequency", 1.0);
    waveform = (int) state.getProperty ("waveform", 0);
    phaseOffset = engine::outsidetext::readFiniteFloat (state, "phaseOffset", 0.0);
    unipolar = (bool) state.getProperty ("unipolar", false);
    syncMode = (int) state.getProperty ("syncMode", 0);
    noteDivision = (int) state.getProperty ("noteDivision", 3);
}
} // namespace zarpo
