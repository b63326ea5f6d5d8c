/*
 * A MIDI input node is checked for two things: which channels its filter lets through, with its
 * count of routed notes, and how its channel setting survives saving and loading. The filter test
 * repeats the caller's sequence of asking acceptsChannel first and then counting the note. The
 * saving test goes through XML and also loads damaged trees.
 */
#include "composition/MidiInputNode.h"

#include <gtest/gtest.h>

using zarpo::CompositionNode;
using zarpo::MidiInputNode;

TEST (MidiInputNode, ChannelFilterPassesEveryChannelOrExactlyOne)
{
    struct Case { const char* name; int filter; std::vector<int> passing; };
    const Case cases[] = {
        { "0 passes every channel", 0, { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16 } },
        { "10 passes only channel 10", 10, { 10 } },
        { "1 passes only channel 1", 1, { 1 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        MidiInputNode node;
        node.midiChannel = c.filter;

        // The main window's routing: every passing note counts once.
        std::vector<int> passed;
        for (int channel = 1; channel <= 16; ++channel)
        {
            if (node.acceptsChannel (channel))
            {
                // acceptsChannel is a question only; the counter moves because the caller reports
                // each accepted note here.
                node.countRoutedNote();
                passed.push_back (channel);
            }
        }
        EXPECT_EQ (passed, c.passing);
        EXPECT_EQ (node.getActivityCounter(), (int) c.passing.size());
    }
}

TEST (MidiInputNode, SavedTreeRoundTripsTheChannelAsStored)
{
    MidiInputNode node;
    EXPECT_TRUE (node.name.isEmpty());
    EXPECT_EQ (node.getInputSignalType(), CompositionNode::SignalType::Midi);
    EXPECT_EQ (node.getOutputSignalType(), CompositionNode::SignalType::Midi);
    EXPECT_EQ ((int) node.getState()["midiChannel"], 0);

    node.midiChannel = 12;
    const auto built = CompositionNode::createFromState (juce::ValueTree::fromXml (*node.getState().createXml()));
    auto* loaded = dynamic_cast<MidiInputNode*> (built.get());
    ASSERT_NE (loaded, nullptr);
    EXPECT_EQ (loaded->midiChannel.load(), 12);
    // The activity count is not part of the saved state, so a loaded node starts at 0.
    EXPECT_EQ (loaded->getActivityCounter(), 0);

    struct Case { const char* name; juce::var value; int expected; };
    const Case damaged[] = { { "missing", {}, 0 }, { "text", "abc", 0 }, { "out of range kept", 99, 99 } };
    for (const auto& c : damaged)
    {
        SCOPED_TRACE (c.name);
        juce::ValueTree tree ("CompositionNode");
        tree.setProperty ("type", 11, nullptr);
        // A void value stands for a property that is not in the tree at all.
        if (! c.value.isVoid())
            tree.setProperty ("midiChannel", c.value, nullptr);
        MidiInputNode n;
        // Differs from the expected results, so a load that skipped the property and kept the old
        // channel would be noticed.
        n.midiChannel = 5;
        n.setState (tree);
        EXPECT_EQ (n.midiChannel.load(), c.expected);
    }
}
