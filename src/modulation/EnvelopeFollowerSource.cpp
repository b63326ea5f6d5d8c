/*
 * Turns a measured level in decibels into a control value from 0 to 1 that rises with the attack
 * time and falls with the release time. Each process call adds the modulation offsets to the
 * stored parameters, clamps the sums, reads the level and moves the value part of the way to its
 * target. Without an attached measurer the value stays where it was.
 */
#include "modulation/EnvelopeFollowerSource.h"
#include "engine/OutsideText.h"

#include <cmath>

namespace zarpo
{
EnvelopeFollowerSource::EnvelopeFollowerSource() : ModSource (Type::EnvelopeFollower)
{
    name = "Follow";
}

EnvelopeFollowerSource::~EnvelopeFollowerSource()
{
    detachFromMeasurer();
}

// Real-time: [clock] --------------------------------------------------------------------------------
void EnvelopeFollowerSource::process (double seconds) noexcept
{
    if (! level.isAttached())
        return;

    const float a = clampTo (attackTime.load (std::memory_order_relaxed) + attackMod, 0.001f, 1.0f);
    const float r = clampTo (releaseTime.load (std::memory_order_relaxed) + releaseMod, 0.001f, 1.0f);
    const float g = clampTo (sensitivity.load (std::memory_order_relaxed) + sensitivityMod, 0.0f, 4.0f);

    const float db = level.readAndClearLevelDb();
    // Levels at or below -60 dB count as silence. Above that, -20 dB gives 0.1, which a
    // sensitivity of 4 raises to 0.4.
    const float linear = db > -60.0f ? std::pow (10.0f, db / 20.0f) : 0.0f;
    const float target = clampTo (linear * g, 0.0f, 1.0f);

    const float current = value.load (std::memory_order_relaxed);
    const float tau = current < target ? a : r;
    // A one-pole step that depends on the elapsed time: with tau = 0.1 s and 0.001 s passed, k is
    // about 0.00995. The lower clamp on both times keeps tau above zero.
    const float k = 1.0f - std::exp ((float) (-seconds / (double) tau));
    value.store (current + (target - current) * k, std::memory_order_relaxed);
}

void EnvelopeFollowerSource::clearParamModulation() noexcept
{
    attackMod = releaseMod = sensitivityMod = 0.0f;
}

void EnvelopeFollowerSource::applyParamModulation (const juce::String& paramId, float offset) noexcept
{
    // Offsets add up, so several routes can share a parameter; clearParamModulation has to run
    // before a new round.
    if (paramId == "attack")                attackMod += offset;
    else if (paramId == "release")          releaseMod += offset;
    else if (paramId == "sensitivity")      sensitivityMod += offset;
}

//==============================================================================
std::vector<ModSource::SourceParamDescriptor> EnvelopeFollowerSource::getModulatableSourceParams()
{
    return {
        { "attack", "Attack", 0.001f, 1.0f, 0.01f, [this] { return attackTime.load(); } },
        { "release", "Release", 0.001f, 1.0f, 0.1f, [this] { return releaseTime.load(); } },
        { "sensitivity", "Sens", 0.0f, 4.0f, 1.0f, [this] { return sensitivity.load(); } },
    };
}

juce::ValueTree EnvelopeFollowerSource::getState() const
{
    auto tree = createBaseState();
    tree.setProperty ("attack", (double) attackTime.load(), nullptr);
    tree.setProperty ("release", (double) releaseTime.load(), nullptr);
    tree.setProperty ("sensitivity", (double) sensitivity.load(), nullptr);
    tree.setProperty ("inputNodeId", inputNodeId, nullptr);
    return tree;
}

void EnvelopeFollowerSource::setState (const juce::ValueTree& state)
{
    ModSource::setState (state);
    attackTime = engine::outsidetext::readFiniteFloat (state, "attack", 0.01);
    releaseTime = engine::outsidetext::readFiniteFloat (state, "release", 0.1);
    sensitivity = engine::outsidetext::readFiniteFloat (state, "sensitivity", 1.0);
    // Only the id is restored; connecting to a measurer takes a separate attachToMeasurer call.
    inputNodeId = state.getProperty ("inputNodeId", juce::String()).toString();
}
} // namespace zarpo
