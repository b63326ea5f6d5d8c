/*
 * Drives live MIDI from injection to the recording plugin that receives it, and checks timing,
 * order, limits and allocations. The timed tests set a hand-moved clock to the moment of arrival,
 * inject a note, set the clock to the start of the next block and then run that block, so the
 * order of these steps decides where a note lands. A note is heard one block after its arrival, at
 * the same offset into the block. One test feeds the queue directly with explicit windows, and the
 * last one checks how a plugin chain hands notes on.
 */
#include <cmath>
#include <thread>

#include <gtest/gtest.h>

#include "engine/LiveClock.h"
#include "engine/support/HeadlessEngine.h"
#include "support/AllocationCounter.h"

namespace zarpo::engine::testing
{
namespace
{
/** The live clock, moved by hand. */
class HandClock
{
public:
    // The time is set before the source is installed, because it is static and still holds
    // whatever the previous test left there.
    HandClock() { nanos.store (startNanos); LiveClock::setSource (&read); }
    ~HandClock() { LiveClock::setSource (nullptr); }

    void set (std::int64_t t) { nanos.store (t); }
    static constexpr std::int64_t startNanos = 5'000'000'000;

private:
    // Static, since the clock takes a plain function with no object behind it. The value is atomic
    // because injecting threads may read it while the test owns it.
    static std::int64_t read() noexcept { return nanos.load(); }
    static inline std::atomic<std::int64_t> nanos { startNanos };
};

// The index travels as the note number, 40 + i, and takeHeard subtracts the 40 again.
juce::MidiMessage note (int i) { return juce::MidiMessage::noteOn (1, 40 + i, (juce::uint8) 100); }

/** Which note the recorder saw, and where in its block. */
struct Heard
{
    int noteIndex, samplePosition;
};

// Empties the recorder as it reads, so each call returns only what was heard since the call
// before.
std::vector<Heard> takeHeard (TestMidi& recorder)
{
    std::vector<Heard> heard;
    for (int i = 0; i < recorder.getNumEvents(); ++i)
        heard.push_back ({ recorder.getEvent (i).bytes[1] - 40, recorder.getEvent (i).samplePosition });
    recorder.clearEvents();
    return heard;
}
} // namespace

TEST (LiveMidiQueue, TimedInputIsHeardOneBlockAfterItsStampWithinOneSample)
{
    // Stamps in samples after the start of the block before the one that plays them; the clock
    // reads each block's start exactly.
    constexpr double rate = 48000.0;
    constexpr int blockSize = 64;
    constexpr double nanosPerSample = 1.0e9 / rate;
    const double stamps[] = { 0.0, 1.0, 17.5, 40.25, 63.0, 63.9 };

    HandClock clock;
    HeadlessEngine h (rate, blockSize);
    auto& t = h.track ({ TestMidi::xmlTypeName });
    auto* recorder = h.first<TestMidi> (t);
    // Computed from k each time instead of adding up block lengths, so rounding stays within half
    // a nanosecond: block 3 starts 4,000,000 ns after the start.
    const auto blockStart = [&] (int k) { return HandClock::startNanos + (std::int64_t) std::llround (k * blockSize * nanosPerSample); };

    int k = 0;
    // Each stamp below lies in block k - 1, so two blocks run first and the loop begins with k =
    // 2.
    for (; k < 2; ++k)
    {
        clock.set (blockStart (k));
        h.run (1);
    }
    recorder->clearEvents();

    for (size_t i = 0; i < std::size (stamps); ++i, ++k)
    {
        SCOPED_TRACE (stamps[i]);
        const auto stamp = blockStart (k - 1) + (std::int64_t) std::llround (stamps[i] * nanosPerSample);
        // The note takes its stamp from the clock at injection, so the clock must stand at the
        // stamp now and move to the block's start only afterwards.
        clock.set (stamp);
        t.injectLiveMidiMessage (note ((int) i));
        clock.set (blockStart (k));
        h.run (1);

        const auto heard = takeHeard (*recorder);
        ASSERT_EQ (heard.size(), 1u);
        const double heardAt = (double) blockStart (k) + heard[0].samplePosition * nanosPerSample;
        const double expected = (double) stamp + blockSize * nanosPerSample;
        // Together with the next check this asks for the offset rounded down: 17.5 samples must be
        // played at 17 and 63.9 at 63. Rounding 17.5 up to 18 would pass here and fail below.
        EXPECT_LE (std::abs (heardAt - expected), nanosPerSample);
        EXPECT_LE (heardAt, expected + 1.0);   // never ahead of time (1 ns of rounding)
    }
}

TEST (LiveMidiQueue, StampsOutsideThePreviousBlockAreClampedOrWaitAndOrderIsKept)
{
    constexpr double rate = 48000.0;
    constexpr int blockSize = 64;
    constexpr std::int64_t block = 1'333'333;   // 64 samples at 48 kHz, in ns
    constexpr double nanosPerSample = 1.0e9 / rate;

    HandClock clock;
    HeadlessEngine h (rate, blockSize);
    auto& t = h.track ({ TestMidi::xmlTypeName });
    auto* recorder = h.first<TestMidi> (t);
    const auto start = HandClock::startNanos;
    clock.set (start);
    h.run (1);
    clock.set (start + block);
    h.run (1);
    recorder->clearEvents();

    // Rounded up so that turning the time back into a sample does not fall one short: sample 10 is
    // 208,333.3 ns, and 208,333 would lie just before it, while 208,334 lies just inside.
    const auto sample = [&] (double s) { return (std::int64_t) std::ceil (s * nanosPerSample); };
    const auto at = [&] (std::int64_t stamp, int i)
    {
        clock.set (stamp);
        t.injectLiveMidiMessage (note (i));
    };
    at (start, 0);                                // before the previous block began
    at (start + block + sample (10), 1);          // sample 10
    {
        // A device message handed on later keeps its receipt time, earlier than the note before it.
        const LiveClock::ScopedArrival arrival (start + block + sample (5));
        // The clock already reads sample 30, but the arrival scope stamps the note at 5. Its place
        // in the queue is behind note 1, so it is raised to sample 10.
        clock.set (start + block + sample (30));
        t.injectLiveMidiMessage (note (2));
    }
    at (start + 2 * block + sample (20), 3);      // after this block began

    // The clock steps back by 20 samples here, which leaves note 3 stamped after the end of this
    // block's window. It has to stay queued.
    clock.set (start + 2 * block);
    h.run (1);
    const auto first = takeHeard (*recorder);
    ASSERT_EQ (first.size(), 3u);
    EXPECT_EQ (first[0].noteIndex, 0);
    EXPECT_EQ (first[0].samplePosition, 0);
    EXPECT_EQ (first[1].noteIndex, 1);
    EXPECT_EQ (first[1].samplePosition, 10);
    EXPECT_EQ (first[2].noteIndex, 2);
    EXPECT_EQ (first[2].samplePosition, 10);   // not ahead of the note that came first

    clock.set (start + 3 * block);
    h.run (1);
    const auto second = takeHeard (*recorder);
    ASSERT_EQ (second.size(), 1u);
    EXPECT_EQ (second[0].noteIndex, 3);
    EXPECT_EQ (second[0].samplePosition, 20);
}

TEST (LiveMidiQueue, TimedBlocksWithLiveInputAllocateNothing)
{
    constexpr int blockSize = 64, numBlocks = 200, perBlock = 3;
    constexpr std::int64_t block = 1'333'333;
    HandClock clock;
    HeadlessEngine h (48000.0, blockSize);
    auto& t = h.track ({ TestMidi::xmlTypeName });
    auto* recorder = h.first<TestMidi> (t);
    // Blocks run before counting starts, so that set-up work done by the first ones is not
    // counted.
    h.run (2);
    recorder->clearEvents();

    juce::AudioBuffer<float> audio (2, blockSize);
    juce::MidiBuffer hostMidi;
    auto now = HandClock::startNanos;
    // Declared after the buffers, whose own allocations would otherwise be counted.
    zarpo::testing::ScopedAllocationCount count;
    for (int b = 0; b < numBlocks; ++b)
    {
        for (int i = 0; i < perBlock; ++i)
        {
            // Spreads the three notes over the block, at 0, 444,444 and 888,888 ns.
            clock.set (now + i * block / perBlock);
            t.injectLiveMidiMessage (note (i));
        }
        now += block;
        clock.set (now);
        h.host().processBlock (audio, hostMidi);
    }
    EXPECT_EQ (count.get().total(), 0);
    EXPECT_EQ (recorder->getNumEvents(), numBlocks * perBlock);
}

TEST (LiveMidiQueue, WindowsTakeTheirMessagesAtTheirSamples)
{
    // 10 ns per sample, a block of 100 samples from 1,000 ns to 2,000 ns.
    LiveMidiQueue queue;
    const juce::uint8 bytes[] = { 0x90, 60, 100 };
    // Pushed in this order on purpose: the last stamp, 1,500, lies inside the first window but
    // sits behind 2,001, which does not.
    for (const std::int64_t stamp : { LiveMidiQueue::immediately, std::int64_t (500), std::int64_t (1'255), std::int64_t (1'999),
                                      std::int64_t (2'000), std::int64_t (2'001), std::int64_t (1'500) })
        queue.push (bytes, 3, stamp);

    juce::MidiBuffer first;
    queue.drainInto (first, { 1'000, 2'000, 10.0 }, 100);
    std::vector<int> positions;
    for (const auto m : first)
        positions.push_back (m.samplePosition);
    // 1,255 ns is 25.5 samples in and plays at 25. A stamp equal to the window's end still belongs
    // to it: 2,000 gives 100, which is held to the last sample, 99. The two left over are 2,001
    // and the 1,500 blocked behind it.
    EXPECT_EQ (positions, (std::vector<int> { 0, 0, 25, 99, 99 }));
    EXPECT_EQ (queue.getNumReady(), 2);

    // The next window starts where this one ended; an untimed one takes the rest at 0.
    juce::MidiBuffer second;
    queue.drainInto (second, { 2'000, 3'000, 10.0 }, 100);
    positions.clear();
    for (const auto m : second)
        positions.push_back (m.samplePosition);
    // 2,001 is a tenth of a sample in, and 1,500 is older than the window, so both play at 0.
    EXPECT_EQ (positions, (std::vector<int> { 0, 0 }));

    queue.push (bytes, 3, 9'000);
    juce::MidiBuffer untimed;
    queue.drainInto (untimed, LiveMidiQueue::Window {}, 100);
    EXPECT_EQ (untimed.getNumEvents(), 1);
    EXPECT_EQ (untimed.getFirstEventTime(), 0);
}

TEST (LiveMidiQueue, FourProducersArriveInTheNextBlockEachInOrder)
{
    HandClock clock;   // standing still: every message arrives as the last block began
    HeadlessEngine h;
    auto& t = h.track ({ TestMidi::xmlTypeName });
    auto* recorder = h.first<TestMidi> (t);
    h.run (2);
    recorder->clearEvents();

    // 1,000 messages in total, below the 1,024 that the queue accepts in the test further down.
    constexpr int producers = 4, perProducer = 250;
    std::vector<std::thread> threads;
    for (int p = 0; p < producers; ++p)
        threads.emplace_back ([&t, p]
        {
            // The running number is split over key and velocity: 200 becomes key 72 and velocity
            // 2, read back as 72 + 128 * 1. Velocity starts at 1 because a note-on with velocity 0
            // means note-off.
            for (int i = 0; i < perProducer; ++i)
                t.injectLiveMidiMessage (juce::MidiMessage::noteOn (p + 1, i % 128, (juce::uint8) (1 + i / 128)));
        });
    for (auto& thread : threads)
        thread.join();

    h.run (1);
    ASSERT_EQ (recorder->getNumEvents(), producers * perProducer);
    int next[producers] {};
    for (int i = 0; i < recorder->getNumEvents(); ++i)
    {
        const auto& e = recorder->getEvent (i);
        EXPECT_EQ (e.samplePosition, 0);
        // The low four bits hold the channel counted from zero, which is the producer's index.
        // Order is checked within a producer only, as the threads may interleave freely.
        const int producer = (e.bytes[0] & 0x0f);
        ASSERT_LT (producer, producers);
        const int sequence = e.bytes[1] + 128 * (e.bytes[2] - 1);
        EXPECT_EQ (sequence, next[producer]) << "producer " << producer;
        next[producer] = sequence + 1;
    }
    EXPECT_EQ (t.getNumDroppedLiveMidiMessages(), 0);
}

TEST (LiveMidiQueue, FullQueueAndLongMessagesAreRefusedAndCounted)
{
    HeadlessEngine h;
    auto& t = h.track ({ TestMidi::xmlTypeName });
    auto* recorder = h.first<TestMidi> (t);
    h.run (1);
    recorder->clearEvents();

    // The edit is not processed while the messages arrive.
    for (int i = 0; i < 1100; ++i)
        t.injectLiveMidiMessage (juce::MidiMessage::noteOn (1, i % 128, (juce::uint8) 100));
    const juce::uint8 sysex[] = { 0xf0, 0x7e, 0x01, 0x02, 0x03, 0xf7 };
    t.injectLiveMidiMessage (juce::MidiMessage (sysex, 6));
    // 1,024 of the 1,100 notes fit, so 76 are refused, and the sysex message makes 77.
    EXPECT_EQ (t.getNumDroppedLiveMidiMessages(), 77);

    h.run (1);
    EXPECT_EQ (recorder->getNumEvents(), 1024);

    // Room again after the block took them.
    t.injectLiveMidiMessage (juce::MidiMessage::noteOff (1, 60));
    h.run (1);
    EXPECT_EQ (recorder->getNumEvents(), 1025);
}

TEST (LiveMidiQueue, StoppedWithoutEndToEndDiscardsTheQueue)
{
    HeadlessEngine h;
    auto& t = h.track ({ TestMidi::xmlTypeName });
    auto* recorder = h.first<TestMidi> (t);
    h.edit->getTransport().endToEnd.setValue (false);
    h.run (1);
    t.injectLiveMidiMessage (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100));
    h.run (1);
    // Switched back on for one more block: a note that had been kept instead of discarded would
    // reach the recorder now.
    h.edit->getTransport().endToEnd.setValue (true);
    h.run (1);
    EXPECT_EQ (recorder->getNumEvents(), 0);
}

TEST (PluginList, MidiPassesAlongTheChainThroughEnabledPluginsOnly)
{
    struct Case
    {
        const char* name;
        bool transposerEnabled;
        int expectedNote;
    };
    const Case cases[] = { { "transposer on", true, 72 }, { "transposer disabled", false, 60 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        HeadlessEngine h;
        auto& t = h.track ({ TestMidi::xmlTypeName, TestMidi::xmlTypeName });
        auto* transposer = dynamic_cast<TestMidi*> (t.pluginList[0]);
        auto* recorder = dynamic_cast<TestMidi*> (t.pluginList[1]);
        transposer->transpose = 12;
        // A disabled transposer must still let the note through, unchanged at 60; enabled, it
        // sends 60 + 12 = 72.
        transposer->setEnabled (c.transposerEnabled);
        h.run (1);
        t.injectLiveMidiMessage (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100));
        h.run (1);
        ASSERT_EQ (recorder->getNumEvents(), 1);
        EXPECT_EQ (recorder->getEvent (0).bytes[1], c.expectedNote);
    }
}
} // namespace zarpo::engine::testing
