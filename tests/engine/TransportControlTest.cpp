/*
 * Checks how the transport's position moves, when the playback plan is rebuilt and how input
 * assignments last, and then the tempo's limits and conversions. HeadlessEngine::run processes
 * blocks of 64 samples at 48 kHz, and a requested jump takes effect there. Structural changes
 * reach the plan through dispatchPendingUpdates, or when the last ReallocationInhibitor goes.
 * Tests compare getPlanVersion before and after to count the rebuilds.
 */
#include <gtest/gtest.h>

#include "engine/support/HeadlessEngine.h"

namespace zarpo::engine::testing
{
TEST (TransportControl, PositionAdvancesWhilePlayingAndJumpsAtTheNextBlock)
{
    HeadlessEngine h;
    auto& transport = h.edit->getTransport();
    h.run (1);
    EXPECT_DOUBLE_EQ (transport.getPosition(), 0.0);

    transport.play (false);
    h.run (10);
    // Ten blocks of 64 samples are 640 samples, about 13.3 ms.
    EXPECT_NEAR (transport.getPosition(), 10 * 64 / 48000.0, 1.0e-12);

    transport.stop (false, false, true);
    // Blocks go on running after the stop, so an unchanged position shows that it is held and not
    // just left unprocessed.
    h.run (3);
    EXPECT_NEAR (transport.getPosition(), 10 * 64 / 48000.0, 1.0e-12);

    transport.play (false);
    transport.setPosition (0.0);
    // getPosition gives the requested place at once, while getPlayedPosition keeps the old one
    // until a block has run.
    EXPECT_DOUBLE_EQ (transport.getPosition(), 0.0);
    EXPECT_GT (transport.getPlayedPosition(), 0.0);   // not applied before the block
    h.run (1);
    // The jump comes at the start of the block, which then advances by its own 64 samples; without
    // the jump this would be 11 blocks.
    EXPECT_NEAR (transport.getPosition(), 64 / 48000.0, 1.0e-12);
}

TEST (TransportControl, InhibitorBatchesStructuralChangesIntoOneRebuild)
{
    HeadlessEngine h;
    auto& transport = h.edit->getTransport();
    // Finishes the updates left from building the edit, so they aren't counted as rebuilds below.
    h.settle();
    auto* context = transport.getCurrentPlaybackContext();
    ASSERT_NE (context, nullptr);
    const int before = context->getPlanVersion();
    {
        TransportControl::ReallocationInhibitor inhibitor (transport);
        auto& a = h.track ({}, "A");
        auto& b = h.track ({}, "B");
        h.route (a, b);
        // Neither this explicit request nor the dispatch after it may rebuild while the inhibitor
        // lives.
        transport.ensureContextAllocated (true);
        h.edit->dispatchPendingUpdates();
        EXPECT_EQ (context->getPlanVersion(), before);
    }
    // Two new tracks, a route and a request add up to one rebuild, made as the inhibitor goes. The
    // dispatch that follows must find nothing left to do.
    EXPECT_EQ (context->getPlanVersion(), before + 1);
    h.edit->dispatchPendingUpdates();
    EXPECT_EQ (context->getPlanVersion(), before + 1);
}

TEST (TransportControl, StructuralChangeWithoutAskingStillRebuilds)
{
    HeadlessEngine h;
    h.settle();
    auto* context = h.edit->getTransport().getCurrentPlaybackContext();
    const int before = context->getPlanVersion();
    h.track ({}, "A");
    h.edit->dispatchPendingUpdates();
    EXPECT_EQ (context->getPlanVersion(), before + 1);
}

TEST (TransportControl, ContextIsCreatedWithoutAPlanWhileInhibited)
{
    HeadlessEngine h;
    auto& transport = h.edit->getTransport();
    transport.freePlaybackContext();
    ASSERT_FALSE (transport.isPlaybackContextAllocated());
    {
        TransportControl::ReallocationInhibitor inhibitor (transport);
        transport.ensureContextAllocated (false);
        ASSERT_NE (transport.getCurrentPlaybackContext(), nullptr);
        EXPECT_FALSE (transport.getCurrentPlaybackContext()->hasPlan());
    }
    // The context already exists here but had no plan while inhibited, so its mere existence
    // doesn't mean that it can play.
    transport.ensureContextAllocated (false);
    EXPECT_TRUE (transport.getCurrentPlaybackContext()->hasPlan());
}

TEST (TransportControl, ContextMadeWhileInhibitedPlaysOnceTheLastInhibitorGoes)
{
    // As an export leaves it: the context freed, then made again before the inhibitor goes.
    HeadlessEngine h;
    auto& e = h.track ({}, "E");
    auto* input = h.hostInput();
    input->setEnabled (true);
    input->setMonitorMode (InputDevice::MonitorMode::on);
    auto& transport = h.edit->getTransport();
    transport.getCurrentPlaybackContext()->addWaveInputDeviceInstance (*input)->setTarget (e.itemID, true, nullptr);
    // The second round starts from a context that was itself made under an inhibitor, and the
    // input assigned before the loop must still be heard.
    for (int round = 0; round < 2; ++round)
    {
        SCOPED_TRACE (round);
        {
            TransportControl::ReallocationInhibitor inhibitor (transport);
            transport.freePlaybackContext();
            transport.ensureContextAllocated();
        }
        ASSERT_NE (transport.getCurrentPlaybackContext(), nullptr);
        EXPECT_TRUE (transport.getCurrentPlaybackContext()->hasPlan());
        const auto out = h.run (40, 0.3f);
        EXPECT_NEAR (out.getSample (0, out.getNumSamples() - 1), 0.3f, 1.0e-4f);
    }
}

TEST (TransportControl, InputAssignmentSurvivesFreeingTheContext)
{
    HeadlessEngine h;
    auto& e = h.track ({}, "E");
    auto* input = h.hostInput();
    input->setEnabled (true);
    input->setMonitorMode (InputDevice::MonitorMode::on);
    auto& transport = h.edit->getTransport();
    transport.getCurrentPlaybackContext()->addWaveInputDeviceInstance (*input)->setTarget (e.itemID, true, nullptr);

    transport.freePlaybackContext();
    transport.ensureContextAllocated (false);
    // The instance is looked up again because the earlier one belonged to the freed context; the
    // target has to come back without another setTarget.
    auto* instance = transport.getCurrentPlaybackContext()->getInputFor (input);
    ASSERT_NE (instance, nullptr);
    EXPECT_EQ (instance->getTarget(), e.itemID);
    const auto out = h.run (40, 0.3f);
    EXPECT_NEAR (out.getSample (0, out.getNumSamples() - 1), 0.3f, 1.0e-4f);
}

TEST (TransportControl, SetTargetFailsForAnUnknownTrackAndReplacesTheEarlierTarget)
{
    HeadlessEngine h;
    auto& a = h.track ({}, "A");
    auto& b = h.track ({}, "B");
    auto* instance = h.edit->getTransport().getCurrentPlaybackContext()->addWaveInputDeviceInstance (*h.hostInput());
    // No track has this ID, so the call must fail, and its message must name the ID.
    const auto failed = instance->setTarget ({ 999999 }, true, nullptr);
    EXPECT_TRUE (failed.failed());
    EXPECT_TRUE (failed.getErrorMessage().contains ("999999"));
    instance->setTarget (a.itemID, true, nullptr);
    instance->setTarget (b.itemID, true, nullptr);
    EXPECT_EQ (instance->getTarget(), b.itemID);
    // Moving the input from A to B must replace the stored assignment; two entries would mean that
    // A was still kept.
    EXPECT_EQ (h.edit->getInputAssignments().size(), 1u);
}

TEST (TempoSequence, ClampsTheTempoAndConvertsLinearly)
{
    HeadlessEngine h;
    auto& tempo = *h.edit->tempoSequence.insertTempo (0.0);
    struct Case
    {
        const char* name;
        double set, expected;
    };
    // The tempo is held between 20 and 999 bpm: 1500 becomes 999 and 5 becomes 20.
    const Case cases[] = { { "too fast", 1500.0, 999.0 }, { "too slow", 5.0, 20.0 }, { "in range", 90.0, 90.0 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        tempo.setBpm (c.set);
        EXPECT_DOUBLE_EQ (h.edit->tempoSequence.getTempo (0)->getBpm(), c.expected);
    }
    tempo.setBpm (120.0);
    // At 120 bpm there are 2 beats in a second, so 2 s is 4 beats, and the reverse conversion must
    // agree.
    EXPECT_DOUBLE_EQ (h.edit->tempoSequence.toBeats (2.0), 4.0);
    EXPECT_DOUBLE_EQ (h.edit->tempoSequence.toTime (4.0), 2.0);
}
} // namespace zarpo::engine::testing
