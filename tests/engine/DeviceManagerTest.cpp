/*
 * Covers how sound card channels become engine devices and what happens when the card changes or a
 * block hangs. The first test checks the pairing of channels as a pure function. The second opens
 * a fake card through the framework's device manager, plays an input through a track, then changes
 * rate and channels and closes the card, pumping messages after each step until the engine has
 * caught up. The last runs a block on its own thread, stalls it, and shows that freeing or
 * re-preparing waits for it.
 */
#include <functional>
#include <thread>

#include <gtest/gtest.h>

#include "engine/WaveDeviceList.h"
#include "engine/support/HeadlessEngine.h"
#include "support/MessageLoop.h"
#include "support/TestSoundCard.h"

namespace zarpo::engine::testing
{
namespace
{
juce::BigInteger mask (std::initializer_list<int> channels)
{
    juce::BigInteger bits;
    for (int c : channels)
        bits.setBit (c);
    return bits;
}

/** The card of these tests: three outputs, a mono and a stereo input. */
zarpo::testing::TestSoundCardSpec fakeCard()
{
    // Inputs come first, then outputs, and the list positions are the channel numbers the masks
    // below refer to.
    return { "Fake Card", "Fake", { "Mic", "Line L", "Line R" }, { "Out L", "Out R", "Out 3" } };
}

// Joining name and ID into one string lets a single comparison cover names, IDs and order.
juce::StringArray namesOf (const juce::Array<WaveInputDevice*>& devices)
{
    juce::StringArray names;
    for (auto* d : devices)
        names.add (d->getName() + " = " + d->getDeviceID());
    return names;
}

juce::StringArray namesOf (const juce::Array<WaveOutputDevice*>& devices)
{
    juce::StringArray names;
    for (auto* d : devices)
        names.add (d->getName() + " = " + d->getDeviceID());
    return names;
}

// Changes to the card reach the engine through the message loop, so a test has to keep the loop
// turning rather than just wait.
void pumpUntil (const std::function<bool()>& done) { zarpo::testing::pumpUntil (done, 30000); }
} // namespace

TEST (WaveDeviceList, ActiveChannelsBecomeStereoPairsAndMonoDevices)
{
    using Entry = WaveDeviceList::Entry;
    struct Case
    {
        const char* name;
        juce::StringArray channelNames;
        juce::BigInteger active;
        bool isInput;
        // Fields are name, ID, left and right; right is -1 for a mono device. Left and right count
        // active channels only, while the ID counts pairs of all channels. With only channels 4
        // and 5 active, the pair is the third one, "out:2", yet its indices are 0 and 1.
        std::vector<Entry> expected;
    };
    const Case cases[] = {
        { "stereo output", { "L", "R" }, mask ({ 0, 1 }), false, { { "L + R", "out:0", 0, 1 } } },
        { "odd channel count ends mono", { "A", "B", "C" }, mask ({ 0, 1, 2 }), true,
          { { "A + B", "in:0", 0, 1 }, { "C", "in:1", 2, -1 } } },
        { "half a pair is mono", { "1", "2", "3", "4" }, mask ({ 1, 2, 3 }), true,
          { { "2", "in:0", 0, -1 }, { "3 + 4", "in:1", 1, 2 } } },
        { "inactive pair is skipped, later ids keep their pair", { "1", "2", "3", "4", "5", "6" }, mask ({ 4, 5 }), false,
          { { "5 + 6", "out:2", 0, 1 } } },
        { "unnamed channels", {}, mask ({ 0, 1, 2 }), true, { { "Input 1 + Input 2", "in:0", 0, 1 }, { "Input 3", "in:1", 2, -1 } } },
        { "names with blanks are trimmed", { " Left ", "Right" }, mask ({ 0, 1 }), false, { { "Left + Right", "out:0", 0, 1 } } },
        { "nothing active", { "L", "R" }, {}, true, {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto entries = WaveDeviceList::fromChannels (c.channelNames, c.active, c.isInput);
        // Must stop here on a mismatch, because the loop indexes both lists with the same i.
        ASSERT_EQ (entries.size(), c.expected.size());
        for (size_t i = 0; i < entries.size(); ++i)
        {
            EXPECT_EQ (entries[i].name, c.expected[i].name);
            EXPECT_EQ (entries[i].deviceID, c.expected[i].deviceID);
            EXPECT_EQ (entries[i].left, c.expected[i].left);
            EXPECT_EQ (entries[i].right, c.expected[i].right);
        }
    }
}

TEST (DeviceManager, StandaloneDeviceListsFollowTheOpenDeviceAndItPlaysTheEdit)
{
    HeadlessEngine h (48000.0, 64, false);   // no host: the framework's device manager drives the engine
    auto& devices = h.engine->getDeviceManager();
    EXPECT_EQ (devices.getSampleRate(), 0.0);
    EXPECT_EQ (devices.getBlockSize(), 0);
    EXPECT_TRUE (devices.getWaveOutputDevices().isEmpty());

    auto& juceManager = devices.deviceManager;
    juceManager.addAudioDeviceType (std::make_unique<zarpo::testing::TestSoundCardType> (fakeCard()));
    juceManager.setCurrentAudioDeviceType ("Fake", true);
    // The type has to be registered and selected before this call opens a device; an empty string
    // means no error.
    ASSERT_TRUE (juceManager.initialise (3, 3, nullptr, true).isEmpty());
    auto* card = dynamic_cast<zarpo::testing::TestSoundCard*> (juceManager.getCurrentAudioDevice());
    ASSERT_NE (card, nullptr);
    pumpUntil ([&] { return ! devices.getWaveOutputDevices().isEmpty(); });

    // Pairing goes by channel position, not by name, so Mic joins Line L and Line R is left over
    // as a mono device.
    EXPECT_EQ (namesOf (devices.getWaveInputDevices()), juce::StringArray ({ "Mic + Line L = in:0", "Line R = in:1" }));
    EXPECT_EQ (namesOf (devices.getWaveOutputDevices()), juce::StringArray ({ "Out L + Out R = out:0", "Out 3 = out:1" }));
    EXPECT_EQ (devices.getDefaultWaveOutDeviceID(), "out:0");
    EXPECT_EQ (devices.getSampleRate(), 48000.0);
    EXPECT_EQ (devices.getBlockSize(), 256);

    // A track fed by the mono input "Line R" plays to the default output, on both sides.
    auto* lineR = devices.getWaveInputDevices()[1];
    // This pointer is used again after the device has vanished from the list, to show that the
    // object outlives its listing.
    lineR->setEnabled (true);
    lineR->setMonitorMode (InputDevice::MonitorMode::on);
    auto& t = h.track ({}, "Input");
    h.settle();
    // The input is attached through the playback context, so the context must exist before a
    // target can be set.
    auto* context = h.edit->getTransport().getCurrentPlaybackContext();
    ASSERT_NE (context, nullptr);
    ASSERT_TRUE (context->addWaveInputDeviceInstance (*lineR)->setTarget (t.itemID, true, nullptr).wasOk());
    h.settle();
    card->runBlock (0.25f);
    auto last = card->runBlock (0.25f);
    ASSERT_EQ (last.size(), 3u);
    EXPECT_FLOAT_EQ (last[0], 0.25f);
    EXPECT_FLOAT_EQ (last[1], 0.25f);
    // The default output is the pair "out:0", so the third channel gets nothing.
    EXPECT_FLOAT_EQ (last[2], 0.0f);

    // A new rate: the plan is recompiled for it and the edit still plays.
    const int planBefore = context->getPlanVersion();
    auto setup = juceManager.getAudioDeviceSetup();
    setup.sampleRate = 44100.0;
    ASSERT_TRUE (juceManager.setAudioDeviceSetup (setup, true).isEmpty());
    // Fetched again, since the change of setup may have replaced the device object.
    card = dynamic_cast<zarpo::testing::TestSoundCard*> (juceManager.getCurrentAudioDevice());
    ASSERT_NE (card, nullptr);
    pumpUntil ([&] { return context->getPlanVersion() > planBefore; });
    EXPECT_EQ (devices.getSampleRate(), 44100.0);
    card->runBlock (0.25f);
    last = card->runBlock (0.25f);
    EXPECT_FLOAT_EQ (last[0], 0.25f);

    // Fewer active channels: the old device objects stay alive, unavailable; the new one is listed.
    setup = juceManager.getAudioDeviceSetup();
    // While the default flag is set, the framework picks the channels itself and ignores the mask.
    setup.useDefaultInputChannels = false;
    setup.inputChannels = mask ({ 0 });
    ASSERT_TRUE (juceManager.setAudioDeviceSetup (setup, true).isEmpty());
    pumpUntil ([&] { return devices.getWaveInputDevices().size() == 1; });
    EXPECT_EQ (namesOf (devices.getWaveInputDevices()), juce::StringArray ({ "Mic = in:0" }));
    EXPECT_FALSE (lineR->isAvailable());
    // Its monitor mode was switched on above, but an unavailable device must not report that it is
    // monitoring.
    EXPECT_FALSE (lineR->isMonitoring());

    juceManager.closeAudioDevice();
    pumpUntil ([&] { return devices.getWaveOutputDevices().isEmpty(); });
    EXPECT_TRUE (devices.getWaveOutputDevices().isEmpty());
    EXPECT_EQ (devices.getSampleRate(), 0.0);
}
} // namespace zarpo::engine::testing

namespace zarpo::engine::testing
{
TEST (DeviceManager, NothingARunningBlockUsesIsFreedHoweverLongTheBlockStalls)
{
    // A hosted plug-in can hang in its block for seconds. The message thread must wait it out
    // (warning each second) rather than free or resize what the block is running on.
    struct Case
    {
        const char* name;
        // Runs on the message thread while the block is stalled on another.
        std::function<void (HeadlessEngine&)> freeWhileRunning;
    };
    const Case cases[] = {
        { "context freed", [] (HeadlessEngine& h) { h.edit->getTransport().freePlaybackContext(); } },
        { "host re-prepared", [] (HeadlessEngine& h) { h.host().prepareToPlay (48000.0, 256); } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        HeadlessEngine h;
        auto& track = h.track ({ "test_source" });
        auto source = h.first<TestSource> (track);
        source->setValues (0.5f, 0.5f);
        h.run (2);

        int stillWaiting = 0;
        // The sink is also the way out of the stall: this thread is blocked inside the call below,
        // so the second warning is the only point at which it can let the block go.
        h.engine->setLogSink ([&] (int level, const char*, int, const juce::String& message)
        {
            h.log.push_back ({ level, message });
            // The stall outlasts two warnings, longer than any fixed time-out the wait once had.
            if (message.contains ("still waiting") && ++stillWaiting == 2)
                source->releaseStall();
        });

        // Armed before the thread starts, so that its only block is the one that stalls.
        source->stallNextBlock();
        std::thread audio ([&]
        {
            juce::AudioBuffer<float> block (2, h.blockSize);
            juce::MidiBuffer midi;
            h.host().processBlock (block, midi);
        });
        // Goes on only once the block is really inside the plug-in; otherwise the freeing could
        // finish before there was anything to wait for.
        while (! source->isStalling())
            std::this_thread::yield();

        c.freeWhileRunning (h);
        EXPECT_TRUE (source->hasStallEnded()) << "the wait returned while the block still ran";
        EXPECT_GE (h.countLog (EngineLogLevel::warn), 2);
        // If the wait returned too early, the block is still stalled, and without this the join
        // would hang instead of the test failing.
        source->releaseStall();
        audio.join();
        // The earlier sink refers to locals of this pass, which are destroyed before the engine
        // and must not be reached by a late log message.
        h.engine->setLogSink ([&h] (int level, const char*, int, const juce::String& message) { h.log.push_back ({ level, message }); });
    }
}
} // namespace zarpo::engine::testing
