/*
 * Supplies what the modulation sources share: saving and loading the base keys, the type words,
 * and helpers for smoothing and random draws. Subclasses start their getState from createBaseState
 * and call this setState before reading their own keys. The virtual defaults do nothing or fall
 * back to the plain value.
 */
#include "modulation/ModSource.h"

#include "modulation/ModSourcePalette.h"

#include <cmath>

namespace zarpo
{
ModSource::ModSource (Type kind) : type (kind)
{
}

float ModSource::getValueWithRateMultiplier (float) const noexcept
{
    return getValue();
}

std::vector<ModSource::SourceParamDescriptor> ModSource::getModulatableSourceParams()
{
    return {};
}

void ModSource::applyParamModulation (const juce::String&, float) noexcept
{
}

void ModSource::setState (const juce::ValueTree& state)
{
    const auto idText = state.getProperty ("id").toString();
    // A missing id becomes the null id rather than a fresh one. The type is not read, since it is
    // fixed at construction.
    id = idText.isEmpty() ? juce::Uuid::null() : juce::Uuid (idText);
    name = state.getProperty ("name", juce::String()).toString();
    colourPaletteIndex = (int) state.getProperty ("colourPaletteIndex", -1);
}

juce::Colour ModSource::getColour() const noexcept
{
    return ModSourcePalette::getColour (colourPaletteIndex);
}

juce::String ModSource::getTypeWord (Type kind)
{
    switch (kind)
    {
        case Type::LFO:                 return "LFO";
        case Type::Envelope:            return "Envelope";
        case Type::StepSequencer:       return "StepSequencer";
        case Type::Random:              return "Random";
        case Type::EnvelopeFollower:    return "EnvelopeFollower";
        case Type::AudioSidechain:      return "AudioSidechain";
        case Type::MacroKnob:           return "MacroKnob";
        case Type::Midi:                return "Midi";
        case Type::MiniNotation:        return "MiniNotation";
        case Type::Osc:                 return "Osc";
        case Type::Automation:          return "Automation";
    }
    // Reached only for a number outside the enum, and gives an empty word.
    return {};
}

juce::ValueTree ModSource::createBaseState() const
{
    juce::ValueTree tree ("ModSource");
    tree.setProperty ("type", (int) type, nullptr);
    tree.setProperty ("id", id.toString(), nullptr);
    tree.setProperty ("name", name, nullptr);
    tree.setProperty ("colourPaletteIndex", colourPaletteIndex, nullptr);
    tree.setProperty ("sourceType", getTypeWord (type), nullptr);
    return tree;
}

std::mt19937_64 ModSource::makeSeededGenerator()
{
    std::random_device device ("default");
    return std::mt19937_64 (device());
}

float ModSource::smoothTowards (float current, float target, float smoothing, double seconds) noexcept
{
    // Jumping for tiny values also avoids dividing by a zero time constant.
    if (smoothing < 0.0f || (smoothing <= 1.0f && smoothing < 0.001f))
        return target;

    const double tau = 0.5 * (double) (smoothing > 1.0f ? 1.0f : smoothing);
    // Exponential in elapsed time, so two 5 ms steps land where one 10 ms step does, apart from
    // rounding. Smoothing 0.2 gives a time constant of 0.1 s.
    return current + (target - current) * (1.0f - std::exp ((float) (-seconds / tau)));
}

float ModSource::drawBipolar (std::mt19937_64& rng) noexcept
{
    // Stretches the unit range: 0 becomes -1, 0.5 becomes 0 and 0.75 becomes 0.5.
    return 2.0f * std::generate_canonical<float, 24> (rng) - 1.0f;
}
} // namespace zarpo
