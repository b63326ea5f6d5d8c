#include <thread>

#include <gtest/gtest.h>

#include "engine/support/HeadlessEngine.h"

namespace zarpo::engine::testing
{
TEST (LiveMidiQueue, FourProducersArriveAtTheNextBlockStartEachInOrder)
{
    HeadlessEngine h;
    auto& t = h.track ({ TestMidi::xmlTypeName });
    auto* recorder = h.first<TestMidi> (t);
    h.run (2);
    recorder->clearEvents();

    constexpr int producers = 4, perProducer = 250;
    std::vector<std::thread> threads;
    for (int p = 0; p < producers; ++p)
        threads.emplace_back ([&t, p]
        {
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
        transposer->setEnabled (c.transposerEnabled);
        h.run (1);
        t.injectLiveMidiMessage (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100));
        h.run (1);
        ASSERT_EQ (recorder->getNumEvents(), 1);
        EXPECT_EQ (recorder->getEvent (0).bytes[1], c.expectedNote);
    }
}
} // namespace zarpo::engine::testing
