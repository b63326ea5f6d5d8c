/*
 * Runs an attack, decay, sustain and release envelope as a small state machine. trigger and
 * release choose the stage and restart its clock, and process advances that clock, computes the
 * level from it and moves on when a stage's time is up. Parameters are read afresh on every call
 * with their modulation offsets, so a change also affects a stage already under way.
 */
#include "modulation/EnvelopeSource.h"
#include "engine/OutsideText.h"

namespace zarpo
{
EnvelopeSource::EnvelopeSource() : ModSource (Type::Envelope)
{
    name = "Envelope";
}

// Real-time: [clock] --------------------------------------------------------------------------------
void EnvelopeSource::process (double seconds) noexcept
{
    // The offset is added before clamping, so 0.01 s with an offset of -0.5 becomes 0.001 s.
    // Keeping the times above zero also protects the divisions below.
    const float a = clampTo (attackTime.load (std::memory_order_relaxed) + attackMod, 0.001f, 10.0f);
    const float d = clampTo (decayTime.load (std::memory_order_relaxed) + decayMod, 0.001f, 10.0f);
    const float s = clampTo (sustainLevel.load (std::memory_order_relaxed) + sustainMod, 0.0f, 1.0f);
    const float r = clampTo (releaseTime.load (std::memory_order_relaxed) + releaseMod, 0.001f, 10.0f);

    // The clock keeps running in idle and sustain, which do not use it; every change of stage sets
    // it back to zero.
    const double t = stageTime.load (std::memory_order_relaxed) + seconds;
    stageTime.store (t, std::memory_order_relaxed);

    switch (stage.load (std::memory_order_relaxed))
    {
        case idle:
            level.store (0.0f, std::memory_order_relaxed);
            break;

        case attack:
        {
            // The rise is linear: with a = 0.01 s and t = 0.004 s the level is 0.4.
            const double x = t / a;
            if (x < 1.0)
                level.store ((float) x, std::memory_order_relaxed);
            else
            {
                level.store (1.0f, std::memory_order_relaxed);
                stage.store (decay, std::memory_order_relaxed);
                // Decay starts from zero at the next call; time beyond the end of the attack is
                // not carried over.
                stageTime.store (0.0, std::memory_order_relaxed);
            }
            break;
        }

        case decay:
        {
            // Falls in a straight line from 1 to the sustain level: with s = 0.7, d = 0.1 s and t
            // = 0.05 s the level is 1 - 0.5 * 0.3 = 0.85.
            const double x = t / d;
            if (x < 1.0)
                level.store (1.0f - (float) x * (1.0f - s), std::memory_order_relaxed);
            else
            {
                stage.store (sustain, std::memory_order_relaxed);
                stageTime.store (0.0, std::memory_order_relaxed);
                level.store (s, std::memory_order_relaxed);
            }
            break;
        }

        case sustain:
            // Written on every call, so a held envelope follows changes to the sustain level and
            // its modulation. Only release, trigger or reset leaves this stage.
            level.store (s, std::memory_order_relaxed);
            break;

        case releasing:
        {
            const double x = t / r;
            if (x >= 1.0)
            {
                // Back in idle the level stays at zero until the next trigger.
                stage.store (idle, std::memory_order_relaxed);
                level.store (0.0f, std::memory_order_relaxed);
                stageTime.store (0.0, std::memory_order_relaxed);
            }
            else
                level.store ((1.0f - (float) x) * s, std::memory_order_relaxed);
            break;
        }

        default:
            break;
    }
}

void EnvelopeSource::trigger() noexcept
{
    stage.store (attack, std::memory_order_relaxed);
    stageTime.store (0.0, std::memory_order_relaxed);
}

void EnvelopeSource::release() noexcept
{
    const int current = stage.load (std::memory_order_relaxed);
    // Ignored when idle, which has nothing to release, and when already releasing, where a second
    // call would restart the fall from its beginning.
    if (current == attack || current == decay || current == sustain)
    {
        stage.store (releasing, std::memory_order_relaxed);
        stageTime.store (0.0, std::memory_order_relaxed);
    }
}

void EnvelopeSource::reset() noexcept
{
    stage.store (idle, std::memory_order_relaxed);
    level.store (0.0f, std::memory_order_relaxed);
    stageTime.store (0.0, std::memory_order_relaxed);
}

void EnvelopeSource::clearParamModulation() noexcept
{
    attackMod = decayMod = sustainMod = releaseMod = 0.0f;
}

void EnvelopeSource::applyParamModulation (const juce::String& paramId, float offset) noexcept
{
    // Offsets accumulate until clearParamModulation zeroes them, so one parameter can take several
    // routes. An unknown id changes nothing.
    if (paramId == "attack")            attackMod += offset;
    else if (paramId == "decay")        decayMod += offset;
    else if (paramId == "sustain")      sustainMod += offset;
    else if (paramId == "release")      releaseMod += offset;
}

//==============================================================================
void EnvelopeSource::setTriggerNodeId (const juce::String& nodeIdText)
{
    if (matrixLock == nullptr)
    {
        triggerNodeId = nodeIdText;
        return;
    }

    // Only the swap happens under the lock. The previous text ends up in replaced, which is
    // destroyed after the inner scope has released the lock, so any freeing of memory does not
    // hold up the other thread.
    auto replaced = nodeIdText;
    {
        const juce::SpinLock::ScopedLockType sl (*matrixLock);
        std::swap (triggerNodeId, replaced);
    }
}

std::vector<ModSource::SourceParamDescriptor> EnvelopeSource::getModulatableSourceParams()
{
    // The ids match those applyParamModulation accepts, and the ranges match the clamps in
    // process. The getters return the stored value without modulation and capture this, so the
    // descriptors must not be used after the source is gone.
    return {
        { "attack", "Attack", 0.001f, 10.0f, 0.01f, [this] { return attackTime.load(); } },
        { "decay", "Decay", 0.001f, 10.0f, 0.1f, [this] { return decayTime.load(); } },
        { "sustain", "Sustain", 0.0f, 1.0f, 0.7f, [this] { return sustainLevel.load(); } },
        { "release", "Release", 0.001f, 10.0f, 0.3f, [this] { return releaseTime.load(); } },
    };
}

juce::ValueTree EnvelopeSource::getState() const
{
    auto tree = createBaseState();
    tree.setProperty ("attack", (double) attackTime.load(), nullptr);
    tree.setProperty ("decay", (double) decayTime.load(), nullptr);
    tree.setProperty ("sustain", (double) sustainLevel.load(), nullptr);
    tree.setProperty ("release", (double) releaseTime.load(), nullptr);
    tree.setProperty ("triggerNodeId", triggerNodeId, nullptr);
    return tree;
}

void EnvelopeSource::setState (const juce::ValueTree& state)
{
    ModSource::setState (state);
    // The fallbacks equal the initial values of a new source. The running stage and level are left
    // as they are.
    attackTime = engine::outsidetext::readFiniteFloat (state, "attack", 0.01);
    decayTime = engine::outsidetext::readFiniteFloat (state, "decay", 0.1);
    sustainLevel = engine::outsidetext::readFiniteFloat (state, "sustain", 0.7);
    releaseTime = engine::outsidetext::readFiniteFloat (state, "release", 0.3);
    triggerNodeId = state.getProperty ("triggerNodeId", juce::String()).toString();
}
} // namespace zarpo
