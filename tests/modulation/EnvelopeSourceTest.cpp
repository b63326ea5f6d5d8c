/*
 * Steps an envelope through its stages with chosen time steps and reads the stage and value after
 * each call. The stage carries over between calls, so the order of trigger, process and release
 * decides the expected numbers. Parameter modulation is added on top of the stored settings, and
 * the last test sends those settings through a state tree.
 */
#include "modulation/EnvelopeSource.h"

#include <gtest/gtest.h>

using namespace zarpo;

TEST (EnvelopeSource, AttackRisesInStepsAndHandsOverToDecay)
{
    EnvelopeSource env;
    env.attackTime = 0.01f;
    env.trigger();
    for (int i = 1; i <= 9; ++i)
    {
        env.process (0.001);
        EXPECT_NEAR (env.getValue(), 0.1f * (float) i, 1e-4f);
        EXPECT_EQ (env.stage.load(), EnvelopeSource::attack);
    }
    env.process (0.001);
    EXPECT_FLOAT_EQ (env.getValue(), 1.0f);
    EXPECT_EQ (env.stage.load(), EnvelopeSource::decay);
}

// Time left over when a stage ends is dropped. The second step reaches 0.11 s of a 0.1 s attack,
// yet the decay starts from zero: the next 0.05 s is a quarter of 0.2 s and gives 1 - 0.25 × 0.5 =
// 0.875. The rows share one envelope, so their order matters.
TEST (EnvelopeSource, StagesFollowTheTimesAndTheSustainLevel)
{
    struct Case { const char* name; double seconds; int stage; float level; };
    // attack 0.1, decay 0.2, sustain 0.5, release 0.4; 50 ms steps after a trigger, then a release
    EnvelopeSource env;
    env.attackTime = 0.1f;
    env.decayTime = 0.2f;
    env.sustainLevel = 0.5f;
    env.releaseTime = 0.4f;
    env.trigger();
    const Case steps[] = {
        { "attack half", 0.05, EnvelopeSource::attack, 0.5f },
        { "attack done", 0.06, EnvelopeSource::decay, 1.0f },
        { "decay quarter", 0.05, EnvelopeSource::decay, 0.875f },
        { "decay done", 0.2, EnvelopeSource::sustain, 0.5f },
        { "sustain holds", 0.05, EnvelopeSource::sustain, 0.5f },
    };
    for (const auto& c : steps)
    {
        SCOPED_TRACE (c.name);
        env.process (c.seconds);
        EXPECT_EQ (env.stage.load(), c.stage);
        EXPECT_NEAR (env.getValue(), c.level, 1e-5f);
    }
    // A quarter of the 0.4 s release leaves 0.5 × 0.75 = 0.375; the next step runs past its end.
    env.release();
    env.process (0.1);
    EXPECT_NEAR (env.getValue(), 0.375f, 1e-5f);
    env.process (0.35);
    EXPECT_EQ (env.stage.load(), EnvelopeSource::idle);
    EXPECT_FLOAT_EQ (env.getValue(), 0.0f);
}

TEST (EnvelopeSource, ReleaseFromAttackStartsAtTheSustainLevelAndIdleIgnoresIt)
{
    EnvelopeSource env;
    env.release();
    EXPECT_EQ (env.stage.load(), EnvelopeSource::idle);

    env.attackTime = 1.0f;
    env.trigger();
    env.process (0.1);                          // level 0.1, still attacking
    env.release();
    env.process (0.03);                         // x = 0.1 of the 0.3 s release
    // Falling from the 0.1 reached in the attack would give 0.09 here instead of 0.63.
    EXPECT_NEAR (env.getValue(), 0.7f * 0.9f, 1e-5f);
}

TEST (EnvelopeSource, ModulatedTimesAndSustainAreClamped)
{
    EnvelopeSource env;
    env.applyParamModulation ("sustain", 5.0f);
    env.applyParamModulation ("attack", -3.0f);     // 0.001 s at the least
    env.trigger();
    env.process (0.002);
    EXPECT_EQ (env.stage.load(), EnvelopeSource::decay);
    env.process (1.0);
    EXPECT_FLOAT_EQ (env.getValue(), 1.0f);         // sustain clamped to 1
    env.clearParamModulation();
    // The held level follows the parameter, so one tick after clearing the offset it is back at
    // the default 0.7.
    env.process (0.001);
    EXPECT_FLOAT_EQ (env.getValue(), 0.7f);
}

TEST (EnvelopeSource, StateRoundTrips)
{
    EnvelopeSource env;
    env.attackTime = 0.5f;
    env.sustainLevel = 0.25f;
    env.triggerNodeId = "abc";
    EnvelopeSource loaded;
    loaded.setState (env.getState());
    EXPECT_TRUE (loaded.getState().isEquivalentTo (env.getState()));
    EXPECT_EQ (loaded.triggerNodeId, "abc");
}
