/*
 * Checks both directions of Link audio on an in-process bus and a loopback session, so no network
 * is needed. A tap turns master blocks into interleaved 16-bit samples on a channel, and an input
 * plug-in queues what its subscribed channel delivers and plays it in place of the track's input.
 * The input reaches the bus through the controller, so setController has to come before subscribe.
 * Reports to the project arrive only while the message loop is pumped, so those tests wait before
 * they compare. The fixture resets the bus before each of its tests.
 */
#include <gtest/gtest.h>

#include <thread>

#include "audio/AudioPluginTestEdit.h"
#include "audio/LinkAudioController.h"
#include "audio/LinkAudioInputPlugin.h"
#include "audio/LinkAudioMasterTap.h"
#include "audio/LinkAudioTestSession.h"
#include "audio/ZarpoPluginTypes.h"
#include "support/AllocationCounter.h"
#include "support/MessageLoop.h"

namespace zarpo
{
namespace
{
// Keeps tempos and start/stop reports in order of arrival, so a test can compare whole sequences.
// It needs no lock, since the reports come in on the thread that pumps the message loop.
struct RecordingProject : engine::AbletonLink::Listener
{
    void linkRequestedTempoChange (double bpm) override { tempos.push_back (bpm); }
    void linkRequestedStartStopChange (bool playing) override { startStops.push_back (playing); }
    void linkConnectionChanged() override { ++connectionChanges; }
    void linkRequestedPositionChange (double) override {}

    std::vector<double> tempos;
    std::vector<bool> startStops;
    int connectionChanges = 0;
};

/** Renders one block of silence-filled stereo through the plug-in and returns it. */
juce::AudioBuffer<float> render (LinkAudioInputPlugin& plugin, int frames, int channels = 2)
{
    juce::AudioBuffer<float> buffer (channels, frames);
    // A level of 0.25 and not zero, so that input the plug-in fails to replace shows up in the
    // checks for silence.
    for (int ch = 0; ch < channels; ++ch)
        juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), 0.25f, frames);   // the track's own input
    testing::renderBlock (plugin, buffer);
    return buffer;
}

/** A controller on the loopback session and the test bus, with an input plug-in and a tap. */
class LinkAudioTest : public ::testing::Test
{
protected:
    LinkAudioTest()
    {
        // Channels and a refused buffer setting may remain from an earlier test, so both are put
        // back before anything is made.
        bus->withdrawAll();
        bus->setGrantBuffers (true);
        // The edit can only make the input plug-in once its type is registered.
        registerLinkAudioInputType (edit.engine->getPluginManager());
        input = edit.make<LinkAudioInputPlugin>();
    }

    ~LinkAudioTest() override
    {
        // Runs before any member is destroyed, so the plug-in has let go of the controller by the
        // time the controller goes.
        if (input != nullptr)
            input->setController (nullptr);
    }

    /** Delivers frames of interleaved samples on the channel from the test's writer. */
    void deliver (std::uint64_t id, const std::vector<std::int16_t>& samples, int channels, int rate = 48000)
    {
        // The bus counts frames, not samples: 1024 values on 2 channels are 512 frames.
        bus->deliver (id, samples.data(), samples.size() / (size_t) channels, channels, rate);
    }

    std::shared_ptr<InProcessLinkAudioBus> bus = testing::linkAudioTestBus();
    // Declared before the controller, which is given a reference to it and so must be destroyed
    // first.
    RecordingProject project;
    std::unique_ptr<LinkAudioController> controller = std::make_unique<LinkAudioController> (project, 120.0);
    testing::AudioPluginTestEdit edit;
    juce::ReferenceCountedObjectPtr<LinkAudioInputPlugin> input;
};

TEST_F (LinkAudioTest, TapPublishesInterleavedSixteenBitSamples)
{
    LinkAudioMasterTap tap (*controller, "Zarpo", 16384);
    EXPECT_EQ (bus->sinkCapacity(), 16384u);

    juce::AudioBuffer<float> master (2, 512);
    master.clear();
    // The expected values fit clamping to -1..1, scaling by 32767 and rounding: 1.5 becomes 32767,
    // and 0.5 gives 16383.5, which rounds to 16384. Full scale is the same on both sides, so -1
    // becomes -32767 and not -32768.
    const struct { int channel, frame; float value; std::int16_t expected; } samples[] = {
        { 0, 0, 1.5f, 32767 },  { 1, 0, -1.5f, -32767 }, { 0, 1, 0.5f, 16384 },
        { 1, 1, -0.5f, -16384 }, { 0, 511, -1.0f, -32767 }, { 1, 511, 0.25f, 8192 },
    };
    for (const auto& s : samples)
        master.setSample (s.channel, s.frame, s.value);

    {
        // The tap works inside the audio callback, where a heap allocation could stall the sound,
        // so the count must stay at zero.
        testing::ScopedAllocationCount count;
        tap.processBlock (master, 0, 512, 48000.0, 4.0);
        EXPECT_EQ (count.get().total(), 0);
    }

    const auto published = bus->lastPublished();
    ASSERT_EQ (published.commits, 1);
    // Only the samples in use are committed, 512 frames times 2 channels, and not the 16384 the
    // buffer could hold.
    EXPECT_EQ (published.samples.size(), 1024u);
    EXPECT_EQ (published.numFrames, 512u);
    EXPECT_EQ (published.numChannels, 2);
    EXPECT_EQ (published.sampleRate, 48000);
    EXPECT_DOUBLE_EQ (published.beat, 2.5);   // the session's beat now
    EXPECT_DOUBLE_EQ (published.quantum, 4.0);
    for (const auto& s : samples)
    {
        SCOPED_TRACE (s.value);
        EXPECT_EQ (published.samples[(size_t) s.frame * 2 + (size_t) s.channel], s.expected);
    }

    // No granted buffer: nothing converted, nothing sent.
    bus->setGrantBuffers (false);
    tap.processBlock (master, 0, 512, 48000.0, 4.0);
    EXPECT_EQ (bus->lastPublished().commits, 1);
    // Granted again, so that the next block can only be dropped because of its size.
    bus->setGrantBuffers (true);

    // A block that does not fit the sink's buffer is dropped whole.
    juce::AudioBuffer<float> huge (2, 9000);
    huge.clear();
    // 9000 frames on 2 channels are 18000 samples, more than the 16384 the sink was made with.
    tap.processBlock (huge, 0, 9000, 48000.0, 4.0);
    EXPECT_EQ (bus->lastPublished().commits, 1);
}

TEST_F (LinkAudioTest, AOneChannelMasterGoesOutAsTwoIdenticalChannels)
{
    LinkAudioMasterTap tap (*controller, "Zarpo", 16384);
    juce::AudioBuffer<float> mono (1, 64);
    // A ramp gives neighbouring frames different values, so a shifted or repeated frame would not
    // go unnoticed.
    for (int i = 0; i < 64; ++i)
        mono.setSample (0, i, (float) i / 64.0f);
    tap.processBlock (mono, 0, 64, 44100.0, 4.0);

    const auto published = bus->lastPublished();
    ASSERT_EQ (published.numChannels, 2);
    ASSERT_EQ (published.samples.size(), 128u);
    for (size_t i = 0; i < 64; ++i)
        EXPECT_EQ (published.samples[i * 2], published.samples[i * 2 + 1]) << i;
    // Frame 32 holds 32/64 = 0.5, which goes out as 16384.
    EXPECT_EQ (published.samples[2 * 32], 16384);
}

TEST_F (LinkAudioTest, TapAndInputMeetOnTheBus)
{
    LinkAudioMasterTap tap (*controller, "Zarpo", 16384);
    input->setController (controller.get());
    // The subscription comes before the tap's block, because the input queues only what arrives
    // while it is subscribed.
    input->subscribe (InProcessLinkAudioBus::sinkChannelId ("Zarpo"));

    juce::AudioBuffer<float> master (2, 256);
    for (int i = 0; i < 256; ++i)
    {
        // Opposite signs on the two sides would reveal swapped channels.
        master.setSample (0, i, 0.5f);
        master.setSample (1, i, -0.5f);
    }
    tap.processBlock (master, 0, 256, 48000.0, 4.0);
    const auto out = render (*input, 256);
    // 0.5 goes out as 16384 and comes back as 16384 / 32768 = 0.5. The tolerance is about three
    // 16-bit steps.
    EXPECT_NEAR (out.getSample (0, 100), 0.5f, 1.0e-4f);
    EXPECT_NEAR (out.getSample (1, 100), -0.5f, 1.0e-4f);
}

TEST_F (LinkAudioTest, InputSubscriptionNamesAndSilenceAfterUnsubscribe)
{
    bus->announce ({ 7, "Other", "Drums" });
    input->subscribe (7);   // without a controller nothing happens
    EXPECT_FALSE (input->isSubscribed());

    input->setController (controller.get());
    input->subscribe (7);
    EXPECT_TRUE (input->isSubscribed());
    EXPECT_EQ (input->getSubscribedChannelName(), "Drums");
    EXPECT_EQ (input->getSubscribedPeerName(), "Other");

    // Not listed: still a source, no names.
    input->subscribe (99);
    EXPECT_TRUE (input->isSubscribed());
    // One source and not two: the subscription to 99 has replaced the one to 7.
    EXPECT_EQ (bus->getNumSources(), 1);
    EXPECT_EQ (input->getSubscribedChannelName(), juce::String());
    deliver (99, std::vector<std::int16_t> (64, 16384), 1);
    EXPECT_TRUE (input->isReceiving());
    // The delivered 16384 plays as 0.5, while the track's own input of 0.25 could not pass this
    // limit.
    EXPECT_GT (render (*input, 64).getMagnitude (0, 0, 64), 0.4f);

    // Leaves 64 frames waiting, which the unsubscribe below has to discard.
    deliver (99, std::vector<std::int16_t> (64, 16384), 1);
    input->unsubscribe();
    EXPECT_EQ (bus->getNumSources(), 0);
    EXPECT_EQ (input->getSubscribedPeerName(), juce::String());
    const auto out = render (*input, 64);
    EXPECT_EQ (out.getMagnitude (0, 64), 0.0f);   // the track's input replaced by silence

    // What waited from before the unsubscribe never plays for the next subscription.
    input->subscribe (99);
    // The sign is the opposite of the discarded samples, so a stale frame would show at once. Only
    // 32 frames arrive for a block of 64, and the rest must be silent.
    deliver (99, std::vector<std::int16_t> (32, -16384), 1);
    const auto next = render (*input, 64);
    EXPECT_NEAR (next.getSample (0, 0), -0.5f, 1.0e-4f);
    EXPECT_NEAR (next.getSample (0, 31), -0.5f, 1.0e-4f);
    EXPECT_EQ (next.getSample (0, 32), 0.0f);
}

TEST_F (LinkAudioTest, IncomingConversionFifoLimitAndShortBlocks)
{
    input->setController (controller.get());
    input->subscribe (5);

    // Mono plays on both sides, divided by 32768.
    deliver (5, { 16384, -32768, 8192 }, 1);
    auto out = render (*input, 8);
    // The fourth value lies past the three delivered frames, where the plug-in fills in silence.
    const float expected[] = { 0.5f, -1.0f, 0.25f, 0.0f };
    for (int i = 0; i < 4; ++i)
    {
        SCOPED_TRACE (i);
        EXPECT_FLOAT_EQ (out.getSample (0, i), expected[i]);
        EXPECT_FLOAT_EQ (out.getSample (1, i), expected[i]);
    }

    // Stereo keeps its sides; a third channel is ignored.
    deliver (5, { 16384, -16384, 3000 }, 3);
    // Three values on three channels are a single frame, so the second frame of this block is
    // already silent.
    out = render (*input, 2);
    EXPECT_FLOAT_EQ (out.getSample (0, 0), 0.5f);
    EXPECT_FLOAT_EQ (out.getSample (1, 0), -0.5f);
    EXPECT_EQ (out.getSample (0, 1), 0.0f);

    // At most 47999 frames wait; the rest of a buffer is dropped.
    std::vector<std::int16_t> second (48000 * 2, 1000);
    {
        testing::ScopedAllocationCount count;
        // The first delivery leaves room for 17999 frames, so 12001 of the second are dropped.
        // Full or not, the queue must not allocate.
        bus->deliver (5, second.data(), 30000, 2, 48000);
        bus->deliver (5, second.data(), 30000, 2, 48000);
        EXPECT_EQ (count.get().total(), 0);
    }
    int played = 0;
    // 200 blocks of 512 ask for 102400 frames, far more than can wait, so the queue is surely
    // emptied and the non-zero frames are exactly those it kept.
    for (int block = 0; block < 200; ++block)
    {
        const auto b = render (*input, 512);
        for (int i = 0; i < 512; ++i)
            played += b.getSample (0, i) != 0.0f ? 1 : 0;
    }
    EXPECT_EQ (played, 47999);
}

TEST_F (LinkAudioTest, FramesPlayOneToOneWhateverTheSendersRate)
{
    input->setController (controller.get());
    input->subscribe (5);
    const std::vector<std::int16_t> block (480 * 2, 2000);
    int played = 0;
    {
        for (int i = 0; i < 100; ++i)   // one second of a 48 kHz engine, fed buffers marked 44.1 kHz
        {
            // Each round delivers 480 frames and plays 480, so the queue neither fills up nor runs
            // dry. The total reaches 100 * 480 = 48000 only when every block is filled; the marked
            // rate of 44100 changes nothing.
            bus->deliver (5, block.data(), 480, 2, 44100);
            juce::AudioBuffer<float> out (2, 480);
            out.clear();
            engine::PluginRenderContext rc;
            rc.destBuffer = &out;
            rc.bufferNumSamples = 480;
            input->applyToBuffer (rc);
            for (int f = 0; f < 480; ++f)
                played += out.getSample (1, f) != 0.0f ? 1 : 0;
        }
    }
    EXPECT_EQ (played, 48000);
}

TEST_F (LinkAudioTest, ApplyToBufferAllocatesNothing)
{
    input->setController (controller.get());
    input->subscribe (5);
    deliver (5, std::vector<std::int16_t> (1024, 500), 2);
    juce::AudioBuffer<float> out (2, 512);
    engine::PluginRenderContext rc;
    rc.destBuffer = &out;
    rc.bufferNumSamples = 512;
    // Counting starts after the test's own buffers are made. The first call plays the 512 waiting
    // frames and the second finds none, so both cases are covered.
    testing::ScopedAllocationCount count;
    input->applyToBuffer (rc);
    input->applyToBuffer (rc);
    EXPECT_EQ (count.get().total(), 0);
}

TEST_F (LinkAudioTest, ControllerReportsOnTheMessageThreadOnlyWhileAlive)
{
    // A plain pointer to the controller's session. It must not be used after controller.reset()
    // below, when the lookup gives null.
    auto* session = testing::lastLinkSession();
    ASSERT_NE (session, nullptr);
    EXPECT_TRUE (session->enabled);
    EXPECT_TRUE (controller->channels().empty());

    session->peerCountChanges (1);
    EXPECT_EQ (controller->getNumPeers(), 1u);   // at once
    EXPECT_TRUE (controller->isConnected());
    EXPECT_EQ (project.connectionChanges, 0);    // the project hears it on the message thread
    testing::pumpUntil ([&] { return project.connectionChanges == 1; });
    EXPECT_EQ (project.connectionChanges, 1);

    controller->requestTempoChange (10.0);
    controller->requestTempoChange (2000.0);
    testing::pumpUntil ([&] { return project.tempos.size() == 2; });
    // Requests are limited to 20 to 999 before they are shared, so 10 comes back as 20 and 2000 as
    // 999.
    EXPECT_EQ (project.tempos, (std::vector<double> { 20.0, 999.0 }));

    controller->requestStartStopChange (true);   // sync off: nothing travels
    controller->enableStartStopSync (true);
    controller->requestStartStopChange (true);
    testing::pumpUntil ([&] { return ! project.startStops.empty(); });
    // Exactly one entry: had the request made with sync off travelled too, there would be two.
    EXPECT_EQ (project.startStops, std::vector<bool> { true });

    // A tempo reported just before the controller goes is not applied.
    session->peerChangesTempo (140.0);
    // The message loop has not run since the tempo change, so its report is still on the way when
    // the controller goes.
    controller.reset();
    EXPECT_EQ (testing::lastLinkSession(), nullptr);
    // The condition never holds, so the loop runs for the whole time limit and gives a late report
    // every chance to arrive.
    testing::pumpUntil ([] { return false; }, 50);
    EXPECT_EQ (project.tempos.size(), 2u);
}

TEST (LinkAudioSilentBus, AnnouncesNothingAndGrantsNoBuffer)
{
    auto bus = ZarpoLinkAudio::makeSilentBus();
    bus->enable (true);
    EXPECT_TRUE (bus->channels().empty());
    auto sink = bus->makeSink ("Zarpo", 16384);
    // Starts at 1, so the zero checked below must have been written by retainBuffer.
    std::size_t capacity = 1;
    EXPECT_EQ (sink->retainBuffer (capacity), nullptr);
    EXPECT_EQ (capacity, 0u);
}

TEST_F (LinkAudioTest, SubscribeLoopsAgainstAWritingBusAndAReadingAudioThread)
{
    input->setController (controller.get());
    input->subscribe (5);
    std::atomic<bool> stop { false };
    std::thread writer ([&]
    {
        const std::vector<std::int16_t> samples (256 * 2, 1234);
        while (! stop)
            bus->deliver (5, samples.data(), 256, 2, 48000);
    });
    // The reader has a buffer and context of its own; the threads meet only in the plug-in, the
    // bus and the stop flag.
    std::thread reader ([&]
    {
        juce::AudioBuffer<float> out (2, 256);
        engine::PluginRenderContext rc;
        rc.destBuffer = &out;
        rc.bufferNumSamples = 256;
        while (! stop)
            input->applyToBuffer (rc);
    });

    for (int i = 0; i < 300; ++i)
    {
        // The writer feeds channel 5 alone, so every third round moves to a channel without data
        // and the next one comes back.
        input->subscribe (i % 3 == 0 ? 6 : 5);
        if (i % 7 == 0)
            input->unsubscribe();
        // Rounds 0, 100 and 200 take the controller away and rounds 50, 150 and 250 return it, so
        // subscribe also runs without one while both threads are busy.
        if (i % 50 == 0)
            input->setController (i % 100 == 0 ? nullptr : controller.get());
    }
    // Both loops end only on this flag, so it must be set before the joins.
    stop = true;
    writer.join();
    reader.join();
    // The last round, 299, leaves the input subscribed to channel 5, so this call is what brings
    // the number of sources to zero.
    input->unsubscribe();
    EXPECT_EQ (bus->getNumSources(), 0);
}
} // namespace
} // namespace zarpo
