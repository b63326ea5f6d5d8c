/*
 * Plays short scripts of parameter changes, note starts, releases and renders into two envelopes
 * side by side and requires them to agree. Each case begins with a fresh pair at 48 kHz, and state
 * then carries over from step to step, so the order of steps within a script matters.
 */
#include <gtest/gtest.h>

#include <vector>

#include "engine/plugins/FourOscEnvelope.h"

namespace zarpo::engine
{
namespace
{
/** One step of a script: set parameters, start, release or render a run of samples. */
struct Step
{
    // Selects which other member counts: p is read only for parameters, samples only for run.
    enum Kind { parameters, on, off, run } kind;
    juce::ADSR::Parameters p {};
    int samples = 0;
};

Step params (float a, float d, float s, float r) { return { Step::parameters, { a, d, s, r }, 0 }; }
Step render (int n) { return { Step::run, {}, n }; }
const Step on { Step::on, {}, 0 }, off { Step::off, {}, 0 };
} // namespace

// The envelope renders runs of samples; the framework's envelope, one sample at a time, is the
// reference for every value and for where it ends.
TEST (FourOscEnvelopeTest, RunsMatchTheFrameworkEnvelopeSampleForSample)
{
    struct Case
    {
        const char* name;
        std::vector<Step> steps;
    };
    // Times are in seconds, so at 48 kHz the second case has an attack of 96 samples and a decay
    // of 144, and its first run of 333 crosses both into the sustain. Run lengths decide which
    // stage the next step interrupts: a 0.01 s attack lasts 480 samples, so a release after 100
    // falls inside it.
    const Case cases[] = {
        { "note started before any parameters", { on, render (700), params (0.01f, 0.02f, 0.5f, 0.01f), render (700) } },
        { "full shape, release to its end", { params (0.002f, 0.003f, 0.4f, 0.004f), on, render (333), render (64), off, render (500) } },
        { "no attack", { params (0.0f, 0.005f, 0.3f, 0.002f), on, render (400), off, render (200) } },
        { "no attack, no decay", { params (0.0f, 0.0f, 0.7f, 0.002f), on, render (50), off, render (200) } },
        { "no release ends at once", { params (0.001f, 0.001f, 0.5f, 0.0f), on, render (200), off, render (10) } },
        { "sustain zero", { params (0.001f, 0.002f, 0.0f, 0.01f), on, render (300), off, render (600) } },
        { "released during the attack", { params (0.01f, 0.01f, 0.5f, 0.003f), on, render (100), off, render (300) } },
        { "restarted while releasing", { params (0.002f, 0.002f, 0.6f, 0.01f), on, render (300), off, render (100), on, render (400) } },
        { "decay cut short by new parameters", { params (0.001f, 0.05f, 0.2f, 0.01f), on, render (100), params (0.001f, 0.0f, 0.2f, 0.01f), render (100) } },
        { "sustain raised above the decaying value", { params (0.001f, 0.05f, 0.2f, 0.01f), on, render (100), params (0.001f, 0.05f, 0.99f, 0.01f), render (100) } },
        { "release with a zero release rate", { params (0.001f, 0.001f, 0.0f, 0.01f), on, render (200), off, render (100), params (0.001f, 0.001f, 0.0f, 0.0f), render (50) } },
        { "one sample at a time", { params (0.0005f, 0.0005f, 0.5f, 0.0005f), on, render (1), render (1), render (30), off, render (1), render (1), render (40) } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        juce::ADSR reference;
        FourOscEnvelope envelope;
        reference.setSampleRate (48000.0);
        envelope.setSampleRate (48000.0);
        // Samples rendered so far in this script, so a failure in a later run reports its position
        // in the whole script.
        int at = 0;
        for (const auto& step : c.steps)
        {
            switch (step.kind)
            {
                case Step::parameters: reference.setParameters (step.p); envelope.setParameters (step.p); break;
                case Step::on: reference.noteOn(); envelope.noteOn(); break;
                case Step::off: reference.noteOff(); envelope.noteOff(); break;
                case Step::run:
                {
                    // Prefilled with -1, outside the envelope's 0 to 1 range, so a sample that
                    // render leaves unwritten fails the comparison.
                    std::vector<float> values ((size_t) step.samples, -1.0f);
                    const int live = envelope.render (values.data(), step.samples);
                    int expectedLive = step.samples;
                    for (int i = 0; i < step.samples; ++i)
                    {
                        const bool wasActive = reference.isActive();
                        const float expected = reference.getNextSample();
                        // Equality is exact, so rendering in runs must round just as the
                        // per-sample reference does; a ramp that is merely close fails.
                        ASSERT_EQ (values[(size_t) i], expected) << "sample " << at + i;
                        // The expected count includes the sample on which the reference turns
                        // inactive: ending at i = 3 in a run of 10 gives 4. A run that starts
                        // inactive gives 1, and one that stays active gives its full length.
                        if (wasActive != reference.isActive() || (! wasActive && expectedLive == step.samples))
                            expectedLive = std::min (expectedLive, i + 1);
                    }
                    EXPECT_EQ (live, expectedLive) << "run ending at " << at + step.samples;
                    EXPECT_EQ (envelope.isActive(), reference.isActive());
                    at += step.samples;
                    break;
                }
            }
        }
    }
}
} // namespace zarpo::engine
