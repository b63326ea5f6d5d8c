/*
 * Drives an AudioSidechainSource with blocks of a chosen level and checks the stage and value it
 * reaches. The level goes into a LevelMeasurer, which the source is attached to; process then
 * moves the envelope on by a given time. Mode 1 holds at full while the level is up, mode 0 decays
 * to the sustain level.
 */
#include "modulation/AudioSidechainSource.h"

#include <gtest/gtest.h>

using namespace zarpo;

namespace
{
void feedLevel (engine::LevelMeasurer& measurer, float db)
{
    juce::AudioBuffer<float> block (1, 16);
    block.clear();
    block.setSample (0, 3, juce::Decibels::decibelsToGain (db, -200.0f));
    measurer.processBuffer (block, 0, 16);
}

struct Sidechain
{
    explicit Sidechain (int mode)
    {
        source.mode = mode;
        source.attackTime = 0.01f;
        source.decayTime = 0.02f;
        source.sustainLevel = 0.5f;
        source.releaseTime = 0.04f;
        source.attachToMeasurer (&measurer);
    }

    float step (float db, double seconds = 0.005)
    {
        // The block has to be measured before process runs, so that the step sees the new level
        // and not the previous one.
        feedLevel (measurer, db);
        source.process (seconds);
        return source.getValue();
    }

    // Declared before the source, so it is destroyed after it and outlives the attachment.
    engine::LevelMeasurer measurer;
    AudioSidechainSource source;
};
} // namespace

TEST (AudioSidechainSource, GateOpensToFullAndReleasesLinearly)
{
    Sidechain s (1);
    EXPECT_NEAR (s.step (-6.0f), 0.5f, 1e-4f);          // this step already counts: half the attack
    EXPECT_NEAR (s.step (-6.0f), 1.0f, 1e-4f);
    EXPECT_EQ (s.source.stage.load(), AudioSidechainSource::sustain);
    for (int i = 0; i < 5; ++i)
        EXPECT_FLOAT_EQ (s.step (-6.0f), 1.0f);
    // The release takes 0.04 s from full to zero, so 0.01 s removes a quarter.
    EXPECT_NEAR (s.step (-40.0f, 0.01), 0.75f, 1e-4f);
    EXPECT_NEAR (s.step (-40.0f, 0.01), 0.5f, 1e-4f);
    s.step (-40.0f, 0.03);
    EXPECT_EQ (s.source.stage.load(), AudioSidechainSource::idle);
    EXPECT_FLOAT_EQ (s.source.getValue(), 0.0f);
}

TEST (AudioSidechainSource, EnvelopeModeSettlesAtSustain)
{
    Sidechain s (0);
    // 20 steps of 5 ms make 100 ms, well past the 30 ms of attack and decay.
    for (int i = 0; i < 20; ++i)
        s.step (-6.0f);
    EXPECT_EQ (s.source.stage.load(), AudioSidechainSource::sustain);
    EXPECT_FLOAT_EQ (s.source.getValue(), 0.5f);
    // A quarter of the release takes a quarter of 0.5, leaving 0.375.
    EXPECT_NEAR (s.step (-40.0f, 0.01), 0.375f, 1e-4f);     // the release starts from the sustain level
}

TEST (AudioSidechainSource, ALevelEqualToTheThresholdCountsAsBelow)
{
    Sidechain s (1);
    s.source.threshold = -12.0f;
    s.step (-12.0f);
    EXPECT_EQ (s.source.stage.load(), AudioSidechainSource::idle);
    EXPECT_FALSE (s.source.gateOpen.load());
    s.step (-11.5f);
    EXPECT_EQ (s.source.stage.load(), AudioSidechainSource::attack);
}

TEST (AudioSidechainSource, StateRoundTrips)
{
    AudioSidechainSource side;
    side.threshold = -33.0f;
    side.mode = 1;
    side.inputNodeId = "n";
    AudioSidechainSource loaded;
    loaded.setState (side.getState());
    EXPECT_TRUE (loaded.getState().isEquivalentTo (side.getState()));
}
