/*
 * Turns the level of an attached measurer into an envelope or gate value. Each process call
 * combines parameters with their modulation offsets, compares the level with the threshold, picks
 * the stage and derives the value from the time spent in it. Stage, stage time, value and gate
 * flag carry over between calls. Offsets accumulate until cleared, so a new round of modulation
 * clears them first, then applies, then processes.
 */
#include "modulation/AudioSidechainSource.h"
#include "engine/OutsideText.h"

namespace zarpo
{
AudioSidechainSource::AudioSidechainSource() : ModSource (Type::AudioSidechain)
{
    name = "Side";
}

AudioSidechainSource::~AudioSidechainSource()
{
    detachFromMeasurer();
}

// Real-time: [clock] --------------------------------------------------------------------------------
void AudioSidechainSource::process (double seconds) noexcept
{
    // Without a measurer nothing advances: stage, time and value stay as they were.
    if (! level.isAttached())
        return;

    const float th = clampTo (threshold.load (std::memory_order_relaxed) + thresholdMod, -60.0f, 0.0f);
    // The lower bound of 0.001 s also keeps the divisions by a, d and r below away from zero. An
    // attack of 0.01 with an offset of -0.5 is used as 0.001; the stored parameter is not changed.
    const float a = clampTo (attackTime.load (std::memory_order_relaxed) + attackMod, 0.001f, 1.0f);
    const float d = clampTo (decayTime.load (std::memory_order_relaxed) + decayMod, 0.001f, 1.0f);
    const float r = clampTo (releaseTime.load (std::memory_order_relaxed) + releaseMod, 0.001f, 1.0f);
    const float s = clampTo (sustainLevel.load (std::memory_order_relaxed) + sustainMod, 0.0f, 1.0f);
    const bool gateMode = mode.load (std::memory_order_relaxed) == 1;
    // The height that sustain holds and that the release ramp is scaled by.
    const float full = gateMode ? 1.0f : s;

    // The level is read once per step and the result kept for every test below. A level exactly at
    // the threshold does not count as above.
    const bool above = level.readAndClearLevelDb() > th;
    int st = stage.load (std::memory_order_relaxed);
    double t = stageTime.load (std::memory_order_relaxed);
    const bool wasOpen = gateOpen.load (std::memory_order_relaxed);

    // Stage and gate flag move together: the gate is open during attack, decay and sustain, and
    // closed in idle and releasing. Only a crossing of the threshold changes the stage here; a new
    // crossing during release starts another attack.
    if (above && ! wasOpen && (st == idle || st == releasing))
    {
        gateOpen.store (true, std::memory_order_relaxed);
        st = attack;
        t = seconds;            // this step already counts
    }
    else if (! above && wasOpen && (st == attack || st == decay || st == sustain))
    {
        gateOpen.store (false, std::memory_order_relaxed);
        st = releasing;
        t = seconds;
    }
    else
    {
        gateOpen.store (above, std::memory_order_relaxed);
        t += seconds;
    }

    float v = value.load (std::memory_order_relaxed);
    switch (st)
    {
        case idle:
            v = 0.0f;
            break;

        case attack:
        {
            // Linear rise: with an attack of 0.01 s and steps of 0.004 s the value goes 0.4, 0.8,
            // then 1, where the stage ends. The 0.002 s left over is not carried into the next
            // stage.
            const double x = t / a;
            if (x < 1.0)
                v = (float) x;
            else
            {
                v = 1.0f;
                t = 0.0;
                // A gate holds at 1, so it has nothing to decay to.
                st = gateMode ? sustain : decay;
            }
            break;
        }

        case decay:
        {
            // Falls from 1 to the sustain level: with s = 0.7, half of the decay time gives 1 -
            // 0.5 * 0.3 = 0.85.
            const double x = t / d;
            if (x < 1.0)
                v = 1.0f - (float) x * (1.0f - s);
            else
            {
                st = sustain;
                t = 0.0;
                v = s;
            }
            break;
        }

        case sustain:
            // Taken afresh each step, so a moved or modulated sustain level shows at once.
            v = full;
            break;

        case releasing:
        {
            const double x = t / r;
            // With a sustain of 0.7 and a release of 0.3 s, 0.15 s into the stage gives 0.35.
            v = (1.0f - (float) x) * full;
            // A step that overshoots the end makes the ramp negative, for example -0.14 at x = 1.2
            // and full = 0.7, so the value is replaced by 0.
            if (x >= 1.0)
            {
                st = idle;
                v = 0.0f;
                t = 0.0;
            }
            break;
        }

        default:
            break;
    }

    // The work is done on locals and stored once, so getValue sees no intermediate value of a
    // step. Relaxed order makes each atomic whole by itself but promises nothing about seeing the
    // four together.
    stage.store (st, std::memory_order_relaxed);
    stageTime.store (t, std::memory_order_relaxed);
    value.store (v, std::memory_order_relaxed);
}

void AudioSidechainSource::reset() noexcept
{
    // With the stage idle and the gate closed, a level that is still above the threshold starts a
    // new attack on the next step.
    stage.store (idle, std::memory_order_relaxed);
    value.store (0.0f, std::memory_order_relaxed);
    stageTime.store (0.0, std::memory_order_relaxed);
    gateOpen.store (false, std::memory_order_relaxed);
}

void AudioSidechainSource::clearParamModulation() noexcept
{
    thresholdMod = attackMod = decayMod = sustainMod = releaseMod = 0.0f;
}

void AudioSidechainSource::applyParamModulation (const juce::String& paramId, float offset) noexcept
{
    // Offsets are in the parameter's own unit and add up when several modulations share a target:
    // +6 moves a threshold of -20 dB to -14 dB. An unknown id changes nothing.
    if (paramId == "threshold")         thresholdMod += offset;
    else if (paramId == "attack")       attackMod += offset;
    else if (paramId == "decay")        decayMod += offset;
    else if (paramId == "sustain")      sustainMod += offset;
    else if (paramId == "release")      releaseMod += offset;
}

//==============================================================================
std::vector<ModSource::SourceParamDescriptor> AudioSidechainSource::getModulatableSourceParams()
{
    // The ranges match the clamps in process. The getters capture this, so the descriptors must
    // not outlive the source.
    return {
        { "threshold", "Thresh", -60.0f, 0.0f, -20.0f, [this] { return threshold.load(); } },
        { "attack", "Attack", 0.001f, 1.0f, 0.01f, [this] { return attackTime.load(); } },
        { "decay", "Decay", 0.001f, 1.0f, 0.1f, [this] { return decayTime.load(); } },
        { "sustain", "Sustain", 0.0f, 1.0f, 0.7f, [this] { return sustainLevel.load(); } },
        { "release", "Release", 0.001f, 1.0f, 0.3f, [this] { return releaseTime.load(); } },
    };
}

juce::ValueTree AudioSidechainSource::getState() const
{
    // Only the set parameters and the node id are added here; modulation offsets and the running
    // envelope are left out.
    auto tree = createBaseState();
    tree.setProperty ("threshold", (double) threshold.load(), nullptr);
    tree.setProperty ("mode", mode.load(), nullptr);
    tree.setProperty ("attack", (double) attackTime.load(), nullptr);
    tree.setProperty ("decay", (double) decayTime.load(), nullptr);
    tree.setProperty ("sustain", (double) sustainLevel.load(), nullptr);
    tree.setProperty ("release", (double) releaseTime.load(), nullptr);
    tree.setProperty ("inputNodeId", inputNodeId, nullptr);
    return tree;
}

void AudioSidechainSource::setState (const juce::ValueTree& state)
{
    ModSource::setState (state);
    // The fallbacks equal the members' initial values. No range is enforced here, since process
    // clamps these values on use.
    threshold = engine::outsidetext::readFiniteFloat (state, "threshold", -20.0);
    // Any value other than 1 acts as the envelope.
    mode = (int) state.getProperty ("mode", 0);
    attackTime = engine::outsidetext::readFiniteFloat (state, "attack", 0.01);
    decayTime = engine::outsidetext::readFiniteFloat (state, "decay", 0.1);
    sustainLevel = engine::outsidetext::readFiniteFloat (state, "sustain", 0.7);
    releaseTime = engine::outsidetext::readFiniteFloat (state, "release", 0.3);
    // Only the id is restored by this line; the measurer itself is connected through
    // attachToMeasurer.
    inputNodeId = state.getProperty ("inputNodeId", juce::String()).toString();
}
} // namespace zarpo
