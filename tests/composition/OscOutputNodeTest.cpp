/*
 * Plays note events into an OscOutputNode and checks what arrives over real loopback sockets. The
 * node turns an event into an OSC message, its OscService sends it, and a receiver on a free port
 * records it as text once the message loop runs. Sending and delivery are asynchronous, so the
 * tests pump the loop until the expected result appears. Later tests cover saved state, address
 * changes during sending and allocation on the sending thread.
 */
#include "composition/OscOutputNode.h"
#include "core/OscService.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <thread>

using zarpo::CompositionNode;
using zarpo::NoteEvent;
using zarpo::OscOutputNode;
using zarpo::OscService;

namespace
{
// Binding to port 0 lets the system pick an unused port. The probe is shut down before returning
// so that the caller can bind the number itself.
int freePort()
{
    juce::DatagramSocket probe;
    probe.bindToPort (0);
    const auto port = probe.getBoundPort();
    probe.shutdown();
    return port;
}

// Received messages are delivered on the message loop, so a plain sleep would block the very
// callbacks being waited for. The loop runs in 5 ms slices, and after about 10 seconds the
// function returns false so the test fails instead of hanging.
bool pumpUntil (const std::function<bool()>& done)
{
    const auto limit = juce::Time::getMillisecondCounter() + 10000;
    while (! done())
    {
        if (juce::Time::getMillisecondCounter() > limit)
            return false;
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    }
    return true;
}

/** Messages arriving at a receiver on a free loopback port, as "addr i:64 f:0.500". */
struct LoopbackReceiver : juce::OSCReceiver::Listener<juce::OSCReceiver::MessageLoopCallback>
{
    // The listener list is not guarded against the receiver's thread, so it changes only while
    // that thread is stopped.
    LoopbackReceiver()
    {
        receiver.addListener (this);
        EXPECT_TRUE (receiver.connect (port));
    }

    ~LoopbackReceiver() override
    {
        receiver.disconnect();
        receiver.removeListener (this);
    }

    void oscMessageReceived (const juce::OSCMessage& m) override
    {
        auto text = m.getAddressPattern().toString();
        for (const auto& a : m)
        {
            if (a.isInt32())
                text << " i:" << a.getInt32();
            else if (a.isFloat32())
                text << " f:" << juce::String (a.getFloat32(), 3);
            else
                text << " ?";
        }
        received.add (text);
    }

    // The initializer runs before the constructor body, so the port is already chosen when connect
    // uses it.
    int port = freePort();
    juce::OSCReceiver receiver;
    juce::StringArray received;
};

/** An output node sending through an enabled service whose sender aims at the receiver. */
struct SendingNode
{
    SendingNode()
    {
        // The target has already bound its own port by now, so the service gets a different one
        // for receiving. Both ports are set before the service is enabled.
        service.setReceivePort (freePort());
        service.setSendPort (target.port);
        service.setEnabled (true);
        node.oscService = &service;
    }

    void play (int pitch, float velocity, bool on)
    {
        NoteEvent e;
        e.note.pitch = pitch;
        e.note.velocity = velocity;
        e.noteOn = on;
        node.receiveNoteEvent (e);
    }

    // The order matters: the target must exist before the constructor reads its port. Destruction
    // runs backwards, so the node goes first, then the service it points to, then the receiver.
    LoopbackReceiver target;
    OscService service;
    OscOutputNode node;
};
} // namespace

TEST (OscOutputNode, NotesLeaveAsNoteAndNoteOffMessagesOnLoopback)
{
    SendingNode s;
    s.play (64, 0.5f, true);
    s.play (64, 0.0f, false);
    s.play (65, 0.0f, true);                    // a note-on with velocity 0 is a note-off
    ASSERT_TRUE (pumpUntil ([&] { return s.target.received.size() == 3; }));
    EXPECT_EQ (s.target.received.joinIntoString (","), "/note i:64 f:0.500,/noteoff i:64,/noteoff i:65");
    EXPECT_EQ (s.node.getActivityCounter(), 3);
    EXPECT_TRUE (pumpUntil ([&] { return s.service.getMessagesSent() == 3; }));     // counted by the sender thread
}

TEST (OscOutputNode, AnAddressWithoutLeadingSlashSendsNothingAndIsNotCounted)
{
    SendingNode s;
    // Only the note-on address is unusable here. The two addresses are judged separately, so the
    // note-off below still leaves and is counted.
    s.node.setNoteAddresses ("note", "/noteoff");
    s.play (60, 1.0f, true);
    EXPECT_EQ (s.node.getActivityCounter(), 0);
    EXPECT_EQ (s.service.getMessagesSent(), 0);
    s.play (60, 0.0f, false);                   // the note-off address is still fine
    EXPECT_EQ (s.node.getActivityCounter(), 1);
    ASSERT_TRUE (pumpUntil ([&] { return s.target.received.size() == 1; }));
    EXPECT_EQ (s.target.received[0], "/noteoff i:60");
}

TEST (OscOutputNode, WithoutAServiceOrWithItDisabledNothingLeaves)
{
    OscOutputNode alone;
    NoteEvent e;
    // With no service set, the event is dropped without being counted, unlike the disabled service
    // below, where the node still counts it.
    alone.receiveNoteEvent (e);
    EXPECT_EQ (alone.getActivityCounter(), 0);

    SendingNode s;
    s.service.setEnabled (false);
    s.play (60, 1.0f, true);
    EXPECT_EQ (s.node.getActivityCounter(), 1);     // handed to the service, which dropped it
    EXPECT_EQ (s.service.getMessagesSent(), 0);
}

TEST (OscOutputNode, SavedTreeKeepsTargetHostAndPortIncludingAnEmptyHost)
{
    OscOutputNode node;
    EXPECT_EQ (node.getType(), CompositionNode::Type::OscOutput);
    auto tree = node.getState();
    EXPECT_EQ (tree["targetHost"].toString(), "");
    EXPECT_EQ ((int) tree["oscTargetPort"], 9001);
    EXPECT_EQ (tree["noteAddress"].toString(), "/note");
    EXPECT_EQ (tree["noteOffAddress"].toString(), "/noteoff");
    EXPECT_FALSE (tree.hasProperty ("nodeType"));

    node.targetHost = "10.0.0.7";
    node.oscTargetPort = 80;                    // kept as stored
    node.setNoteAddresses ("/synth/on", "/noteoff");
    tree = juce::ValueTree::fromXml (*node.getState().createXml());
    const auto built = CompositionNode::createFromState (tree);
    auto* loaded = dynamic_cast<OscOutputNode*> (built.get());
    ASSERT_NE (loaded, nullptr);
    EXPECT_EQ (loaded->targetHost, "10.0.0.7");
    EXPECT_EQ (loaded->oscTargetPort, 80);
    EXPECT_TRUE (loaded->getState().isEquivalentTo (tree));

    OscOutputNode empty;
    // The empty host must survive the XML round trip as an empty string.
    empty.setState (juce::ValueTree::fromXml (*OscOutputNode().getState().createXml()));
    EXPECT_EQ (empty.targetHost, "");
    juce::ValueTree junk ("CompositionNode");
    // The key is present but not numeric, so it converts to 0 instead of falling back to the
    // default 9001. The address key is missing altogether and does get its default.
    junk.setProperty ("oscTargetPort", "abc", nullptr);
    empty.setState (junk);
    EXPECT_EQ (empty.oscTargetPort, 0);
    EXPECT_EQ (empty.getNoteAddress(), "/note");
}

TEST (OscOutputNode, AddressesSetWhileTheClockSendsAreRaceFree)
{
    // A ThreadSanitizer build reports an address read on the clock while the editor writes it.
    SendingNode s;
    juce::CriticalSection clockLock;
    // The node is given the same lock that the clock thread holds around each note, while the main
    // thread calls the setter without taking it itself.
    s.node.connectionLock = &clockLock;
    constexpr int notes = 300;
    std::thread clock ([&]
    {
        for (int i = 0; i < notes; ++i)
        {
            const juce::ScopedLock sl (clockLock);
            s.play (60 + i % 12, 0.7f, i % 2 == 0);
        }
    });
    for (int i = 0; i < notes; ++i)
        s.node.setNoteAddresses (i % 2 == 0 ? "/a/on" : "/b/on", i % 2 == 0 ? "/a/off" : "/b/off");
    clock.join();
    // Both address pairs are valid, so whichever pair a note meets it is sent and counted, giving
    // exactly 300.
    EXPECT_EQ (s.node.getActivityCounter(), notes);
}

TEST (OscOutputNode, ANoteSentFromTheClockThreadAllocatesNothing)
{
    SendingNode s;
    zarpo::testing::AllocationCounts counts;
    std::thread clock ([&]
    {
        // The count opens and is read inside the clock thread, around the two sends alone, which
        // leaves out the cost of creating the thread. The result is copied out and read only after
        // the join.
        const zarpo::testing::ScopedAllocationCount scope;
        s.play (64, 0.5f, true);
        s.play (64, 0.0f, false);
        counts = scope.get();
    });
    clock.join();
    EXPECT_EQ (counts.total(), 0);
    // Delivery is checked as well, so the zero count cannot come from notes that were silently
    // dropped.
    ASSERT_TRUE (pumpUntil ([&] { return s.target.received.size() == 2; }));
    EXPECT_EQ (s.target.received.joinIntoString (","), "/note i:64 f:0.500,/noteoff i:64");
}
