/*
 * Plays a compiled text pattern as a control signal. process advances the beat by tempo and
 * elapsed time, finds the cycle, evaluates the pattern there and smooths the result into the
 * output; syncToPosition overwrites beat and tempo, and the next process continues from them. The
 * pattern is compiled outside the spin lock and swapped in under it, so process waits at most for
 * a pointer swap or a short check.
 */
#include "modulation/MiniNotationSource.h"
#include "engine/OutsideText.h"

#include <cmath>
#include <limits>

namespace zarpo
{
MiniNotationSource::MiniNotationSource() : ModSource (Type::MiniNotation)
{
    name = "MiniNotation";
    // Reserved up front so that evaluation on the clock thread need not allocate while its events
    // fit this capacity.
    scratch.reserve ((size_t) mininotation::evaluationCapacity);
}

MiniNotationSource::~MiniNotationSource() = default;

// Real-time: [clock] --------------------------------------------------------------------------------
double MiniNotationSource::getCycleLengthBeats() const noexcept
{
    // A rate of 2 gives a cycle of 0.5 beats. The lower limit also keeps the division below away
    // from zero.
    const float r = clampTo (rate.load (std::memory_order_relaxed) + rateMod, 0.1f, 16.0f);
    return 1.0 / (double) r;
}

int MiniNotationSource::cycleOf (double beat, double cycleLength) noexcept
{
    // floor rather than truncation keeps cycles before beat 0 distinct: with a length of 2, beat
    // 5.5 is in cycle 2 and beat -0.5 in cycle -1.
    const double c = std::floor (beat / cycleLength);
    // The negated comparison is also true for NaN. Both limits matter because converting a double
    // outside the int range is undefined behaviour.
    if (! (c > (double) std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();
    return c < (double) std::numeric_limits<int>::max() ? (int) c : std::numeric_limits<int>::max();
}

void MiniNotationSource::process (double seconds) noexcept
{
    // At 120 bpm a step of 0.01 s moves the beat by 0.02.
    const double beat = (tempoBpm.load (std::memory_order_relaxed) / 60.0) * seconds + currentBeat.load (std::memory_order_relaxed);
    currentBeat.store (beat, std::memory_order_relaxed);
    const double cycleLength = getCycleLengthBeats();
    const int cycle = cycleOf (beat, cycleLength);
    cycleIndex.store (cycle, std::memory_order_relaxed);

    // Without a pattern the target stays 0, so the output glides to 0 under smoothing.
    float target = 0.0f;
    {
        const juce::SpinLock::ScopedLockType sl (patternLock);
        if (compiledPattern != nullptr)
            target = mininotation::evaluateContinuous (*compiledPattern, cycleLength, beat, cycle, scratch);
    }
    targetValue.store (target, std::memory_order_relaxed);

    const float s = smoothing.load (std::memory_order_relaxed);
    // Jumping here also keeps a zero smoothing out of the division below.
    if (s < 0.001f)
        currentValue.store (target, std::memory_order_relaxed);
    else
    {
        // With smoothing 0.5 the time constant is 0.05 s, so a step of 0.05 s covers about 63 % of
        // the remaining distance.
        const float c = std::exp ((float) (-seconds / ((double) s * 0.1)));
        const float current = currentValue.load (std::memory_order_relaxed);
        currentValue.store (current + (target - current) * (1.0f - c), std::memory_order_relaxed);
    }
}

void MiniNotationSource::syncToPosition (double beat, double bpm) noexcept
{
    currentBeat.store (beat, std::memory_order_relaxed);
    tempoBpm.store (bpm, std::memory_order_relaxed);
    cycleIndex.store (cycleOf (beat, getCycleLengthBeats()), std::memory_order_relaxed);
}

void MiniNotationSource::reset() noexcept
{
    currentBeat.store (0.0, std::memory_order_relaxed);
    cycleIndex.store (0, std::memory_order_relaxed);
    currentValue.store (0.0f, std::memory_order_relaxed);
    targetValue.store (0.0f, std::memory_order_relaxed);
}

void MiniNotationSource::applyParamModulation (const juce::String& paramId, float offset) noexcept
{
    if (paramId == "rate")
        rateMod += offset;
}

//==============================================================================
void MiniNotationSource::setPatternText (const juce::String& text)
{
    // The text is kept even when it does not compile, so patternText can differ from the pattern
    // that is playing.
    patternText = text;
    compilePattern();
}

void MiniNotationSource::compilePattern()
{
    mininotation::PatternNode::ConstPtr replaced;   // the old tree is released after the lock
    if (patternText.isEmpty())
    {
        const juce::SpinLock::ScopedLockType sl (patternLock);
        std::swap (replaced, compiledPattern);
        return;
    }

    // Parsing happens before the lock is taken, so the clock thread does not spin while a text is
    // compiled.
    auto result = mininotation::parse (patternText);
    if (result.root == nullptr || result.error.isNotEmpty())
        return;

    // Carries the new tree into the swap and the old one out. The lock is declared later and so is
    // released first, before the old tree is let go.
    replaced = std::move (result.root);
    const juce::SpinLock::ScopedLockType sl (patternLock);
    std::swap (replaced, compiledPattern);
}

bool MiniNotationSource::hasPattern() const noexcept
{
    const juce::SpinLock::ScopedLockType sl (patternLock);
    return compiledPattern != nullptr;
}

std::vector<ModSource::SourceParamDescriptor> MiniNotationSource::getModulatableSourceParams()
{
    return { { "rate", "Rate", 0.1f, 16.0f, 1.0f, [this] { return rate.load(); } } };
}

juce::ValueTree MiniNotationSource::getState() const
{
    auto tree = createBaseState();
    tree.setProperty ("patternText", patternText, nullptr);
    tree.setProperty ("rate", (double) rate.load(), nullptr);
    tree.setProperty ("smoothing", (double) smoothing.load(), nullptr);
    return tree;
}

void MiniNotationSource::setState (const juce::ValueTree& state)
{
    ModSource::setState (state);
    rate = engine::outsidetext::readFiniteFloat (state, "rate", 1.0);
    smoothing = engine::outsidetext::readFiniteFloat (state, "smoothing", 0.0);
    // Must be set before compilePattern, which reads it. The state holds only the text, so the
    // tree is rebuilt here.
    patternText = state.getProperty ("patternText", juce::String()).toString();
    compilePattern();
}
} // namespace zarpo
