/*
 * Turns messages for one OSC address into a modulation value in two halves that meet in the atomic
 * targetValue. receiveOscValue, on the message thread, checks the address and maps the number into
 * the target; process, on the clock thread, moves the output towards that target by the smoothing
 * amount. While learning is on, the next message sets the address instead.
 */
#include "modulation/OscSource.h"
#include "engine/OutsideText.h"

#include <cmath>

namespace zarpo
{
OscSource::OscSource() : ModSource (Type::Osc)
{
    name = "OSC";
}

// Real-time: [clock] --------------------------------------------------------------------------------
void OscSource::process (double seconds) noexcept
{
    currentValue.store (smoothTowards (currentValue.load (std::memory_order_relaxed), targetValue.load (std::memory_order_relaxed),
                                       smoothing.load (std::memory_order_relaxed) + smoothingMod, seconds),
                        std::memory_order_relaxed);
}

void OscSource::applyParamModulation (const juce::String& paramId, float offset) noexcept
{
    // Offsets add up, so several routes can act on the smoothing at once; clearParamModulation has
    // to zero the sum before a new round.
    if (paramId == "smoothing")
        smoothingMod += offset;
}

//==============================================================================
void OscSource::reset() noexcept
{
    currentValue = 0.0f;
    targetValue = 0.0f;
    learning = false;
}

void OscSource::receiveOscValue (const juce::String& messageAddress, float value) noexcept
{
    if (learning.load())
    {
        // The learning message gives only its address; its value is dropped, and the output first
        // moves with the next message from there.
        address = messageAddress;
        learning = false;
        return;
    }

    // A value from the network that is not a number would poison every route it reaches.
    if (address.isEmpty() || address != messageAddress || ! std::isfinite (value))
        return;

    // An empty range would divide by zero, so it gives 0. With 0..10 a value of 7.5 gives 0.75, or
    // 0.5 when bipolar. A reversed range works too: from 10 down to 0, 2.5 gives 0.75.
    const float lo = rangeMin.load(), range = rangeMax.load() - lo;
    const float n = range == 0.0f ? 0.0f : clampTo ((value - lo) / range, 0.0f, 1.0f);
    targetValue = bipolar.load() ? 2.0f * n - 1.0f : n;
}

std::vector<ModSource::SourceParamDescriptor> OscSource::getModulatableSourceParams()
{
    return { { "smoothing", "Smooth", 0.0f, 1.0f, 0.0f, [this] { return smoothing.load(); } } };
}

juce::ValueTree OscSource::getState() const
{
    auto tree = createBaseState();
    tree.setProperty ("address", address, nullptr);
    tree.setProperty ("rangeMin", (double) rangeMin.load(), nullptr);
    tree.setProperty ("rangeMax", (double) rangeMax.load(), nullptr);
    tree.setProperty ("bipolar", bipolar.load(), nullptr);
    tree.setProperty ("smoothing", (double) smoothing.load(), nullptr);
    return tree;
}

void OscSource::setState (const juce::ValueTree& state)
{
    ModSource::setState (state);
    address = state.getProperty ("address", juce::String()).toString();
    rangeMin = engine::outsidetext::readFiniteFloat (state, "rangeMin", 0.0);
    rangeMax = engine::outsidetext::readFiniteFloat (state, "rangeMax", 1.0);
    bipolar = (bool) state.getProperty ("bipolar", false);
    smoothing = engine::outsidetext::readFiniteFloat (state, "smoothing", 0.0);
}
} // namespace zarpo
