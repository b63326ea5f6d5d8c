/*
 * Runs an EnvelopeFollowerSource against a LevelMeasurer and checks the smoothed value, the
 * attachment between the two and the saved state. A block is measured first, then process moves
 * the value towards that level, with the attack time on the way up and the release time on the way
 * down. Either object may be destroyed first.
 */
#include "modulation/EnvelopeFollowerSource.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace zarpo;

namespace
{
/** Feeds a level in dB to every client of the measurer, as the audio thread would. */
void feedLevel (engine::LevelMeasurer& measurer, float db)
{
    juce::AudioBuffer<float> block (1, 64);
    block.clear();
    block.setSample (0, 10, juce::Decibels::decibelsToGain (db, -200.0f));
    measurer.processBuffer (block, 0, 64);
}
} // namespace

TEST (EnvelopeFollowerSource, FollowsAMeasuredLevelWithAttackAndRelease)
{
    struct Case { const char* name; float db, sensitivity; int steps; double seconds; float expected, tolerance; };
    // A level of -6 dB is a gain of about 0.501; times a sensitivity of 4 that is about 2, which
    // clamps to 1. A step as long as the attack time covers 1 - exp(-1), about 0.632 of the way.
    const Case cases[] = {
        { "steady -6 dB settles near 0.501", -6.0f, 1.0f, 400, 0.001, 0.501f, 1e-3f },
        { "sensitivity 4 reaches the clamp", -6.0f, 4.0f, 400, 0.001, 1.0f, 1e-4f },
        { "one 10 ms step towards 1 with 10 ms attack", 0.0f, 1.0f, 1, 0.01, 1.0f - std::exp (-1.0f), 1e-4f },
        { "below -60 dB nothing is followed", -70.0f, 1.0f, 50, 0.01, 0.0f, 1e-6f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        engine::LevelMeasurer measurer;
        EnvelopeFollowerSource follower;
        follower.sensitivity = c.sensitivity;
        follower.attachToMeasurer (&measurer);
        for (int i = 0; i < c.steps; ++i)
        {
            feedLevel (measurer, c.db);
            follower.process (c.seconds);
        }
        EXPECT_NEAR (follower.getValue(), c.expected, c.tolerance);
    }
}

TEST (EnvelopeFollowerSource, FallsWithTheReleaseTimeWhenTheLevelGoes)
{
    engine::LevelMeasurer measurer;
    EnvelopeFollowerSource follower;
    follower.attachToMeasurer (&measurer);
    follower.value = 1.0f;
    follower.process (0.1);                     // nothing measured: the release constant of 0.1 s
    // One release time leaves exp(-0.1 / 0.1), about 0.368 of the starting value.
    EXPECT_NEAR (follower.getValue(), std::exp (-1.0f), 1e-4f);
}

TEST (EnvelopeFollowerSource, HoldsWithoutAMeasurerAndSurvivesOneThatGoesFirst)
{
    EnvelopeFollowerSource follower;
    follower.value = 0.4f;
    // With no measurer attached, even a whole second does not let the value fall.
    follower.process (1.0);
    EXPECT_FLOAT_EQ (follower.getValue(), 0.4f);

    {
        engine::LevelMeasurer measurer;
        follower.attachToMeasurer (&measurer);
        EXPECT_EQ (measurer.getNumClients(), 1);
        engine::LevelMeasurer other;
        // Attaching elsewhere also removes the follower from the first measurer, so it is a client
        // of one at a time.
        follower.attachToMeasurer (&other);
        EXPECT_EQ (measurer.getNumClients(), 0);
        EXPECT_EQ (other.getNumClients(), 1);
        follower.attachToMeasurer (&measurer);
    }                                           // the measurer is destroyed while attached
    EXPECT_EQ (follower.getMeasurer(), nullptr);
    // Detaching with no measurer left must do no harm.
    follower.detachFromMeasurer();
}

TEST (EnvelopeFollowerSource, StateRoundTripsWithoutTheMeasurer)
{
    engine::LevelMeasurer measurer;
    EnvelopeFollowerSource follower;
    follower.attackTime = 0.2f;
    follower.inputNodeId = "abcd";
    follower.attachToMeasurer (&measurer);
    EnvelopeFollowerSource loaded;
    loaded.setState (follower.getState());
    EXPECT_TRUE (loaded.getState().isEquivalentTo (follower.getState()));
    // The attachment is not part of the state, so a loaded follower has to be attached again.
    EXPECT_EQ (loaded.getMeasurer(), nullptr);
}
