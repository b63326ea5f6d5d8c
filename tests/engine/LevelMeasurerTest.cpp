/*
 * Checks how peak levels get from the audio to their readers. A measurer passes each processed
 * buffer to its registered clients, and a client keeps the largest peak until it is read, then
 * starts again from -100 dB. A track's meter can also be read without clearing, and a weak
 * reference to it ends with the track. Clients are removed before the test ends.
 */
#include <gtest/gtest.h>

#include "engine/support/HeadlessEngine.h"

namespace zarpo::engine::testing
{
namespace
{
juce::AudioBuffer<float> sine (float peak, int numSamples)
{
    juce::AudioBuffer<float> b (2, numSamples);
    for (int i = 0; i < numSamples; ++i)
    {
        // At 48 kHz a 1 kHz period has 48 samples, so sample 12 falls on the crest and the
        // measured peak is the requested one: 0.5 is -6.02 dB.
        const auto v = peak * (float) std::sin (juce::MathConstants<double>::twoPi * 1000.0 * i / 48000.0);
        b.setSample (0, i, v);
        b.setSample (1, i, v);
    }
    return b;
}
} // namespace

TEST (LevelMeasurer, ReadingReturnsThePeakSinceTheLastReadThenClears)
{
    LevelMeasurer measurer;
    LevelMeasurer::Client client;
    measurer.addClient (client);
    measurer.processBuffer (sine (0.5f, 480), 0, 480);
    EXPECT_NEAR (client.getAndClearAudioLevel (0).dB, -6.02f, 0.01f);
    EXPECT_NEAR (client.getAndClearAudioLevel (1).dB, -6.02f, 0.01f);
    EXPECT_FLOAT_EQ (client.getAndClearAudioLevel (0).dB, -100.0f);

    // The largest block since the read wins.
    measurer.processBuffer (sine (0.5f, 480), 0, 480);
    measurer.processBuffer (sine (0.1f, 480), 0, 480);
    EXPECT_NEAR (client.getAndClearAudioLevel (0).dB, -6.02f, 0.01f);
    // The buffers have two channels, so channel 5 never received a level and reads as the floor.
    EXPECT_FLOAT_EQ (client.getAndClearAudioLevel (5).dB, -100.0f);
    measurer.removeClient (client);
}

TEST (LevelMeasurer, ClientsReadIndependentlyAndARemovedClientIsNotUpdated)
{
    LevelMeasurer measurer;
    LevelMeasurer::Client first, second;
    measurer.addClient (first);
    measurer.addClient (second);
    measurer.processBuffer (sine (0.5f, 480), 0, 480);
    EXPECT_NEAR (first.getAndClearAudioLevel (0).dB, -6.02f, 0.01f);
    EXPECT_NEAR (second.getAndClearAudioLevel (0).dB, -6.02f, 0.01f);

    measurer.removeClient (second);
    // The second client was cleared by its own read, so a level above -100 dB now could only come
    // from this buffer.
    measurer.processBuffer (sine (0.25f, 480), 0, 480);
    EXPECT_NEAR (first.getAndClearAudioLevel (0).dB, -12.04f, 0.01f);
    EXPECT_FLOAT_EQ (second.getAndClearAudioLevel (0).dB, -100.0f);
    measurer.removeClient (first);
}

TEST (LevelMeasurer, TrackMeterReadsWithoutClearingAndItsWeakReferenceDiesWithTheTrack)
{
    HeadlessEngine h;
    auto& t = h.track ({ TestSource::xmlTypeName }, "A");
    h.first<TestSource> (t)->setValues (0.5f, 0.25f);
    juce::WeakReference<LevelMeasurer> meter (&t.getLevelMeterPlugin()->measurer);
    h.run (40);
    // Reading channel 0 twice with the same result shows that getLevelDb does not clear.
    EXPECT_NEAR (meter->getLevelDb (0), -6.02f, 0.01f);
    EXPECT_NEAR (meter->getLevelDb (0), -6.02f, 0.01f);
    EXPECT_NEAR (meter->getLevelDb (1), -12.04f, 0.01f);

    h.edit->deleteTrack (&t);
    h.run (1);
    EXPECT_NE (meter.get(), nullptr);   // kept through the grace period
    // The deleted track and its plugins are held for a while, so the reference is expected to be
    // empty only after both purges.
    h.edit->purgeGraveyard (true);
    h.edit->getPluginCache().purgeUnused (true);
    EXPECT_EQ (meter.get(), nullptr);
}
} // namespace zarpo::engine::testing
