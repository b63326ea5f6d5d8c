/*
 * Checks that a modulation target keeps a clamped base value and an unclamped modulation sum,
 * joining and clamping them when read. It also checks how a plug-in parameter's id is built.
 */
#include "modulation/ModTarget.h"

#include "modulation/PluginParameterTarget.h"

#include <gtest/gtest.h>

using namespace zarpo;

TEST (ModTarget, BaseIsClampedWhenSetAndTheSumOnlyWhenRead)
{
    ModTarget target ("t", "T", 0.0f, 10.0f, 5.0f);
    std::vector<float> notified;
    target.onValueChanged = [&] (float v) { notified.push_back (v); };

    target.setBaseValue (12.0f);
    EXPECT_FLOAT_EQ (target.getBaseValue(), 10.0f);
    target.setBaseValue (-1.0f);
    EXPECT_FLOAT_EQ (target.getBaseValue(), 0.0f);
    target.addModulation (-3.0f);
    EXPECT_FLOAT_EQ (target.getValue(), 0.0f);
    EXPECT_FLOAT_EQ (target.getModulationSum(), -3.0f);
    target.setBaseValue (9.0f);
    target.addModulation (5.0f);
    EXPECT_FLOAT_EQ (target.getValue(), 10.0f);
    target.clearModulation();
    EXPECT_FLOAT_EQ (target.getValue(), 9.0f);
    // The callback gets the clamped result, even when it repeats: the fourth entry is 9 - 3 = 6
    // and the fifth 9 + 2, held at 10.
    EXPECT_EQ (notified, (std::vector<float> { 10.0f, 0.0f, 0.0f, 6.0f, 10.0f, 9.0f }));
}

TEST (ModTarget, PluginParameterTargetJoinsNodeAndParameterIds)
{
    PluginParameterTarget target ("abc", "plugin:cutoff", "Synth:Cutoff", 0.0f, 1.0f, 0.5f);
    EXPECT_EQ (target.getId(), "abc:plugin:cutoff");
    EXPECT_FLOAT_EQ (target.getValue(), 0.5f);
}
