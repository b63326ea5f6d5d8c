/*
 * Drives a ProbabilityGate with notes and compares its choices with a reference std::mt19937_64
 * started from the same seed, so the number and order of random draws is fixed along with the
 * outcome. The other tests show that the pass probability comes from the parameter and its
 * modulation, and what saving and loading restore.
 */
#include "composition/transformers/ProbabilityGate.h"

#include "composition/RandomDraws.h"
#include "composition/transformers/NoteCapture.h"

#include <gtest/gtest.h>

using namespace zarpo;
using namespace zarpo::testing;

TEST (ProbabilityGate, EachNoteOnCostsOneDrawAndNoteOffsNone)
{
    ProbabilityGate gate;
    gate.setRandomSeed (42);
    NoteCapture out (gate);

    std::mt19937_64 reference (42);
    std::vector<int> expected;
    for (int pitch = 40; pitch < 80; ++pitch)
    {
        // One draw per note-on keeps both engines in step. A draw spent on a note-off would shift
        // the gate's sequence and the pitch lists would part.
        if (0.5f > random::unitFloat (reference))
            expected.push_back (pitch);
        gate.receiveNoteEvent (noteOn (pitch));
        gate.receiveNoteEvent (noteOff (pitch));
        gate.receiveNoteEvent (noteOff (pitch + 1));
    }

    EXPECT_EQ (out.pitches (true), expected);
    EXPECT_EQ (out.pitches (false).size(), 80u);  // every note-off passes
}

TEST (ProbabilityGate, ProbabilityIsTheEffectiveParameterValue)
{
    struct Case { const char* name; float value, modulation; std::size_t passed; };
    const Case cases[] = {
        { "closed", 0.0f, 0.0f, 0 },
        { "open", 1.0f, 0.0f, 20 },
        { "opened by modulation", 0.0f, 1.0f, 20 },
        { "modulation clamped to the range", 1.0f, -5.0f, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ProbabilityGate gate;
        gate.probability = 0.5f;    // the member is not read while the parameter exists
        gate.setParamValue ("probability", c.value);
        // A value of 1 with modulation -5 ends at the lower limit 0, so none of the 20 notes pass.
        gate.applyModulation ("probability", c.modulation);
        NoteCapture out (gate);
        for (int i = 0; i < 20; ++i)
            gate.receiveNoteEvent (noteOn (60));
        EXPECT_EQ (out.pitches (true).size(), c.passed);
    }
}

TEST (ProbabilityGate, SavedStateRoundTripsAndMissingKeysTakeDefaults)
{
    ProbabilityGate gate;
    gate.probability = 0.25f;
    gate.setParamValue ("probability", 0.25f);

    ProbabilityGate loaded;
    loaded.setState (throughXml (gate.getState()));
    EXPECT_EQ (loaded.probability, 0.25f);
    EXPECT_EQ (loaded.findParam ("probability")->value, 0.25f);
    EXPECT_EQ (savedText (loaded), savedText (gate));

    // Without the key the member returns to 0.5 instead of keeping 0.25.
    loaded.setState (juce::ValueTree ("CompositionNode"));
    EXPECT_EQ (loaded.probability, 0.5f);
}
