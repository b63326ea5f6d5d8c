#include <gtest/gtest.h>

#include "engine/plugins/FourOscVoice.h"

#include <cmath>

namespace zarpo::engine
{
// The sine oscillator's own sine must stay far below what can be heard next to the library's:
// 1e-7 is -140 dB relative to full scale.
TEST (FourOscVoice, SineOfCycleMatchesTheLibrarySine)
{
    struct Case { const char* name; double phase; };
    const Case cases[] = {
        { "start", 0.0 },          { "just after start", 1e-9 }, { "first peak", 0.25 },
        { "fold edge below", 0.2499999 }, { "half", 0.5 },    { "trough", 0.75 },
        { "fold edge above", 0.7500001 }, { "just before wrap", 1.0 - 1e-12 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_NEAR (FourOscVoice::sineOfCycle (c.phase), std::sin (juce::MathConstants<double>::twoPi * c.phase), 1e-7);
    }

    double worst = 0.0;
    for (int i = 0; i < 1 << 20; ++i)
    {
        const double phase = (i + 0.5) / double (1 << 20);
        worst = std::max (worst, std::abs (FourOscVoice::sineOfCycle (phase) - std::sin (juce::MathConstants<double>::twoPi * phase)));
    }
    EXPECT_LT (worst, 1e-7);
}
} // namespace zarpo::engine
