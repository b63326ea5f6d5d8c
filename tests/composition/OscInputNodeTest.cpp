/*
 * Feeds OSC messages straight into an OscService, without a network, and watches which of them
 * reach an attached OscInputNode. The service passes a note to its nodes, and a node reports it
 * through onOscNote and its activity counter only if the address matches its own. The remaining
 * tests cover moving between services, destruction in either order, and saving, where the
 * addresses are kept but the attachment is not.
 */
#include "composition/OscInputNode.h"

#include <gtest/gtest.h>

using zarpo::CompositionNode;
using zarpo::OscInputNode;
using zarpo::OscService;

namespace
{
juce::OSCMessage message (const char* address, std::initializer_list<juce::OSCArgument> arguments)
{
    juce::OSCMessage m { juce::OSCAddressPattern (address) };
    for (const auto& a : arguments)
        m.addArgument (a);
    return m;
}

/** An input node attached to a service, recording what its callback received. */
struct AttachedNode
{
    AttachedNode()
    {
        node.attachToService (&service);
        // The callback captures this, so the struct has to stay where it was built; copying or
        // moving it would leave the callback pointing at the old object.
        node.onOscNote = [this] (OscInputNode& from, int note, float velocity, bool on)
        {
            EXPECT_EQ (&from, &node);
            notes.add (juce::String (note) + " " + juce::String (velocity, 3) + (on ? " on" : " off"));
        };
    }

    // The service is declared before the node, so the node is destroyed first and leaves a service
    // that still exists.
    OscService service;
    OscInputNode node;
    juce::StringArray notes;
};
} // namespace

TEST (OscInputNode, TakesNotesOnlyAtItsOwnAddresses)
{
    struct Case { const char* name; const char* noteAddress; const char* noteOffAddress; const char* expected; int activity; };
    // Integer velocity 100 arrives as 100 / 127 = 0.787, and a note-off reports velocity 0. Both
    // addresses are matched separately, so changing one silences only its own kind of event, and
    // the activity counter rises only for events that were reported.
    const Case cases[] = {
        { "defaults", "/note", "/noteoff", "60 0.787 on,60 0.000 off", 2 },
        { "another note address never gets note-ons", "/synth/note", "/noteoff", "60 0.000 off", 1 },
        { "another note-off address silences note-offs", "/note", "/off", "60 0.787 on", 1 },
        { "case matters", "/Note", "/noteOff", "", 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        AttachedNode a;
        a.node.noteAddress = c.noteAddress;
        a.node.noteOffAddress = c.noteOffAddress;
        a.service.oscMessageReceived (message ("/note", { juce::OSCArgument ((juce::int32) 60), juce::OSCArgument ((juce::int32) 100) }));
        a.service.oscMessageReceived (message ("/noteoff", { juce::OSCArgument ((juce::int32) 60) }));
        a.service.oscMessageReceived (message ("/synth/note", { juce::OSCArgument (0.5f) }));    // a value, never a note
        EXPECT_EQ (a.notes.joinIntoString (","), c.expected);
        EXPECT_EQ (a.node.getActivityCounter(), c.activity);
    }
}

TEST (OscInputNode, AttachingMovesTheNodeAndDetachingLeavesTheService)
{
    OscService first, second;
    OscInputNode node;
    int calls = 0;
    node.onOscNote = [&calls] (OscInputNode&, int, float, bool) { ++calls; };
    // Here the note number is sent as a float, 64.0, which is accepted as well as the integers
    // used above.
    const auto noteOn = message ("/note", { juce::OSCArgument (64.0f), juce::OSCArgument (1.0f) });

    node.attachToService (&first);
    node.attachToService (&first);              // listed once
    first.oscMessageReceived (noteOn);
    EXPECT_EQ (calls, 1);

    // Attaching elsewhere has to remove the node from the first service. Of the two messages that
    // follow, only the one to second counts, taking calls from 1 to 2.
    node.attachToService (&second);
    first.oscMessageReceived (noteOn);
    second.oscMessageReceived (noteOn);
    EXPECT_EQ (calls, 2);
    EXPECT_EQ (node.getService(), &second);

    node.detachFromService();
    second.oscMessageReceived (noteOn);
    EXPECT_EQ (calls, 2);
    EXPECT_EQ (node.getService(), nullptr);
    // The node is already detached, so both calls must be harmless when there is nothing to leave.
    node.attachToService (nullptr);
    node.detachFromService();
}

TEST (OscInputNode, ServiceAndNodesMayBeDestroyedInEitherOrder)
{
    {
        auto service = std::make_unique<OscService>();
        auto node = std::make_unique<OscInputNode>();
        node->attachToService (service.get());
        node.reset();                           // the node leaves first
        // A node left in the service's list after its destruction would be called here through a
        // dangling pointer.
        service->oscMessageReceived (message ("/note", { juce::OSCArgument ((juce::int32) 1), juce::OSCArgument (1.0f) }));
    }
    {
        auto service = std::make_unique<OscService>();
        OscInputNode a, b;
        a.attachToService (service.get());
        b.attachToService (service.get());
        service.reset();                        // the service goes first
        // The dying service must clear the pointer in its nodes, since the detach and attach
        // below, and the nodes' own destructors, would otherwise reach into freed memory.
        EXPECT_EQ (a.getService(), nullptr);
        a.detachFromService();
        b.attachToService (nullptr);
    }
}

TEST (OscInputNode, SavedTreeKeepsTheAddressesAndNeverAttaches)
{
    OscService service;
    OscInputNode node;
    EXPECT_EQ (node.getType(), CompositionNode::Type::OscInput);
    EXPECT_EQ (node.getInputSignalType(), CompositionNode::SignalType::Midi);
    node.noteAddress = "/keys/on";
    // An empty address is a stored value and must come back empty, not be replaced by the default
    // as a missing key is.
    node.noteOffAddress = "";
    const auto tree = juce::ValueTree::fromXml (*node.getState().createXml());
    EXPECT_FALSE (tree.hasProperty ("nodeType"));

    // The tree carries no nodeType, yet the factory must still build an OscInputNode from it.
    const auto built = CompositionNode::createFromState (tree);
    auto* loaded = dynamic_cast<OscInputNode*> (built.get());
    ASSERT_NE (loaded, nullptr);
    EXPECT_EQ (loaded->noteAddress, "/keys/on");
    EXPECT_EQ (loaded->noteOffAddress, "");
    EXPECT_TRUE (loaded->getState().isEquivalentTo (tree));

    loaded->attachToService (&service);
    loaded->setState (juce::ValueTree ("CompositionNode"));   // missing keys: defaults, still attached
    EXPECT_EQ (loaded->noteAddress, "/note");
    EXPECT_EQ (loaded->noteOffAddress, "/noteoff");
    EXPECT_EQ (loaded->getService(), &service);
}
