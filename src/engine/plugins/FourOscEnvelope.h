#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace zarpo::engine
{
/** The four-oscillator voice's attack-decay-sustain-release envelope, a run of samples at a time:
    the framework's linear envelope (same rates, same steps), without a choice of stage per sample. [audio] */
class FourOscEnvelope
{
public:
    using Parameters = juce::ADSR::Parameters;

    /** Rates from the default parameters at 44.1 kHz, as a note started before any are set hears them. */
    FourOscEnvelope() noexcept { recalculateRates(); }

    /** Takes effect with the next parameters set, as in the framework's envelope. */
    void setSampleRate (double newSampleRate) noexcept { sampleRate = newSampleRate; }
    void setParameters (const Parameters&) noexcept;
    bool isActive() const noexcept { return stage != Stage::idle; }

    void reset() noexcept;
    void noteOn() noexcept;
    void noteOff() noexcept;

    /** Writes the next n values into out. Returns n, or, where the envelope ends within them, the
        count up to and including the sample it ended on (the rest are zero). */
    int render (float* out, int n) noexcept;

private:
    enum class Stage { idle, attack, decay, sustain, release };
    void recalculateRates() noexcept;
    void goToNextStage() noexcept;

    Stage stage = Stage::idle;
    Parameters parameters;
    double sampleRate = 44100.0;
    float value = 0.0f, attackRate = 0.0f, decayRate = 0.0f, releaseRate = 0.0f;
};
} // namespace zarpo::engine
