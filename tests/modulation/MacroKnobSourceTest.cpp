/*
 * Checks that a macro knob clamps its value plus modulation to 0..1, and that its settings survive
 * a save and load.
 */
#include "modulation/MacroKnobSource.h"

#include <gtest/gtest.h>

using namespace zarpo;

TEST (MacroKnobSource, OutputIsTheValuePlusModulationClamped)
{
    MacroKnobSource macro;
    macro.value = 0.8f;
    macro.applyParamModulation ("value", 0.5f);
    macro.process (1.0);
    EXPECT_FLOAT_EQ (macro.getValue(), 1.0f);
    macro.clearParamModulation();
    // The field takes -2 as it is; the clamp acts when the output is read, without another process
    // call.
    macro.value = -2.0f;
    EXPECT_FLOAT_EQ (macro.getValue(), 0.0f);
}

TEST (MacroKnobSource, StateRoundTrips)
{
    MacroKnobSource macro;
    macro.value = 0.3f;
    macro.midiCC = 21;
    MacroKnobSource loaded;
    loaded.setState (macro.getState());
    EXPECT_TRUE (loaded.getState().isEquivalentTo (macro.getState()));
    EXPECT_EQ (loaded.getState()["sourceType"].toString(), "MacroKnob");
}
