/*
 * Drives the OSC service in two ways: by calling its message handler directly, and over real UDP
 * sockets on the loopback address. A recorder registers as listener, fills the transport, tempo
 * and scene callbacks, and turns each call into a short text, so a test can compare a whole
 * sequence at once. Socket tests have to pump the message loop until a counter or a recorded text
 * changes, because delivery is not immediate. The rest covers saved state, port limits, damaged
 * datagrams, and sending from other threads through the send queue.
 */
#include "core/OscService.h"
#include "support/MessageLoop.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using zarpo::OscService;
using zarpo::testing::freeUdpPort;
using zarpo::testing::pumpUntil;

namespace
{
/** Everything a service reported, as short texts: "note /note 60 0.787 on", "value /x 0.5",
    "play", "stop", "tempo 140", "scene 2". */
struct Recorder : OscService::Listener
{
    explicit Recorder (OscService& s) : service (s)
    {
        // The destructor takes back only this registration, while the four callbacks go on
        // pointing here. The service must therefore handle no message once its recorder is gone.
        service.addListener (this);
        service.onTransportPlay = [this] { events.add ("play"); };
        service.onTransportStop = [this] { events.add ("stop"); };
        service.onTempoChange = [this] (double bpm) { events.add ("tempo " + juce::String (bpm)); };
        service.onSceneRecall = [this] (int index) { events.add ("scene " + juce::String (index)); };
    }

    ~Recorder() override { service.removeListener (this); }

    void oscValueReceived (const juce::String& address, float value) override
    {
        events.add ("value " + address + " " + juce::String (value, 3));
    }

    void oscNoteReceived (const juce::String& address, int note, float velocity, bool isNoteOn) override
    {
        events.add ("note " + address + " " + juce::String (note) + " " + juce::String (velocity, 3)
                    + (isNoteOn ? " on" : " off"));
    }

    juce::String take()
    {
        // Emptying the list with each call lets every table case compare only its own events.
        auto text = events.joinIntoString (",");
        events.clear();
        return text;
    }

    OscService& service;
    juce::StringArray events;
};

juce::OSCMessage message (const char* address, std::initializer_list<juce::OSCArgument> arguments = {})
{
    juce::OSCMessage m { juce::OSCAddressPattern (address) };
    for (const auto& a : arguments)
        m.addArgument (a);
    return m;
}

// These helpers fix the OSC type of an argument, which matters to the service: a tempo of 140 sent
// as a float is obeyed, the same number sent as an int does nothing.
juce::OSCArgument i32 (int v) { return juce::OSCArgument ((juce::int32) v); }
juce::OSCArgument f32 (float v) { return juce::OSCArgument (v); }
juce::OSCArgument str (const char* v) { return juce::OSCArgument (juce::String (v)); }

/** A service listening on a free loopback port, with a sender aimed at it. */
struct LoopbackService
{
    LoopbackService()
    {
        // Both ports are set while the service is still disabled, so enabling it opens the sockets
        // once, on the final ports.
        service.setReceivePort (freeUdpPort());
        service.setSendHost ("127.0.0.1");
        service.setSendPort (freeUdpPort());
        service.setEnabled (true);
        // The port is read back from the service, so the sender aims at the port really in use
        // even if the setter had clamped it.
        sender.connect ("127.0.0.1", service.getReceivePort());
    }

    /** Sends through the test's own sender, then a marker, and waits until the marker arrived. */
    void deliver (const juce::OSCMessage& m)
    {
        // The marker follows through the same sender, so it queues up behind this message.
        sender.send (m);
        flush();
    }

    /** Waits until a marker message has arrived; a marker lost from a full socket buffer is sent again. */
    void flush()
    {
        const auto before = service.getMessagesReceived();
        for (int attempt = 0; attempt < 50; ++attempt)
        {
            // The marker has no argument, so it raises the received count but leaves no text in
            // the recorder.
            sender.send (message ("/zz/marker"));
            if (pumpUntil ([&] { return service.getMessagesReceived() > before; }, 200))
                return;
        }
        // This marks the test as failed without ending it, so the checks after the call still run.
        ADD_FAILURE() << "the service received nothing";
    }

    // The order of these members matters: the recorder needs a service to register with, and on
    // destruction it leaves the service while that still exists.
    OscService service;
    Recorder recorder { service };
    juce::OSCSender sender;
};

/** Captures what is written to standard error (where WARN lines go) while alive. */
class StandardErrorCapture
{
public:
    StandardErrorCapture()
    {
        // Text still buffered from before belongs to the real standard error, so it is pushed out
        // before the descriptor is exchanged. Swapping descriptor 2 itself also catches output
        // that does not go through stdio.
        std::fflush (stderr);
        saved = ::dup (2);
        ::dup2 (::fileno (file), 2);
    }

    ~StandardErrorCapture()
    {
        // Flushing comes before the swap back, or buffered text would end up on the real standard
        // error instead of in the file.
        std::fflush (stderr);
        ::dup2 (saved, 2);
        ::close (saved);
        std::fclose (file);
    }

    juce::String text()
    {
        std::fflush (stderr);
        // Descriptor 2 and the file share one position, so rewinding for reading also moves the
        // place where the next error text goes. The seek to the end further down puts it back, and
        // later output is appended instead of overwriting what was caught.
        std::rewind (file);
        juce::MemoryOutputStream out;
        char buffer[512];
        size_t n = 0;
        while ((n = std::fread (buffer, 1, sizeof (buffer), file)) > 0)
            out.write (buffer, n);
        std::fseek (file, 0, SEEK_END);
        return out.toString();
    }

private:
    // Opened by the initialiser, so the file exists before the constructor body points descriptor
    // 2 at it. It disappears when it is closed.
    std::FILE* file = std::tmpfile();
    int saved = -1;
};
} // namespace

TEST (OscService, IncomingAddressesReachTheirCallsByTheTable)
{
    struct Case { const char* name; juce::OSCMessage m; const char* expected; };
    const auto nan = std::numeric_limits<float>::quiet_NaN();
    const auto inf = std::numeric_limits<float>::infinity();
    // Scene numbers count from 1 to 16 in the address and from 0 in the callback, so "/scene/3"
    // gives 2; only a float of 0 holds the recall back, an int of 0 does not. A note needs two
    // arguments. Its number loses its fraction and is limited to 0 to 127 (61.9 gives 61, 200
    // gives 127). An int velocity is divided by 127, so 100 gives 0.787, a float is limited to 0
    // to 1, and a string counts as 0.
    const Case cases[] = {
        { "play", message ("/transport/play"), "play" },
        { "stop with an argument", message ("/transport/stop", { i32 (1) }), "stop" },
        { "tempo float", message ("/transport/tempo", { f32 (140.0f) }), "tempo 140" },
        { "tempo int does nothing at all", message ("/transport/tempo", { i32 (140) }), "" },
        { "tempo NaN ignored", message ("/transport/tempo", { f32 (nan) }), "" },
        { "tempo infinite ignored", message ("/transport/tempo", { f32 (inf) }), "" },
        { "tempo 0 ignored", message ("/transport/tempo", { f32 (0.0f) }), "" },
        { "tempo negative ignored", message ("/transport/tempo", { f32 (-90.0f) }), "" },
        { "scene 3 without arguments", message ("/scene/3"), "scene 2" },
        { "scene 3 float 0", message ("/scene/3", { f32 (0.0f) }), "" },
        { "scene 3 float 1", message ("/scene/3", { f32 (1.0f) }), "scene 2" },
        { "scene 3 int 0", message ("/scene/3", { i32 (0) }), "scene 2" },
        { "scene 16", message ("/scene/16"), "scene 15" },
        { "scene 17", message ("/scene/17"), "" },
        { "scene 0", message ("/scene/0"), "" },
        { "scene letter", message ("/scene/x", { f32 (1.0f) }), "" },
        { "scene long digits", message ("/scene/99999999999999999993"), "" },
        { "scene leading digits", message ("/scene/4b"), "scene 3" },
        { "note ints", message ("/note", { i32 (60), i32 (100) }), "note /note 60 0.787 on" },
        { "note floats", message ("/note", { f32 (61.9f), f32 (2.0f) }), "note /note 61 1.000 on" },
        { "note string velocity", message ("/note", { i32 (60), str ("loud") }), "note /note 60 0.000 on" },
        { "note float 200", message ("/note", { f32 (200.0f), f32 (0.5f) }), "note /note 127 0.500 on" },
        { "note negative", message ("/note", { i32 (-5), f32 (-1.0f) }), "note /note 0 0.000 on" },
        { "note velocity 0 stays a note-on", message ("/note", { i32 (60), f32 (0.0f) }), "note /note 60 0.000 on" },
        { "note with NaN ignored", message ("/note", { f32 (nan), f32 (0.5f) }), "" },
        { "note single float is a value", message ("/note", { f32 (0.25f) }), "value /note 0.250" },
        { "noteoff int 200", message ("/noteoff", { i32 (200) }), "note /noteoff 127 0.000 off" },
        { "noteoff string note", message ("/noteoff", { str ("c4") }), "note /noteoff 0 0.000 off" },
        { "noteoff without arguments", message ("/noteoff"), "" },
        { "other float", message ("/filter/cutoff", { f32 (0.5f) }), "value /filter/cutoff 0.500" },
        { "other int", message ("/filter/cutoff", { i32 (1) }), "" },
        { "other NaN ignored", message ("/filter/cutoff", { f32 (nan) }), "" },
        { "wildcards are plain text", message ("/transport/*", { f32 (1.0f) }), "value /transport/* 1.000" },
    };

    // The service is never enabled here: the handler is called directly, so the events are
    // complete as soon as it returns and no message loop is needed.
    OscService service;
    Recorder recorder (service);
    int count = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        service.oscMessageReceived (c.m);
        EXPECT_EQ (recorder.take(), juce::String (c.expected));
        // Ignored messages count as well, so the total rises by one in each case, whatever was
        // recorded.
        EXPECT_EQ (service.getMessagesReceived(), ++count);
    }
}

TEST (OscService, WithoutTheProjectsCallbacksTransportAndScenesFallThroughToValues)
{
    OscService service;
    Recorder recorder (service);
    // The recorder's constructor has just set these, so they can only be cleared after it.
    service.onTransportPlay = nullptr;
    service.onTransportStop = nullptr;
    service.onTempoChange = nullptr;
    service.onSceneRecall = nullptr;

    service.oscMessageReceived (message ("/transport/play", { f32 (1.0f) }));
    // Without a callback this is an ordinary address, and having no float argument it reports
    // nothing. That is why "stop" is absent from the expected text.
    service.oscMessageReceived (message ("/transport/stop"));
    service.oscMessageReceived (message ("/scene/2", { f32 (1.0f) }));
    service.oscMessageReceived (message ("/transport/tempo", { f32 (99.0f) }));
    EXPECT_EQ (recorder.take(), "value /transport/play 1.000,value /scene/2 1.000,value /transport/tempo 99.000");
}

TEST (OscService, ListenersAreCalledInOrderOnceEachAndMayLeaveDuringTheCall)
{
    struct Leaver : OscService::Listener
    {
        OscService* service = nullptr;
        int calls = 0;
        void oscValueReceived (const juce::String&, float) override
        {
            ++calls;
            // Leaving from inside the callback changes the listener list while the service is
            // going through it.
            service->removeListener (this);
        }
    };

    OscService service;
    Leaver leaver;
    leaver.service = &service;
    service.addListener (&leaver);
    // Adding the same listener again must not give it a second entry, and the null after it must
    // be ignored.
    service.addListener (&leaver);
    service.addListener (nullptr);
    Recorder recorder (service);

    service.oscMessageReceived (message ("/x", { f32 (1.0f) }));
    service.oscMessageReceived (message ("/x", { f32 (2.0f) }));
    EXPECT_EQ (leaver.calls, 1);
    // The recorder stands behind the leaver, so the first value is here only if the removal did
    // not make the service skip the next listener.
    EXPECT_EQ (recorder.take(), "value /x 1.000,value /x 2.000");
    service.removeListener (&leaver);           // absent: nothing
}

TEST (OscService, PortsAreClampedBySettersButTakenAsStoredFromATree)
{
    OscService service;
    service.setReceivePort (80);
    EXPECT_EQ (service.getReceivePort(), 1024);
    service.setSendPort (70000);
    EXPECT_EQ (service.getSendPort(), 65535);
    service.setSendHost ("studio.local");

    const auto tree = service.getState();
    EXPECT_EQ (tree.getType().toString(), "OscService");
    OscService loaded;
    // Going through XML turns the properties into text, so this also shows that ports stored as
    // text are read back as numbers.
    loaded.setState (juce::ValueTree::fromXml (*tree.createXml()));
    EXPECT_TRUE (loaded.getState().isEquivalentTo (tree));
    EXPECT_FALSE (loaded.isEnabled());

    juce::ValueTree stored ("Whatever");
    stored.setProperty ("receivePort", 80, nullptr);
    loaded.setState (stored);
    EXPECT_EQ (loaded.getReceivePort(), 80);
    EXPECT_EQ (loaded.getSendHost(), "127.0.0.1");
    EXPECT_EQ (loaded.getSendPort(), 9001);

    loaded.setState ({});                       // absent: all defaults, disabled
    EXPECT_EQ (loaded.getReceivePort(), 9000);
    EXPECT_FALSE (loaded.isEnabled());
}

TEST (OscService, SendingNeedsTheServiceEnabledAndCountsOnlyWhatWasSent)
{
    juce::OSCReceiver target;
    const auto port = freeUdpPort();
    ASSERT_TRUE (target.connect (port));
    struct Catcher : juce::OSCReceiver::Listener<juce::OSCReceiver::MessageLoopCallback>
    {
        juce::StringArray addresses;
        void oscMessageReceived (const juce::OSCMessage& m) override { addresses.add (m.getAddressPattern().toString()); }
    } catcher;
    // This listener is called on the message loop, so its list fills only while the test pumps.
    target.addListener (&catcher);

    OscService service;
    service.setReceivePort (freeUdpPort());
    service.setSendPort (port);
    service.sendMessage (message ("/while/disabled"));
    EXPECT_EQ (service.getMessagesSent(), 0);

    service.setEnabled (true);
    ASSERT_TRUE (service.isSenderConnected());
    service.sendMessage (message ("/sent", { i32 (1) }));
    EXPECT_TRUE (pumpUntil ([&] { return service.getMessagesSent() == 1; }));     // counted by the sender thread
    EXPECT_TRUE (pumpUntil ([&] { return catcher.addresses.size() == 1; }));
    EXPECT_EQ (catcher.addresses[0], "/sent");

    // Disconnecting closes the connection but leaves the service enabled, so being enabled alone
    // is not enough for a message to go out.
    service.disconnect();
    EXPECT_TRUE (service.isEnabled());
    service.sendMessage (message ("/after/disconnect"));
    EXPECT_EQ (service.getMessagesSent(), 1);
    // The catcher is declared after the receiver and is destroyed first, so it has to leave before
    // the end of the test.
    target.removeListener (&catcher);
}

TEST (OscService, SavedEnabledStateRestartsTheServiceOnItsOwnPorts)
{
    OscService service;
    const auto first = freeUdpPort();
    service.setReceivePort (first);
    service.setEnabled (true);
    service.setEnabled (true);                  // unchanged: nothing rebinds
    ASSERT_TRUE (service.isReceiverConnected());

    auto tree = service.getState();
    const auto second = freeUdpPort();
    // The saved tree also carries the enabled state, so loading it into the running service must
    // close the first port and open the second.
    tree.setProperty ("receivePort", second, nullptr);
    service.setState (tree);
    EXPECT_TRUE (service.isEnabled());
    EXPECT_EQ (service.getReceivePort(), second);
    EXPECT_TRUE (service.isReceiverConnected());

    juce::DatagramSocket reuse;                 // the first port was let go
    EXPECT_TRUE (reuse.bindToPort (first));
}

TEST (OscService, BusyReceivePortWarnsAndKeepsTheSender)
{
    // A plain socket without address reuse, so no second bind can share its port.
    const int holder = ::socket (AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE (holder, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl (INADDR_ANY);
    // Port 0 lets the system pick a free port; getsockname then reports which one, in network byte
    // order.
    address.sin_port = 0;
    ASSERT_EQ (::bind (holder, (sockaddr*) &address, sizeof (address)), 0);
    socklen_t length = sizeof (address);
    ::getsockname (holder, (sockaddr*) &address, &length);
    const int busy = ntohs (address.sin_port);

    // The capture has to be in place before the service is enabled, because the failed bind writes
    // its warning at that moment.
    StandardErrorCapture errors;
    OscService service;
    service.setReceivePort (busy);
    service.setEnabled (true);
    EXPECT_TRUE (service.isEnabled());
    // A receiver that cannot bind neither disables the service nor stops the sending side.
    EXPECT_FALSE (service.isReceiverConnected());
    EXPECT_TRUE (service.isSenderConnected());
    EXPECT_TRUE (errors.text().contains ("OSC receiver failed to bind port " + juce::String (busy)));
    ::close (holder);
}

TEST (OscService, LoopbackMessagesDriveTransportScenesNotesAndValues)
{
    LoopbackService loop;
    loop.deliver (message ("/transport/play"));
    loop.deliver (message ("/transport/tempo", { f32 (140.0f) }));
    loop.deliver (message ("/scene/3"));
    loop.deliver (message ("/note", { i32 (60), str ("x") }));
    loop.deliver (message ("/mod/depth", { f32 (0.5f) }));
    EXPECT_EQ (loop.recorder.take(), "play,tempo 140,scene 2,note /note 60 0.000 on,value /mod/depth 0.500");
    EXPECT_EQ (loop.service.getMessagesReceived(), 10);     // five messages and five markers
}

TEST (OscService, BundlesAreDispatchedAndMalformedPacketsChangeNothing)
{
    LoopbackService loop;

    juce::OSCBundle bundle;
    bundle.addElement (message ("/transport/play"));
    loop.sender.send (bundle);
    loop.flush();
    EXPECT_TRUE (pumpUntil ([&] { return loop.recorder.events.contains ("play"); }));
    // The bundle's message and a marker; the marker may still be on its way when "play" is in.
    EXPECT_TRUE (pumpUntil ([&] { return loop.service.getMessagesReceived() >= 2; }));
    EXPECT_EQ (loop.recorder.take(), "play");

    // A plain socket is used because an OSC sender would only produce well-formed packets.
    juce::DatagramSocket raw;
    // The fixed seed gives the same datagrams in every run, so a failure can be repeated.
    juce::Random random (42);
    const std::string crafted[] = {
        std::string ("/note", 5),                               // no type tag string
        std::string ("/note\0\0\0,ii\0\0\0\0\0", 16),             // arguments cut short
        std::string (",f\0\0\0\0\0\0", 8),                        // no address
        std::string ("#bundle\0", 8),                            // bundle without time tag
        std::string ("/note\0\0\0,b\0\0\x7f\xff\xff\xf0", 16),     // blob that claims 2 GB
    };
    for (const auto& packet : crafted)
        raw.write ("127.0.0.1", loop.service.getReceivePort(), packet.data(), (int) packet.size());
    for (int i = 0; i < 200; ++i)
    {
        if (i % 20 == 19)
            loop.flush();                       // lets the receiver drain, so nothing is lost
        char garbage[64];
        // Sizes run from 1 to 63 bytes, which fits the buffer and leaves no empty datagram.
        const auto size = 1 + random.nextInt (63);
        for (int b = 0; b < size; ++b)
            garbage[b] = (char) random.nextInt (256);
        // Every second datagram starts like an address, so it is not turned away for a missing
        // slash alone.
        if (i % 2 == 0)
            garbage[0] = '/';
        raw.write ("127.0.0.1", loop.service.getReceivePort(), garbage, size);
    }

    loop.flush();
    // Random bytes that happen to form a valid message may count; none may play or stop.
    EXPECT_FALSE (loop.recorder.events.contains ("play"));
    EXPECT_TRUE (loop.service.isEnabled());
    // A normal message must still get through after all the damaged ones.
    loop.deliver (message ("/transport/stop"));
    EXPECT_TRUE (loop.recorder.events.contains ("stop"));
}

TEST (OscService, OscsendFromTheCommandLineReachesTheRunningService)
{
    if (! juce::File ("/usr/bin/oscsend").existsAsFile())
        GTEST_SKIP() << "oscsend (liblo-tools) is not installed";

    LoopbackService loop;
    const auto port = juce::String (loop.service.getReceivePort());
    const char* commands[][3] = {
        { "/transport/play", "", "" },
        { "/transport/tempo", "f", "128" },
        { "/scene/3", "", "" },
        { "/note", "ii", "60 100" },
        { "/noteoff", "i", "60" },
        { "/lfo/rate", "f", "0.5" },
    };
    for (const auto& c : commands)
    {
        juce::StringArray args { "/usr/bin/oscsend", "127.0.0.1", port, c[0] };
        // oscsend takes the type letters as one argument and then one argument per value, so "60
        // 100" is split into two. A message without arguments passes neither.
        if (juce::String (c[1]).isNotEmpty())
        {
            args.add (c[1]);
            args.addTokens (c[2], " ", "");
        }
        juce::ChildProcess process;
        ASSERT_TRUE (process.start (args));
        process.waitForProcessToFinish (10000);
        EXPECT_EQ (process.getExitCode(), 0u);
        // Each command is a process with a socket of its own, so waiting after each one keeps the
        // events in the order of the table.
        loop.flush();
    }
    EXPECT_EQ (loop.recorder.take(),
               "play,tempo 128,scene 2,note /note 60 0.787 on,note /noteoff 60 0.000 off,value /lfo/rate 0.500");
}

TEST (OscService, SendsFromAnotherThreadNeverMeetAHalfReplacedSender)
{
    OscService service;
    service.setReceivePort (freeUdpPort());
    service.setSendPort (freeUdpPort());
    service.setEnabled (true);

    std::atomic<bool> running { true };
    std::thread clock ([&]
    {
        const auto m = message ("/note", { i32 (60), f32 (1.0f) });
        while (running.load())
            service.sendMessage (m);
    });

    for (int i = 0; i < 50; ++i)
    {
        service.setSendPort (freeUdpPort());       // reconnects under the sending thread
        // Every tenth round also drops the connection, so the other thread meets a missing sender
        // as well as a replaced one.
        if (i % 10 == 0)
            service.disconnect();
    }
    running = false;
    // The thread uses the service and the flag by reference, so it must have ended before either
    // goes away. A std::thread destroyed without a join would also end the whole program.
    clock.join();
    EXPECT_TRUE (service.isEnabled());
    service.reconnect();
    const auto before = service.getMessagesSent();
    service.sendMessage (message ("/after"));
    EXPECT_TRUE (pumpUntil ([&] { return service.getMessagesSent() == before + 1; }));
}

namespace
{
std::string packet (const char* bytes, size_t size) { return std::string (bytes, size); }

/** Catches what arrives on a free loopback port, as "addr i:1" texts. */
struct LoopbackCatcher : juce::OSCReceiver::Listener<juce::OSCReceiver::MessageLoopCallback>
{
    LoopbackCatcher()
    {
        // The port has its value before the constructor body runs. EXPECT is used because
        // googletest's ASSERT macros cannot return from a constructor.
        EXPECT_TRUE (receiver.connect (port));
        receiver.addListener (this);
    }

    ~LoopbackCatcher() override { receiver.removeListener (this); }

    void oscMessageReceived (const juce::OSCMessage& m) override
    {
        auto text = m.getAddressPattern().toString();
        for (const auto& a : m)
            if (a.isInt32())
                text << " i:" << a.getInt32();
        received.add (text);
    }

    int port = freeUdpPort();
    juce::OSCReceiver receiver;
    juce::StringArray received;
};
} // namespace

TEST (OscService, DatagramsThatWouldBreakTheFrameworksReaderAreDroppedAndCounted)
{
    LoopbackService loop;
    const std::string damaged[] = {
        packet ("/e\xaf\0", 4),                                             // address above ASCII
        packet ("/b\0\0,b\0\0\x7f\xff\xff\xff", 12),                        // blob of 2 GB
        packet ("#bundle\0\0\0\0\0\0\0\0\1\xff\xff\xff\xf0/x\0\0", 24),     // element of negative size
    };
    juce::DatagramSocket raw;
    for (const auto& p : damaged)
        raw.write ("127.0.0.1", loop.service.getReceivePort(), p.data(), (int) p.size());

    // Datagrams on one socket are read in order, so the valid one comes after the three.
    loop.sender.send (message ("/transport/play"));
    ASSERT_TRUE (pumpUntil ([&] { return loop.recorder.events.contains ("play"); }));
    // Damaged datagrams have a counter of their own and do not raise the received count, which
    // holds only the play message.
    EXPECT_EQ (loop.service.getMessagesMalformed(), 3);
    EXPECT_EQ (loop.service.getMessagesReceived(), 1);
    EXPECT_EQ (loop.recorder.take(), "play");
}

TEST (OscService, BothMessagesOfABundleAreDispatchedInOrder)
{
    LoopbackService loop;
    juce::OSCBundle bundle;
    bundle.addElement (message ("/transport/play"));
    bundle.addElement (message ("/note", { i32 (60), i32 (127) }));
    loop.sender.send (bundle);
    ASSERT_TRUE (pumpUntil ([&] { return loop.recorder.events.size() == 2; }));
    EXPECT_EQ (loop.recorder.take(), "play,note /note 60 1.000 on");
    // Messages are counted, not datagrams: the one bundle adds two.
    EXPECT_EQ (loop.service.getMessagesReceived(), 2);
    EXPECT_EQ (loop.service.getMessagesMalformed(), 0);
}

TEST (OscService, PortsFromAFileAreClampedToTheUdpRangeWithAWarning)
{
    struct Case { const char* name; juce::var stored; int expected; bool warns; };
    // Stored ports are limited to 1 to 65535 and not to the setters' narrower range, so 80 stays
    // without a warning. A number too large for an int still ends at 65535, while text that is no
    // number gives the default silently.
    const Case cases[] = {
        { "above the range", 70000, 65535, true },
        { "zero", 0, 1, true },
        { "negative", -5, 1, true },
        { "huge text", "99999999999999999999", 65535, true },
        { "below the setters' range, kept", 80, 80, false },
        { "not a number", "abc", 9000, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        StandardErrorCapture errors;
        juce::ValueTree tree ("OscService");
        tree.setProperty ("receivePort", c.stored, nullptr);
        tree.setProperty ("sendPort", c.stored, nullptr);
        OscService service;
        service.setState (tree);
        EXPECT_EQ (service.getReceivePort(), c.expected);
        // The two ports have different defaults, so where the receive port falls back to 9000 the
        // send port must be 9001.
        EXPECT_EQ (service.getSendPort(), c.expected == 9000 ? 9001 : c.expected);
        const auto text = errors.text();
        // The comparison works both ways: a warning for an accepted value fails the test just like
        // a missing one.
        EXPECT_EQ (text.contains ("OSC receivePort") && text.contains ("outside 1 to 65535"), c.warns) << text;
    }
}

TEST (OscService, QueuedSendsAllocateNothingAndArriveInOrder)
{
    LoopbackCatcher target;
    OscService service;
    service.setReceivePort (freeUdpPort());
    service.setSendPort (target.port);
    service.setEnabled (true);
    ASSERT_TRUE (service.isSenderConnected());

    // In batches small enough for the receiving socket's buffer, so loopback loses none.
    constexpr int batches = 8, batchSize = 16, count = batches * batchSize;
    zarpo::testing::AllocationCounts counts;
    int queued = 0;
    for (int batch = 0; batch < batches; ++batch)
    {
        // Starting a thread allocates, so the count is opened inside it and covers only the
        // queueing.
        std::thread clock ([&]
        {
            const zarpo::testing::ScopedAllocationCount scope;
            for (int i = batch * batchSize; i < (batch + 1) * batchSize; ++i)
            {
                const OscService::Argument arguments[] { { OscService::Argument::Type::Int32, i, 0.0f } };
                queued += service.queueMessage ("/note", arguments, 1) ? 1 : 0;
            }
            // Read while the scope is still open and added up over all eight batches.
            counts.allocations += scope.get().allocations;
            counts.frees += scope.get().frees;
        });
        // The totals are plain variables written by the thread, so they may be read only after the
        // join.
        clock.join();
        ASSERT_TRUE (pumpUntil ([&] { return target.received.size() == (batch + 1) * batchSize; }));
    }
    EXPECT_EQ (counts.total(), 0);
    ASSERT_EQ (queued, count);
    // Each message carries its own index, so a lost, doubled or swapped one shows at the position
    // where it happens.
    for (int i = 0; i < count; ++i)
        ASSERT_EQ (target.received[i], "/note i:" + juce::String (i));
    EXPECT_TRUE (pumpUntil ([&] { return service.getMessagesSent() == count; }));
    EXPECT_EQ (service.getMessagesDropped(), 0);
}

TEST (OscService, AFullSendQueueDropsAndCountsWhatDoesNotFit)
{
    OscService service;
    service.setReceivePort (freeUdpPort());
    service.setSendPort (freeUdpPort());
    service.setEnabled (true);
    ASSERT_TRUE (service.isSenderConnected());

    // Queueing is far quicker than sending a datagram, so the queue fills long before the limit.
    int refused = 0;
    // Ten refusals end the loop; the upper bound only keeps it from running forever if the queue
    // never fills.
    for (int i = 0; i < 10000000 && refused < 10; ++i)
        if (! service.queueMessage ("/x", nullptr, 0))
            ++refused;
    ASSERT_EQ (refused, 10);
    EXPECT_EQ (service.getMessagesDropped(), 10);

    EXPECT_FALSE (service.queueMessage ("no/slash", nullptr, 0));     // refused, but not a drop
    // One argument over the limit, with a null pointer: the count has to be refused before the
    // arguments are read.
    EXPECT_FALSE (service.queueMessage ("/x", nullptr, zarpo::OscSendQueue::maxArguments + 1));
    service.setEnabled (false);
    // A disabled service refuses the message without counting a drop, so the total below is still
    // the ten from the full queue.
    EXPECT_FALSE (service.queueMessage ("/x", nullptr, 0));
    EXPECT_EQ (service.getMessagesDropped(), 10);
}
