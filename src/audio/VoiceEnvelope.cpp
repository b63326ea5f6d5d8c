/*
 * Moves a voice's level in straight lines, one sample at a time: start sets the rates and begins
 * the attack, each step walks the level on and changes stage when it meets its limit, and release
 * or stop ends the note.
 */
#include "audio/VoiceEnvelope.h"

namespace zarpo
{
//==============================================================================
// Real-time: [audio] -----------------------------------------------------------
float VoiceEnvelope::rateFor (float seconds, float sampleRate) noexcept
{
    // At 48000 Hz, 0.01 s gives 1/480 a sample; zero, negative and NaN times fail the comparison
    // and take the 1 ms rate, 1/48.
    return seconds > 0.001f ? 1.0f / (seconds * sampleRate) : 1.0f / (0.001f * sampleRate);
}

void VoiceEnvelope::start (float attackSeconds, float decaySeconds, float sustain, float releaseSeconds, float sampleRate) noexcept
{
    attackRate = rateFor (attackSeconds, sampleRate);
    decayRate = rateFor (decaySeconds, sampleRate);
    sustainLevel = sustain;
    releaseRate = rateFor (releaseSeconds, sampleRate);
    stage = Stage::Attack;
    // With a rate that is zero or NaN the level would never reach 1, so the attack is skipped.
    if (! (attackRate > 0.0f))
    {
        stage = Stage::Decay;
        level = 1.0f;
    }
}

void VoiceEnvelope::release() noexcept
{
    if (stage != Stage::Idle)
        stage = Stage::Release;
}

void VoiceEnvelope::stop() noexcept
{
    stage = Stage::Idle;
    level = 0.0f;
}

float VoiceEnvelope::step() noexcept
{
    switch (stage)
    {
        case Stage::Attack:
            level += attackRate;
            if (level >= 1.0f)
            {
                level = 1.0f;
                stage = Stage::Decay;
            }
            break;
        case Stage::Decay:
            level -= decayRate;
            // The decay time is for a whole unit of level: 0.1 s down to a sustain of 0.8 lasts
            // about 0.02 s.
            if (level <= sustainLevel)
            {
                level = sustainLevel;
                stage = Stage::Sustain;
            }
            break;
        case Stage::Sustain:
            break;
        case Stage::Release:
            level -= releaseRate;
            if (level <= 0.0f)
            {
                level = 0.0f;
                stage = Stage::Idle;
            }
            break;
        case Stage::Idle:
            // Every way into idle leaves the level at zero; this keeps it so.
            level = 0.0f;
            break;
    }
    return level;
}
} // namespace zarpo
