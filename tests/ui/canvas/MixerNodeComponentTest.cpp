/*
 * Checks the Mixer's box: where its ports stand, how it grows with the channel count, and how its
 * meters follow the connected sources. On animationTick the box attaches a client per connected
 * channel to the level measurer of the source's track, then turns the client's reading into a
 * level and a peak, which painting draws as bars. After the channel count or a connection changes,
 * updatePortCount brings ports and meters into line. Removing a source also destroys its measurer,
 * so the box must then drop its pointer without using it.
 */
#include "CanvasProject.h"

#include "composition/MixerNode.h"
#include "composition/PluginNode.h"
#include "engine/AudioTrack.h"
#include "engine/plugins/LevelMeterPlugin.h"
#include "ui/canvas/MixerNodeComponent.h"
#include "ui/lookandfeel/ZarpoLookAndFeel.h"
#include "ui/support/PixelProbe.h"
#include "ui/support/UiSnapshot.h"

#include <gtest/gtest.h>

#include <cmath>

namespace zarpo
{
namespace
{
using namespace zarpo::testing;
using LF = ZarpoLookAndFeel;

/** A project with its Mixer and the Mixer's box. */
struct MixerFixture : ::testing::Test
{
    MixerFixture() : mixer (setup.add (std::make_unique<MixerNode>())), box (mixer, setup.project.get()) {}

    // The checks are EXPECT and not ASSERT because gtest's ASSERT macros return without a value,
    // which a function with a result cannot do.
    PluginNode* connectedInstrument (int channel)
    {
        auto* node = setup.project->loadInternalPluginAsNode ("zelzel");
        EXPECT_NE (node, nullptr);
        EXPECT_TRUE (setup.project->connectNodes (node, mixer, 0, channel));
        return node;
    }

    // The reference is good only while the node's track exists; removing the node ends it.
    engine::LevelMeasurer& measurerOf (CompositionNode* node)
    {
        return setup.project->findTrackForNode (node)->getLevelMeterPlugin()->measurer;
    }

    // The order matters both ways: mixer and box are built from the members above them, and box is
    // destroyed first, while the measurers its clients are attached to still exist.
    CanvasProject setup;
    MixerNode* mixer;
    MixerNodeComponent box;
};

// Maps -60 to 0 dB onto 0 to 1 and clamps the rest, so -6 dB gives 54 / 60 = 0.9.
float meterPosOfDb (float dB) { return juce::jlimit (0.0f, 1.0f, (dB + 60.0f) / 60.0f); }
} // namespace

TEST_F (MixerFixture, PortsAndSizeFollowTheChannelCount)
{
    EXPECT_EQ (box.getBounds().getWidth(), 120);
    EXPECT_EQ (box.getHeight(), 192);
    // Eight channels plus two bus returns.
    EXPECT_EQ (box.getNumInputPorts(), 10);
    EXPECT_EQ (box.getNumOutputPorts(), 2);
    EXPECT_EQ (box.getMeters().size(), 8u);
    // Eight channel ports divide the 140 pixels below y 28 into nine gaps, so the first stands at
    // about 43.6.
    EXPECT_EQ (box.getInputPortPosition (0), juce::Point<float> (6.0f, 28.0f + 140.0f / 9.0f));
    // Bus returns and outputs share the bottom edge, 6 above the end of the box: 192 - 6 = 186.
    EXPECT_EQ (box.getInputPortPosition (8), juce::Point<float> (42.0f, 186.0f));
    EXPECT_EQ (box.getInputPortPosition (9), juce::Point<float> (96.0f, 186.0f));
    EXPECT_EQ (box.getOutputPortPosition (0), juce::Point<float> (18.0f, 186.0f));
    EXPECT_EQ (box.getOutputPortPosition (1), juce::Point<float> (72.0f, 186.0f));
    EXPECT_EQ (box.getInputPortRingColour (3), LF::getAudioSignalColour());
    EXPECT_EQ (box.getInputPortRingColour (8), LF::getMinimapAccent());

    mixer->setChannelCount (16);
    box.updatePortCount();
    EXPECT_EQ (box.getHeight(), 320);
    EXPECT_EQ (box.getNumInputPorts(), 18);
    EXPECT_EQ (box.getMeters().size(), 16u);
    // Bus returns are numbered after the channels, so the first moves from index 8 to 16. Its x
    // stays, and its y follows the new height: 320 - 6.
    EXPECT_EQ (box.getInputPortPosition (16), juce::Point<float> (42.0f, 314.0f));

    MixerNodeComponent none (nullptr, nullptr);
    // Without a node the box takes the shape of an eight-channel Mixer.
    EXPECT_EQ (none.getHeight(), 192);
    EXPECT_EQ (none.getNumInputPorts(), 10);
    EXPECT_EQ (none.getInputPortPosition (8), juce::Point<float> (42.0f, 186.0f));
    none.animationTick (1.0f / 60.0f);   // no node: nothing to follow
}

TEST_F (MixerFixture, BarsShowConnectedChannelsInPortOrderWithBallisticsAndColours)
{
    EXPECT_TRUE (regionLacks (snapshotOf (box), { 10, 30, 100, 156 }, LF::getMeterBackground(), 2));   // nothing connected
    // Channel 5 is connected before channel 2, so that bars in port order can be told from bars in
    // order of connection.
    auto* onFive = connectedInstrument (5);
    auto* onTwo = connectedInstrument (2);
    box.animationTick (1.0f / 60.0f);
    EXPECT_EQ (measurerOf (onFive).getNumClients(), 1);
    EXPECT_EQ (measurerOf (onTwo).getNumClients(), 1);

    // A reading of -6 dB on channel 5's source: the bar rises by 1 - 0.7 per 1/60 s.
    box.getMeters()[5]->client.updateLevel (0, -6.0f, 0);
    box.animationTick (1.0f / 60.0f);
    const float target = meterPosOfDb (-6.0f);
    // With the target at 0.9 the level rises to 0.27. The silent tick then takes it to 0.189 and
    // the peak to about 0.251.
    EXPECT_NEAR (box.getMeters()[5]->level, 0.3f * target, 1.0e-4f);
    EXPECT_NEAR (box.getMeters()[5]->peak, 0.3f * target, 1.0e-4f);
    box.animationTick (1.0f / 60.0f);   // silence: the level falls by 0.7, the peak by 0.93
    EXPECT_NEAR (box.getMeters()[5]->level, 0.7f * 0.3f * target, 1.0e-4f);
    EXPECT_NEAR (box.getMeters()[5]->peak, 0.93f * 0.3f * target, 1.0e-4f);

    // Content (10, 30, 100, 154): two bars need 15 px, centred: x 52.5 and 61.5, top 32, 60 high.
    struct Case { const char* name; float level, peak; juce::Colour bar, peakLine; };
    for (const auto& c : { Case { "yellow", 0.75f, 0.8f, LF::getMeterYellow(), LF::getMeterPeak() },
                           Case { "red", 0.95f, 0.95f, LF::getMeterRed(), LF::getMeterRed() },
                           Case { "green", 0.5f, 0.6f, LF::getMeterGreen(), LF::getMeterPeak() } })
    {
        SCOPED_TRACE (c.name);
        // Set directly and painted without a tick, which would let the values fall before they are
        // drawn.
        box.getMeters()[2]->level = c.level;
        box.getMeters()[2]->peak = c.peak;
        box.getMeters()[5]->level = box.getMeters()[5]->peak = 0.0f;
        const auto image = snapshotOf (box);
        saveShot (image, "MixerNodeComponent", juce::String ("channel 2 ") + c.name);
        // Two pixels above the foot of the bars at 92, so any of the three levels fills it, while
        // channel 5 at 0 leaves its bar empty.
        EXPECT_TRUE (coloursNear (image.getPixelAt (55, 90), c.bar, 6));              // the left bar is channel 2
        EXPECT_TRUE (coloursNear (image.getPixelAt (64, 90), LF::getMeterBackground(), 6));
        // A peak of 0.8 lies 12 below the top, at y 44. The region is two rows high because float
        // rounding can shift the floor by one.
        const int peakY = 32 + (int) std::floor (60.0f - c.peak * 60.0f);
        EXPECT_TRUE (regionHolds (image, { 53, peakY, 5, 2 }, c.peakLine, 10));
        EXPECT_TRUE (regionHolds (image, { 10, 162, 100, 12 }, LF::getSurfaceColour().overlaidWith (LF::getMinimapAccent().withAlpha (0.8f)), 40));
    }
}

TEST_F (MixerFixture, ClientsLeaveTheirMeasurersAndDeletedTracksAreForgottenUntouched)
{
    auto* source = connectedInstrument (0);
    box.animationTick (1.0f / 60.0f);
    // Still valid after the disconnect, which removes the link but leaves the source and its track
    // in the project.
    auto& measurer = measurerOf (source);
    ASSERT_EQ (measurer.getNumClients(), 1);
    setup.project->disconnectNodes (source, mixer);
    box.updatePortCount();
    // updatePortCount alone must detach the client, and the tick below must not attach it again.
    EXPECT_EQ (measurer.getNumClients(), 0);
    box.animationTick (1.0f / 60.0f);
    EXPECT_EQ (measurer.getNumClients(), 0);

    auto* doomed = connectedInstrument (1);
    box.animationTick (1.0f / 60.0f);
    ASSERT_NE (box.getMeters()[1]->attached, nullptr);
    setup.project->removeNode (doomed);   // its track, and the measurer, go with it
    // The old measurer is gone by now, so the box has to notice the missing track before it
    // touches the pointer it kept.
    box.animationTick (1.0f / 60.0f);
    EXPECT_EQ (box.getMeters()[1]->attached, nullptr);
}

TEST_F (MixerFixture, ADamagedSixteenChannelMixerWithBusReturnsPaintsAndTicks)
{
    auto state = mixer->getState();
    state.setProperty ("channelCount", 16, nullptr);
    mixer->setState (state);
    auto* returnSource = setup.project->loadInternalEffectAsNode ("reverb");
    // Recorded on the Mixer only, without engine wiring. With 16 channels, 16 and 17 are the bus
    // returns, and 40 lies beyond both the ports and the 16 meters, so it must not be used as an
    // index.
    mixer->addInput ({ returnSource->id, mixer->id, 0, 16 });
    mixer->addInput ({ returnSource->id, mixer->id, 0, 17 });
    mixer->addInput ({ returnSource->id, mixer->id, 0, 40 });   // no such port
    box.updatePortCount();
    box.animationTick (1.0f / 60.0f);
    const auto image = snapshotOf (box);
    EXPECT_EQ (box.getHeight(), 320);
    EXPECT_TRUE (regionLacks (image, { 10, 30, 100, 280 }, LF::getMeterBackground(), 2));   // bus returns draw no bars
}
} // namespace zarpo
