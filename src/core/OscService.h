#pragma once

#include <juce_data_structures/juce_data_structures.h>
#include <juce_osc/juce_osc.h>

#include "core/OscSendQueue.h"

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <thread>

namespace zarpo
{
/** The standalone program's OSC endpoint: one UDP receiver and one sender, switched on together.

    Incoming messages drive the transport, recall scenes, play notes into OSC input nodes and feed
    other listeners with float values, all on the message thread. Datagrams are read on the
    service's own receiver thread by OscPacketReader (messages and bundles); a malformed one is
    dropped and counted. Outgoing messages wait in a fixed queue for the service's sender thread,
    so a send never allocates or touches the network on the calling thread. Off by default.
*/
class OscService : public juce::OSCReceiver::Listener<juce::OSCReceiver::MessageLoopCallback>
{
public:
    static constexpr int minPort = 1024;
    static constexpr int maxPort = 65535;
    static constexpr int minStoredPort = 1;          // ports read from a file are clamped to 1 to 65535
    static constexpr int numScenes = 16;

    /** Told about received notes and values on the message thread. */
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void oscValueReceived (const juce::String& address, float value) {}
        /** note 0 to 127, velocity 0 to 1. */
        virtual void oscNoteReceived (const juce::String& address, int note, float velocity, bool isNoteOn) {}
    };

    using Argument = OscSendQueue::Argument;

    OscService();
    ~OscService() override;

    //==============================================================================
    // Settings [msg]
    /** true binds the receiver and connects the sender; false closes both. Unchanged: nothing. */
    void setEnabled (bool shouldBeEnabled);
    /** Clamped to 1024 to 65535; reconnects while enabled. */
    void setReceivePort (int port);
    /** Stored unchecked (a name or an address); reconnects while enabled. */
    void setSendHost (const juce::String& host);
    /** Clamped to 1024 to 65535; reconnects while enabled. */
    void setSendPort (int port);
    /** Closes receiver and sender; the enabled flag stays. */
    void disconnect();
    /** Closes both, then binds the receiver and connects the sender, logging each outcome. */
    void reconnect();

    bool isEnabled() const noexcept { return enabled.load(); }
    int getReceivePort() const noexcept { return receivePort; }
    const juce::String& getSendHost() const noexcept { return sendHost; }
    int getSendPort() const noexcept { return sendPort; }
    bool isReceiverConnected() const noexcept { return receiverConnected; }
    bool isSenderConnected() const noexcept { return senderConnected.load(); }
    int getMessagesReceived() const noexcept { return messagesReceived.load(); }
    int getMessagesSent() const noexcept { return messagesSent.load(); }
    /** Datagrams the reader refused. */
    int getMessagesMalformed() const noexcept { return messagesMalformed.load(); }
    /** Messages refused because the send queue was full. */
    int getMessagesDropped() const noexcept { return messagesDropped.load(); }

    //==============================================================================
    /** Queues the message for the sender thread while enabled and connected; otherwise nothing.
        Returns false when nothing was queued: disabled or not connected, an address that is not an
        OSC address pattern, too many arguments, or a full queue (counted as dropped). The sender
        thread counts each successful send. [clock, midi, msg] allocation-free, never blocks */
    bool queueMessage (const char* address, const OscSendQueue::Argument* arguments, int numArguments) noexcept;

    /** queueMessage for a message of int32 and float32 arguments (up to four); a message with
        other arguments is not sent. [msg] */
    void sendMessage (const juce::OSCMessage& message);

    /** Null and listeners already present are ignored. [msg] */
    void addListener (Listener* listener);
    void removeListener (Listener* listener);

    //==============================================================================
    /** The "OscService" tree of the project file. */
    juce::ValueTree getState() const;
    /** Reads the settings as stored, ports only clamped to 1 to 65535 (with a Warn when outside),
        and restarts the service when the tree says enabled; an absent tree reads as disabled. [msg] */
    void setState (const juce::ValueTree& tree);

    /** Handles one message by the address table; every message counts, each message of a bundle
        too. [msg] */
    void oscMessageReceived (const juce::OSCMessage& message) override;

    //==============================================================================
    // What the transport and scene addresses reach; each rule applies only while its callback is
    // set (the project installs them), otherwise the message falls through to value listeners.
    std::function<void()> onTransportPlay;
    std::function<void()> onTransportStop;
    std::function<void (double bpm)> onTempoChange;             // finite, above 0
    std::function<void (int sceneIndex)> onSceneRecall;         // 0 to 15, recalled at once

private:
    void closeSockets();
    void startReceiving();
    void stopReceiving();
    void startSending();
    void stopSending();
    void receiveLoop (const juce::WeakReference<OscService>& self);
    void sendLoop();
    void sendNow (const OscSendQueue::Message& message);
    /** A port from a file: clamped to 1 to 65535, with a Warn when it was outside. */
    static int readStoredPort (const juce::ValueTree& tree, const juce::Identifier& property, int fallback);
    /** The scene number of "/scene/<digits>", 0 when the text after the last "/" has no digits. */
    static int parseSceneNumber (const juce::String& address) noexcept;

    std::atomic<bool> enabled { false };
    int receivePort = 9000;
    juce::String sendHost { "127.0.0.1" };
    int sendPort = 9001;
    bool receiverConnected = false;
    juce::ListenerList<Listener> listeners;

    // receiver thread: started and stopped by msg, which owns the socket meanwhile
    std::unique_ptr<juce::DatagramSocket> socket;
    std::thread receiverThread;
    std::atomic<bool> receiverShouldStop { false };

    // sender thread: the only user of sender while it runs; msg swaps the sender only while it is
    // stopped. Writers of sendQueue: clock, midi, msg; reader: the sender thread.
    std::unique_ptr<juce::OSCSender> sender;
    std::atomic<bool> senderConnected { false };
    OscSendQueue sendQueue;
    std::thread senderThread;
    std::atomic<bool> senderShouldStop { false };
    juce::WaitableEvent senderWake;

    std::atomic<int> messagesReceived { 0 };
    std::atomic<int> messagesSent { 0 };
    std::atomic<int> messagesMalformed { 0 };
    std::atomic<int> messagesDropped { 0 };

    JUCE_DECLARE_WEAK_REFERENCEABLE (OscService)
    JUCE_DECLARE_NON_COPYABLE (OscService)
};
} // namespace zarpo
