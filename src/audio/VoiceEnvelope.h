#pragma once

namespace zarpo
{
/** A linear attack-decay-sustain-release level for one synth voice, stepped once a sample. [audio] */
struct VoiceEnvelope
{
    /** What the level does on the next sample. */
    enum class Stage { Idle, Attack, Decay, Sustain, Release };

    /** Sets the rates from times in seconds (at least 1 ms each) and attacks from the level it
        has, so a voice restarted while it sounds goes on from where it is. */
    void start (float attackSeconds, float decaySeconds, float sustain, float releaseSeconds, float sampleRate) noexcept;
    /** Releases from where it is; an idle envelope stays idle. */
    void release() noexcept;
    /** Silent and idle at once. */
    void stop() noexcept;
    /** Advances one sample and returns the new level (0 when idle). */
    float step() noexcept;

    /** Per-sample change that covers one unit of level in the given seconds; at least as fast as 1 ms. */
    static float rateFor (float seconds, float sampleRate) noexcept;

    Stage stage = Stage::Idle;
    float level = 0.0f, attackRate = 0.0f, decayRate = 0.0f, sustainLevel = 0.0f, releaseRate = 0.0f;
};
} // namespace zarpo
