/*
 * Plays a list of step values in a loop, placed by a step index and a phase within that step.
 * process moves both on by the tempo and rate, syncToPosition computes them from a beat, and the
 * value getters only read them, so routes with different rate multipliers can share one sequencer.
 * Edits come from the message thread through atomics; changing the length touches several of them
 * and takes the matrix lock when one is set.
 */
#include "modulation/StepSequencerSource.h"
#include "engine/OutsideText.h"

#include <cmath>

namespace zarpo
{
namespace
{
// The lower limit matters as much as the upper one: the count is used as a divisor, so it must
// never be 0.
int clampStepCount (int n) noexcept
{
    return n < 1 ? 1 : (n > StepSequencerSource::maxSteps ? StepSequencerSource::maxSteps : n);
}
} // namespace

StepSequencerSource::StepSequencerSource (int count) : ModSource (Type::StepSequencer)
{
    name = "Step Seq";
    for (auto& s : steps)
        s.store (0.0f, std::memory_order_relaxed);
    numSteps.store (clampStepCount (count), std::memory_order_relaxed);
}

// Real-time: [clock] --------------------------------------------------------------------------------
float StepSequencerSource::glide (int index, float fraction, int count) const noexcept
{
    float v = steps[(size_t) index].load (std::memory_order_relaxed);
    // The last step blends into the first, so the loop has no jump: with 4 steps, index 3 and
    // fraction 0.25 give 0.75 of step 3 plus 0.25 of step 0. A single step has nothing to blend
    // with.
    if (smooth.load (std::memory_order_relaxed) && count >= 2)
        v = v * (1.0f - fraction) + steps[(size_t) ((index + 1) % count)].load (std::memory_order_relaxed) * fraction;
    return v;
}

float StepSequencerSource::getValue() const noexcept
{
    const int count = getNumSteps();
    const int index = currentStep.load (std::memory_order_relaxed);
    // setState can shorten the pattern without moving the current step, which may then lie past
    // the end; the output is 0 until the step is back in range.
    if (index < 0 || index >= count)
        return 0.0f;
    return glide (index, (float) stepPhase.load (std::memory_order_relaxed), count);
}

float StepSequencerSource::getValueWithRateMultiplier (float multiplier) const noexcept
{
    if (multiplier == 1.0f)
        return getValue();

    const int count = getNumSteps();
    // Scales the whole position, step plus phase, and wraps it to the pattern: step 3 at phase 0.5
    // times 1.5 is 5.25, which in 4 steps is step 1 at 0.25.
    double q = std::fmod (((double) currentStep.load (std::memory_order_relaxed) + stepPhase.load (std::memory_order_relaxed))
                              * (double) multiplier,
                          (double) count);
    if (q < 0.0)
        q += count;
    // Converting a value that is not a number to int is undefined, so it has to be caught before
    // the index is taken.
    if (! std::isfinite (q))
        q = 0.0;
    // Adding the count to a tiny negative remainder can round to the count itself; the modulo
    // turns that into step 0.
    const int index = ((int) q) % count;
    return glide (index, (float) (q - std::floor (q)), count);
}

void StepSequencerSource::process (double seconds) noexcept
{
    const int count = getNumSteps();
    const float r = clampTo (rate.load (std::memory_order_relaxed) + rateMod, 0.25f, 16.0f);
    double p = stepPhase.load (std::memory_order_relaxed) + seconds * (tempoBpm.load (std::memory_order_relaxed) / 60.0) * r;
    if (p >= 1.0)
    {
        // Whole steps by floor division, the same as stepping one at a time.
        const double whole = std::floor (p);
        // Phase 2.3 at step 3 of 4 moves on by 2 to step 1 and leaves 0.3.
        p -= whole;
        // Reduced by the count while still a double, so that even a huge advance fits the integer
        // type.
        const auto advanced = (long long) std::fmod (whole, (double) count);
        currentStep.store ((int) ((currentStep.load (std::memory_order_relaxed) + advanced) % count), std::memory_order_relaxed);
    }
    stepPhase.store (p, std::memory_order_relaxed);
}

void StepSequencerSource::syncToPosition (double beatPosition, double bpm) noexcept
{
    tempoBpm.store (bpm, std::memory_order_relaxed);
    const int count = getNumSteps();
    const double p = (double) rate.load (std::memory_order_relaxed) * beatPosition;
    // The tempo is already taken at this point; only the step and phase keep their old values.
    if (! std::isfinite (p))
        return;

    // A beat before zero (a count-in) wraps like any other, so the step is never negative.
    double stepPosition = std::fmod (p, (double) count);
    // At rate 1 with 8 steps, beat -0.5 leaves a remainder of -0.5 and becomes 7.5: step 7, with
    // its fraction likewise raised to 0.5.
    if (stepPosition < 0.0)
        stepPosition += count;
    double fraction = std::fmod (p, 1.0);
    if (fraction < 0.0)
        fraction += 1.0;
    // The additions above can round up to exactly the count or exactly 1; the limits here keep the
    // index inside the pattern and the phase below 1.
    currentStep.store (juce::jlimit (0, count - 1, (int) stepPosition), std::memory_order_relaxed);
    stepPhase.store (fraction < 1.0 ? fraction : 0.0, std::memory_order_relaxed);
}

void StepSequencerSource::reset() noexcept
{
    currentStep.store (0, std::memory_order_relaxed);
    stepPhase.store (0.0, std::memory_order_relaxed);
}

void StepSequencerSource::clearParamModulation() noexcept
{
    rateMod = 0.0f;
}

// Sums the offsets of all routes to the rate; process limits the result, so the sum itself may
// leave the range.
void StepSequencerSource::applyParamModulation (const juce::String& paramId, float offset) noexcept
{
    if (paramId == "rate")
        rateMod += offset;
}

//==============================================================================
void StepSequencerSource::setNumSteps (int n)
{
    const int count = clampStepCount (n);
    // Clearing, new count and step correction belong together, so they form one block that runs
    // under the lock if there is one.
    const auto apply = [this, count]
    {
        for (int i = count; i < maxSteps; ++i)      // dropped steps come back as 0
            steps[(size_t) i].store (0.0f, std::memory_order_relaxed);
        numSteps.store (count, std::memory_order_relaxed);
        // A step that was cut off restarts at the first one; the phase within the step carries on.
        if (currentStep.load (std::memory_order_relaxed) >= count)
            currentStep.store (0, std::memory_order_relaxed);
    };

    if (matrixLock != nullptr)
    {
        // The spin lock is not recursive, so a caller that already holds it would wait here
        // forever.
        const juce::SpinLock::ScopedLockType sl (*matrixLock);
        apply();
    }
    else
        apply();
}

void StepSequencerSource::setStepValue (int index, float value) noexcept
{
    // An index outside the current length is ignored, so dropped steps stay 0 until the pattern
    // grows again.
    if (index >= 0 && index < getNumSteps())
        steps[(size_t) index].store (clampTo (value, -1.0f, 1.0f), std::memory_order_relaxed);
}

float StepSequencerSource::getStepValue (int index) const noexcept
{
    return index >= 0 && index < getNumSteps() ? steps[(size_t) index].load (std::memory_order_relaxed) : 0.0f;
}

std::vector<ModSource::SourceParamDescriptor> StepSequencerSource::getModulatableSourceParams()
{
    return { { "rate", "Rate", 0.25f, 16.0f, 1.0f, [this] { return rate.load(); } } };
}

juce::ValueTree StepSequencerSource::getState() const
{
    auto tree = createBaseState();
    const int count = getNumSteps();
    tree.setProperty ("numSteps", count, nullptr);
    tree.setProperty ("rate", (double) rate.load(), nullptr);
    tree.setProperty ("smooth", smooth.load(), nullptr);

    juce::StringArray values;
    // Only steps within the current length are saved, as one comma-separated text.
    for (int i = 0; i < count; ++i)
        values.add (juce::String (steps[(size_t) i].load()));
    tree.setProperty ("steps", values.joinIntoString (","), nullptr);
    return tree;
}

void StepSequencerSource::setState (const juce::ValueTree& state)
{
    ModSource::setState (state);
    const int count = clampStepCount ((int) state.getProperty ("numSteps", 8));
    // Cleared first because the text may hold fewer values than the count: "0.5,1" with 4 steps
    // loads as 0.5, 1, 0, 0.
    for (auto& s : steps)
        s.store (0.0f, std::memory_order_relaxed);
    numSteps.store (count, std::memory_order_relaxed);
    rate = engine::outsidetext::readFiniteFloat (state, "rate", 1.0);
    smooth = (bool) state.getProperty ("smooth", false);

    const auto text = state.getProperty ("steps", juce::String()).toString();
    if (text.isNotEmpty())
    {
        juce::StringArray tokens;
        tokens.addTokens (text, ",", "");
        // Values beyond the count are dropped, which also keeps the index inside the array.
        for (int i = 0; i < juce::jmin (tokens.size(), count); ++i)
            steps[(size_t) i].store (tokens[i].getFloatValue(), std::memory_order_relaxed);
    }
}
} // namespace zarpo
