/*
 * Builds small edits, renders them through the engine and compares the settled output level with
 * one worked out by hand. Sources put out a constant value, so the last sample shows which paths
 * were summed and at what gain. The first test runs a table of routings, each on a fresh engine,
 * and also counts the warnings logged. The other two look closer at where a routing cycle is cut
 * and at bus numbers out of range.
 */
#include <functional>

#include <gtest/gtest.h>

#include "engine/support/HeadlessEngine.h"

namespace zarpo::engine::testing
{
namespace
{
constexpr int steadyBlocks = 40;   // 40 x 64 samples: well past the 10 ms gain ramps

// Puts the same constant on both channels, so a difference between left and right can only come
// from what follows the source.
AudioTrack& sourceTrack (HeadlessEngine& h, float value, const juce::String& name)
{
    auto& t = h.track ({ TestSource::xmlTypeName }, name);
    h.first<TestSource> (t)->setValues (value, value);
    return t;
}

// The end of the buffer is read because gains still ramp at its start.
float lastSample (const juce::AudioBuffer<float>& b, int ch)
{
    return b.getSample (ch, b.getNumSamples() - 1);
}
} // namespace

TEST (RenderPlan, RoutesAndMixesTracksBusesAndInputs)
{
    // One routing with its expected output. The host input value is fed to the engine while it
    // renders; left at 0, the case depends on its tracks alone.
    struct Case
    {
        const char* name;
        std::function<void (HeadlessEngine&)> build;
        float left, right;
        float hostInput = 0.0f;
        int warnings = 0;
    };

    const Case cases[] = {
        { "direct", [] (HeadlessEngine& h) { sourceTrack (h, 0.5f, "A"); }, 0.5f, 0.5f },
        { "chain", [] (HeadlessEngine& h)
          {
              auto& a = sourceTrack (h, 0.5f, "A");
              auto& b = h.track ({}, "B");
              h.route (a, b);
              // -6.0206 dB is a gain of one half, so 0.5 from A leaves B as 0.25.
              b.getVolumePlugin()->setVolumeDb (-6.0206f);
          }, 0.25f, 0.25f },
        { "feeder muted", [] (HeadlessEngine& h)
          {
              auto& a = sourceTrack (h, 0.5f, "A");
              auto& b = h.track ({}, "B");
              h.route (a, b);
              a.setMute (true);
          }, 0.0f, 0.0f },
        { "destination muted", [] (HeadlessEngine& h)
          {
              auto& a = sourceTrack (h, 0.5f, "A");
              auto& b = h.track ({}, "B");
              h.route (a, b);
              b.setMute (true);
              // A is silent only through its destination: the call with true reports that, while
              // the one with false looks at the track's own mute.
              EXPECT_TRUE (a.isMuted (true));
              EXPECT_FALSE (a.isMuted (false));
          }, 0.0f, 0.0f },
        { "pan", [] (HeadlessEngine& h) { sourceTrack (h, 0.5f, "A").getVolumePlugin()->setPan (-1.0f); }, 0.5f, 0.0f },
        { "aux", [] (HeadlessEngine& h)
          {
              auto& a = sourceTrack (h, 0.5f, "A");
              auto send = h.make (AuxSendPlugin::xmlTypeName);
              // Index 1 places the send just after the source at index 0, so it has a signal to
              // pick up. At unity gain the direct 0.5 and the returned 0.5 add up to 1.0.
              a.pluginList.insertPlugin (send, 1);
              dynamic_cast<AuxSendPlugin&> (*send).setGainDb (0.0f);
              h.track ({ AuxReturnPlugin::xmlTypeName }, "R");
          }, 1.0f, 1.0f },
        { "aux silent", [] (HeadlessEngine& h)
          {
              auto& a = sourceTrack (h, 0.5f, "A");
              auto send = h.make (AuxSendPlugin::xmlTypeName);
              a.pluginList.insertPlugin (send, 1);
              // -100 dB is a gain of 0.00001, so the return adds 0.000005, far below the
              // tolerance, and only the direct 0.5 is seen.
              dynamic_cast<AuxSendPlugin&> (*send).setGainDb (-100.0f);
              h.track ({ AuxReturnPlugin::xmlTypeName }, "R");
          }, 0.5f, 0.5f },
        { "aux from muted", [] (HeadlessEngine& h)
          {
              auto& a = sourceTrack (h, 0.5f, "A");
              auto send = h.make (AuxSendPlugin::xmlTypeName);
              a.pluginList.insertPlugin (send, 1);
              dynamic_cast<AuxSendPlugin&> (*send).setGainDb (0.0f);
              h.track ({ AuxReturnPlugin::xmlTypeName }, "R");
              // Muting must also stop what the track sends: if the send still ran, the return
              // would put out 0.5.
              a.setMute (true);
          }, 0.0f, 0.0f },
        { "return before its sender in edit order", [] (HeadlessEngine& h)
          {
              // The return is made first, yet the result must match the case above: the plan has
              // to run the sender before the return, whatever their order in the edit.
              h.track ({ AuxReturnPlugin::xmlTypeName }, "R");
              auto& a = sourceTrack (h, 0.5f, "A");
              auto send = h.make (AuxSendPlugin::xmlTypeName);
              a.pluginList.insertPlugin (send, 1);
              dynamic_cast<AuxSendPlugin&> (*send).setGainDb (0.0f);
          }, 1.0f, 1.0f },
        { "cycle", [] (HeadlessEngine& h)
          {
              auto& a = sourceTrack (h, 0.5f, "A");
              auto& b = h.track ({}, "B");
              h.route (a, b);
              // Closes the loop. The source must be heard exactly once, at 0.5, with one warning
              // for the cut.
              h.route (b, a);
          }, 0.5f, 0.5f, 0.0f, 1 },
        { "deleted destination", [] (HeadlessEngine& h)
          {
              auto& a = sourceTrack (h, 0.5f, "A");
              auto& b = h.track ({}, "B");
              h.route (a, b);
              // A is left pointing at a track that is gone and must be heard at full level through
              // the master.
              h.edit->deleteTrack (&b);
          }, 0.5f, 0.5f },
        { "disabled plug-in", [] (HeadlessEngine& h)
          {
              auto& a = sourceTrack (h, 0.5f, "A");
              auto& b = h.track ({}, "B");
              h.route (a, b);
              b.getVolumePlugin()->setVolumeDb (-6.0f);
              // An active fader would give about 0.25; a disabled one must pass the signal
              // unchanged.
              b.getVolumePlugin()->setEnabled (false);
          }, 0.5f, 0.5f },
        { "master volume", [] (HeadlessEngine& h)
          {
              sourceTrack (h, 0.5f, "A");
              h.edit->getMasterVolumePlugin()->setVolumeDb (-6.0206f);
          }, 0.25f, 0.25f },
        { "device input", [] (HeadlessEngine& h)
          {
              auto& e = h.track ({}, "E");
              auto* input = h.hostInput();
              // A failed ASSERT returns from this lambda only, so the case is still rendered and
              // its levels are checked.
              ASSERT_NE (input, nullptr);
              input->setEnabled (true);
              input->setMonitorMode (InputDevice::MonitorMode::on);
              auto* context = h.edit->getTransport().getCurrentPlaybackContext();
              ASSERT_NE (context, nullptr);
              auto* instance = context->addWaveInputDeviceInstance (*input);
              EXPECT_TRUE (instance->setTarget (e.itemID, true, nullptr).wasOk());
          }, 0.3f, 0.3f, 0.3f },
        { "device input, monitoring off", [] (HeadlessEngine& h)
          {
              auto& e = h.track ({}, "E");
              auto* input = h.hostInput();
              input->setEnabled (true);
              // Same target and same 0.3 at the input as the case above; only the monitor mode
              // differs, and it alone must silence the track.
              input->setMonitorMode (InputDevice::MonitorMode::off);
              h.edit->getTransport().getCurrentPlaybackContext()->addWaveInputDeviceInstance (*input)->setTarget (e.itemID, true, nullptr);
          }, 0.0f, 0.0f, 0.3f },
        { "stopped, endToEnd false", [] (HeadlessEngine& h)
          {
              sourceTrack (h, 0.5f, "A");
              // With the transport stopped and this off, even a constant source is silent. The
              // next case adds only play and gets the 0.5 back.
              h.edit->getTransport().endToEnd.setValue (false);
          }, 0.0f, 0.0f },
        { "playing, endToEnd false", [] (HeadlessEngine& h)
          {
              sourceTrack (h, 0.5f, "A");
              h.edit->getTransport().endToEnd.setValue (false);
              h.edit->getTransport().play (false);
          }, 0.5f, 0.5f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        HeadlessEngine h;
        c.build (h);
        const auto out = h.run (steadyBlocks, c.hostInput);
        EXPECT_NEAR (lastSample (out, 0), c.left, 1.0e-3f);
        EXPECT_NEAR (lastSample (out, 1), c.right, 1.0e-3f);
        // Cases that name no warnings expect zero, so a stray warning fails them too.
        EXPECT_EQ (h.countLog (EngineLogLevel::warn), c.warnings);
    }
}

TEST (RenderPlan, CycleIsBrokenAtTheEarliestTrackInEditOrder)
{
    HeadlessEngine h;
    auto& a = sourceTrack (h, 0.5f, "A");
    auto& b = h.track ({}, "B");
    h.route (a, b);
    h.route (b, a);
    b.getVolumePlugin()->setVolumeDb (-6.0206f);   // A plays through B, B to the master
    const auto out = h.run (steadyBlocks);
    // The level tells which link was cut: A through B at half gain gives 0.25, while cutting A's
    // link to B would have sent A straight to the master at 0.5.
    EXPECT_NEAR (lastSample (out, 0), 0.25f, 1.0e-3f);
    // Stops the test on a wrong count, so back() below is not called on an empty log.
    ASSERT_EQ (h.countLog (EngineLogLevel::warn), 1);
    EXPECT_TRUE (h.log.back().message.contains ("'A'"));
}

TEST (RenderPlan, BusNumberOutsideTheSixteenBusesIsIgnoredWithAWarning)
{
    HeadlessEngine h;
    auto& a = sourceTrack (h, 0.5f, "A");
    auto send = h.make (AuxSendPlugin::xmlTypeName);
    a.pluginList.insertPlugin (send, 1);
    auto& sendPlugin = dynamic_cast<AuxSendPlugin&> (*send);
    sendPlugin.setGainDb (0.0f);
    // One past the last of the sixteen buses, which are numbered 0 to 15.
    sendPlugin.setBusNumber (16);
    auto& r = h.track ({ AuxReturnPlugin::xmlTypeName }, "R");
    h.first<AuxReturnPlugin> (r)->setBusNumber (16);
    const auto out = h.run (steadyBlocks);
    // Had send and return met on a bus, the output would be 1.0.
    EXPECT_NEAR (lastSample (out, 0), 0.5f, 1.0e-3f);
    // One warning for the send and one for the return.
    EXPECT_EQ (h.countLog (EngineLogLevel::warn), 2);
}
} // namespace zarpo::engine::testing
