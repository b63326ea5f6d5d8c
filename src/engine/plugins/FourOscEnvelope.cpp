/*
 * Produces a linear attack-decay-sustain-release curve by adding or subtracting a fixed amount per
 * sample. setParameters turns times into per-sample rates, noteOn and noteOff choose the stage,
 * and render advances value through the stages, calling goToNextStage when a target is reached.
 * The stage and value persist between render calls, so a curve continues across blocks of any
 * length.
 */
#include "engine/plugins/FourOscEnvelope.h"

#include <algorithm>

namespace zarpo::engine
{
// Real-time: [audio] ------------------------------------------------------
void FourOscEnvelope::setParameters (const Parameters& p) noexcept
{
    parameters = p;
    recalculateRates();
}

void FourOscEnvelope::recalculateRates() noexcept
{
    // Gives the step per sample, or -1 for a stage that takes no time; callers test for a rate
    // above zero. An attack of 0.001 s at 44100 Hz steps by 1 / 44.1 = 0.0227, so the 45th sample
    // reaches 1.
    auto rate = [this] (float distance, float seconds)
    { return seconds > 0.0f ? (float) (distance / (seconds * sampleRate)) : -1.0f; };
    attackRate = rate (1.0f, parameters.attack);
    decayRate = rate (1.0f - parameters.sustain, parameters.decay);
    // Assumes the release starts from the sustain level; noteOff replaces it with a rate from the
    // level actually reached.
    releaseRate = rate (parameters.sustain, parameters.release);

    // A running stage whose rate is no longer positive would never reach its target, so it is left
    // at once. A decay already at or below a raised sustain level ends here too.
    if ((stage == Stage::attack && attackRate <= 0.0f)
        || (stage == Stage::decay && (decayRate <= 0.0f || value <= parameters.sustain))
        || (stage == Stage::release && releaseRate <= 0.0f))
        goToNextStage();
}

void FourOscEnvelope::goToNextStage() noexcept
{
    // Decay is skipped when it has no positive rate, which includes a sustain of 1, where there is
    // nothing to fall through. Sustain and idle are left as they are.
    if (stage == Stage::attack)
        stage = decayRate > 0.0f ? Stage::decay : Stage::sustain;
    else if (stage == Stage::decay)
        stage = Stage::sustain;
    else if (stage == Stage::release)
        reset();
}

void FourOscEnvelope::reset() noexcept
{
    value = 0.0f;
    stage = Stage::idle;
}

void FourOscEnvelope::noteOn() noexcept
{
    if (attackRate > 0.0f)
    {
        // value is kept, so a retriggered note climbs from where it stands instead of jumping to
        // zero; from 0.5 it needs half the attack time.
        stage = Stage::attack;
    }
    else if (decayRate > 0.0f)
    {
        value = 1.0f;
        stage = Stage::decay;
    }
    else
    {
        value = parameters.sustain;
        stage = Stage::sustain;
    }
}

void FourOscEnvelope::noteOff() noexcept
{
    if (stage == Stage::idle)
        return;
    if (parameters.release > 0.0f)
    {
        // Measured from the present value, so the release lasts its full time from any level: from
        // 0.4 over 0.3 s at 44100 Hz, the step is 0.4 / 13230.
        releaseRate = (float) (value / (parameters.release * sampleRate));
        stage = Stage::release;
    }
    else
    {
        reset();
    }
}

int FourOscEnvelope::render (float* out, int n) noexcept
{
    // Each stage runs until it ends or the samples do; the values are those of one step per sample.
    for (int i = 0; i < n;)
    {
        switch (stage)
        {
            case Stage::idle:
                std::fill (out + i, out + n, 0.0f);
                // Idle is met only on entry, because the release case returns by itself, so i is 0
                // and the count is 1.
                return i + 1;
            case Stage::attack:
                while (i < n)
                {
                    value += attackRate;
                    if (value >= 1.0f)
                    {
                        value = 1.0f;
                        out[i++] = value;
                        goToNextStage();
                        // Leaves only the inner loop; the outer one enters the switch again with
                        // the new stage at the next sample.
                        break;
                    }
                    out[i++] = value;
                }
                break;
            case Stage::decay:
                while (i < n)
                {
                    value -= decayRate;
                    if (value <= parameters.sustain)
                    {
                        value = parameters.sustain;
                        out[i++] = value;
                        goToNextStage();
                        break;
                    }
                    out[i++] = value;
                }
                break;
            case Stage::sustain:
                // Read afresh on each call, so a sustain level changed during a held note applies
                // from the next render.
                value = parameters.sustain;
                std::fill (out + i, out + n, value);
                return n;
            case Stage::release:
                while (i < n)
                {
                    value -= releaseRate;
                    if (value <= 0.0f)
                    {
                        // Resetting before the write makes the final sample exactly zero rather
                        // than slightly negative.
                        reset();
                        out[i++] = value;
                        std::fill (out + i, out + n, 0.0f);
                        return i;
                    }
                    out[i++] = value;
                }
                break;
        }
    }
    return n;
}
} // namespace zarpo::engine
