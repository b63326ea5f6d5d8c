/*
 * Receives OSC datagrams on one thread, turns them into transport, scene, note and value calls on
 * the message thread, and sends queued messages from a second thread. An incoming datagram goes
 * from receiveLoop through the packet reader to a posted call of oscMessageReceived; an outgoing
 * message goes from queueMessage into the send queue and out through sendLoop and sendNow.
 * Changing a port or the host while enabled closes both sides and opens them again. The order in
 * closeSockets matters: each thread is joined before the socket or sender it uses is destroyed.
 */
#include "core/OscService.h"

#include "core/Logger.h"
#include "core/OscPacketReader.h"
#include "engine/OutsideText.h"

#include <cmath>
#include <vector>

namespace zarpo
{
namespace
{
void logLine (LogLevel level, const juce::String& text)
{
    Logger::getInstance().log (level, __FILE__, __LINE__, text);
}

/** int32 clamped, float32 truncated toward zero then clamped, anything else 0. */
int readNoteNumber (const juce::OSCArgument& argument) noexcept
{
    if (argument.isInt32())
        return juce::jlimit (0, 127, (int) argument.getInt32());

    // Clamped while still a float, so a huge value cannot overflow the cast: 60.9 gives 60 and
    // 1e20 gives 127. NaN must be filtered out first, which the callers do with hasNonFiniteFloat.
    if (argument.isFloat32())
        return (int) juce::jlimit (0.0f, 127.0f, std::trunc (argument.getFloat32()));

    return 0;
}

/** float32 clamped to 0 to 1, int32 divided by 127 then clamped, anything else 0. */
float readVelocity (const juce::OSCArgument& argument) noexcept
{
    if (argument.isFloat32())
        return juce::jlimit (0.0f, 1.0f, argument.getFloat32());

    // The argument type decides the scale: int32 127 is full velocity and 64 gives about 0.504,
    // while float32 1.0 is already full.
    if (argument.isInt32())
        return juce::jlimit (0.0f, 1.0f, (float) argument.getInt32() / 127.0f);

    return 0.0f;
}

bool isNonFiniteFloat (const juce::OSCArgument& argument) noexcept
{
    return argument.isFloat32() && ! std::isfinite (argument.getFloat32());
}

bool hasNonFiniteFloat (const juce::OSCMessage& message, int count) noexcept
{
    for (int i = 0; i < juce::jmin (count, message.size()); ++i)
        if (isNonFiniteFloat (message[i]))
            return true;
    return false;
}
constexpr int receiveWaitMs = 100;       // how often the receiver thread looks for a stop request
constexpr int maxDatagramBytes = 65536;
} // namespace

OscService::OscService() = default;

OscService::~OscService()
{
    closeSockets();
}

//==============================================================================
void OscService::setEnabled (bool shouldBeEnabled)
{
    if (shouldBeEnabled == enabled.load())
        return;

    // The flag changes before the sockets do, so on switching off queueMessage refuses new
    // messages while the threads are being stopped.
    enabled = shouldBeEnabled;
    if (shouldBeEnabled)
        reconnect();
    else
        closeSockets();
}

void OscService::setReceivePort (int port)
{
    receivePort = juce::jlimit (minPort, maxPort, port);
    if (enabled.load())
        reconnect();
}

void OscService::setSendHost (const juce::String& host)
{
    sendHost = host;
    if (enabled.load())
        reconnect();
}

void OscService::setSendPort (int port)
{
    sendPort = juce::jlimit (minPort, maxPort, port);
    if (enabled.load())
        reconnect();
}

void OscService::disconnect()
{
    closeSockets();
}

void OscService::closeSockets()
{
    stopReceiving();
    receiverConnected = false;

    // The sender thread stops first, so no send can meet the sender while it is replaced.
    senderConnected = false;
    stopSending();
    if (sender != nullptr)
        sender->disconnect();
    sender.reset();
    // Whatever was still queued for the old target is discarded; with the sender thread joined, no
    // reader competes with this.
    sendQueue.clear();
}

void OscService::startReceiving()
{
    auto newSocket = std::make_unique<juce::DatagramSocket> (false);
    // A failed bind leaves socket null and receiverConnected false, as closeSockets set them, so
    // stopReceiving later finds nothing to join.
    if (! newSocket->bindToPort (receivePort))
        return;

    socket = std::move (newSocket);
    receiverConnected = true;
    receiverShouldStop = false;
    // The weak reference is made here, on the message thread, where the posted calls read it.
    receiverThread = std::thread ([this, self = juce::WeakReference<OscService> (this)] { receiveLoop (self); });
}

void OscService::stopReceiving()
{
    if (socket == nullptr)
        return;
    receiverShouldStop = true;
    // The thread may still be using the socket, so it is only shut down here and destroyed after
    // the join.
    socket->shutdown();
    if (receiverThread.joinable())
        receiverThread.join();
    socket.reset();
}

void OscService::receiveLoop (const juce::WeakReference<OscService>& self)
{
    juce::Thread::setCurrentThreadName ("OSC receiver");
    std::vector<char> buffer ((size_t) maxDatagramBytes);

    while (! receiverShouldStop.load())
    {
        // Negative means a socket error, 0 a timeout and 1 data. The timeout lets the loop see a
        // stop request within about 100 ms even when nothing arrives.
        const auto ready = socket->waitUntilReady (true, receiveWaitMs);
        if (ready < 0 || receiverShouldStop.load())
            return;
        if (ready == 0)
            continue;

        const auto bytesRead = socket->read (buffer.data(), (int) buffer.size(), false);
        if (bytesRead <= 0)
            continue;

        juce::Array<juce::OSCMessage> messages;
        if (! OscPacketReader::read (buffer.data(), (size_t) bytesRead, messages))
        {
            ++messagesMalformed;
            continue;
        }

        // The posted call owns its own copy of the messages and may run after the service is gone.
        // The weak reference is asked again for each message, because handling one could delete
        // the service.
        juce::MessageManager::callAsync ([self, messages]
        {
            for (const auto& message : messages)
                if (auto* service = self.get())
                    service->oscMessageReceived (message);
        });
    }
}

void OscService::reconnect()
{
    closeSockets();

    startReceiving();
    if (receiverConnected)
        logLine (LogLevel::Info, "OSC receiver listening on port " + juce::String (receivePort));
    else
        logLine (LogLevel::Warn, "OSC receiver failed to bind port " + juce::String (receivePort));

    auto newSender = std::make_unique<juce::OSCSender>();
    const auto target = sendHost + ":" + juce::String (sendPort);
    // UDP has no handshake, so success means only that the local side is ready, not that anyone
    // listens at the target.
    if (newSender->connect (sendHost, sendPort))
    {
        sender = std::move (newSender);
        senderConnected = true;
        startSending();
        logLine (LogLevel::Info, "OSC sender connected to " + target);
    }
    else
    {
        logLine (LogLevel::Warn, "OSC sender failed to connect to " + target);
    }
}

//==============================================================================
void OscService::startSending()
{
    senderShouldStop = false;
    senderThread = std::thread ([this] { sendLoop(); });
}

void OscService::stopSending()
{
    if (! senderThread.joinable())
        return;
    senderShouldStop = true;
    senderWake.signal();
    senderThread.join();
}

void OscService::sendLoop()
{
    juce::Thread::setCurrentThreadName ("OSC sender");
    OscSendQueue::Message message;
    while (! senderShouldStop.load())
    {
        bool sentAny = false;
        // Empties the queue in one go, but looks at the stop flag before each message, so a long
        // backlog does not delay stopSending.
        while (! senderShouldStop.load() && sendQueue.pop (message))
        {
            sendNow (message);
            sentAny = true;
        }
        // Writers never wake this thread (that would be a system call on the clock thread), so
        // it looks again after a millisecond.
        if (! sentAny)
            senderWake.wait (1);
    }
}

void OscService::sendNow (const OscSendQueue::Message& queued)
{
    try
    {
        // OSCAddressPattern throws OSCFormatError on a bad pattern, which must not escape the
        // thread: an uncaught exception there ends the program.
        juce::OSCMessage message { juce::OSCAddressPattern (juce::String (queued.address.data())) };
        for (int i = 0; i < queued.numArguments; ++i)
        {
            const auto& argument = queued.arguments[(size_t) i];
            if (argument.type == OscSendQueue::Argument::Type::Int32)
                message.addInt32 (argument.intValue);
            else
                message.addFloat32 (argument.floatValue);
        }
        if (sender != nullptr && sender->send (message))
            ++messagesSent;
    }
    catch (const juce::OSCFormatError&)
    {
        // checked when queued; a failed send is silent and not counted
    }
}

// Real-time: [clock, midi, msg] -------------------------------------------------
bool OscService::queueMessage (const char* address, const OscSendQueue::Argument* arguments, int numArguments) noexcept
{
    if (! enabled.load() || ! senderConnected.load())
        return false;
    // The queue checks these again, but failing here keeps a bad address or too many arguments out
    // of messagesDropped.
    if (! OscSendQueue::isSendableAddress (address) || numArguments > OscSendQueue::maxArguments)
        return false;
    if (sendQueue.push (address, arguments, numArguments))
        return true;
    ++messagesDropped;
    return false;
}

//==============================================================================
void OscService::sendMessage (const juce::OSCMessage& message)
{
    std::array<OscSendQueue::Argument, OscSendQueue::maxArguments> arguments {};
    if (message.size() > OscSendQueue::maxArguments)
        return;
    for (int i = 0; i < message.size(); ++i)
    {
        auto& a = arguments[(size_t) i];
        if (message[i].isInt32())
            a = { OscSendQueue::Argument::Type::Int32, message[i].getInt32(), 0.0f };
        else if (message[i].isFloat32())
            a = { OscSendQueue::Argument::Type::Float32, 0, message[i].getFloat32() };
        else
            return;
    }
    // The temporary string lives until this call returns, which is long enough because push copies
    // the address into its slot.
    queueMessage (message.getAddressPattern().toString().toRawUTF8(), arguments.data(), message.size());
}

void OscService::addListener (Listener* listener)
{
    if (listener != nullptr)
        listeners.add (listener);
}

void OscService::removeListener (Listener* listener)
{
    if (listener != nullptr)
        listeners.remove (listener);
}

//==============================================================================
juce::ValueTree OscService::getState() const
{
    juce::ValueTree tree ("OscService");
    tree.setProperty ("enabled", enabled.load(), nullptr);
    tree.setProperty ("receivePort", receivePort, nullptr);
    tree.setProperty ("sendHost", sendHost, nullptr);
    tree.setProperty ("sendPort", sendPort, nullptr);
    return tree;
}

// The new settings are stored first, then a running service is closed and, if the tree asks for
// it, opened again. Calling setEnabled would not do: with the service already on it returns early,
// and the old ports would stay in use.
void OscService::setState (const juce::ValueTree& tree)
{
    receivePort = readStoredPort (tree, "receivePort", 9000);
    sendHost = tree.getProperty ("sendHost", "127.0.0.1").toString();
    if (! engine::outsidetext::isValidString (sendHost))
        sendHost = "127.0.0.1";
    sendPort = readStoredPort (tree, "sendPort", 9001);
    const bool shouldBeEnabled = tree.getProperty ("enabled", false);

    if (enabled.load())
    {
        enabled = false;
        closeSockets();
    }

    if (shouldBeEnabled)
    {
        enabled = true;
        reconnect();
    }
}

int OscService::readStoredPort (const juce::ValueTree& tree, const juce::Identifier& property, int fallback)
{
    const auto stored = engine::outsidetext::readFiniteNumber (tree, property, (double) fallback);
    // Limited as a double, before the cast, so a huge stored number cannot overflow int. A stored
    // 70000 becomes 65535 with a warning; 9000.7 becomes 9000 without one, since the comparison
    // also uses the truncated value.
    const auto port = (int) juce::jlimit ((double) minStoredPort, (double) maxPort, std::trunc (stored));
    if ((double) port != std::trunc (stored))
        logLine (LogLevel::Warn, "OSC " + property.toString() + " " + tree.getProperty (property).toString()
                                     + " is outside 1 to 65535; using " + juce::String (port));
    return port;
}

//==============================================================================
int OscService::parseSceneNumber (const juce::String& address) noexcept
{
    // Reading starts after the last slash: "/scene/12" gives 12, "/scene/3x" gives 3 and
    // "/scene/17" gives 0.
    const auto tail = address.substring (address.lastIndexOfChar ('/') + 1);
    auto text = tail.getCharPointer();
    int number = 0;
    for (auto c = text.getAndAdvance(); c >= '0' && c <= '9'; c = text.getAndAdvance())
    {
        number = number * 10 + (int) (c - '0');
        if (number > numScenes)
            return 0;       // out of range whatever follows, and no overflow on long digit runs
    }
    return number;
}

// The rules are tried in order, and the first whose address, callback and arguments all fit ends
// the search. What fits none reaches the value listeners if its first argument is a finite
// float32: a "/note" with a single float is passed on as a plain value.
void OscService::oscMessageReceived (const juce::OSCMessage& message)
{
    ++messagesReceived;

    const auto address = message.getAddressPattern().toString();
    const auto argumentCount = message.size();
    const bool firstIsFloat = argumentCount > 0 && message[0].isFloat32();

    if (address == "/transport/play" && onTransportPlay != nullptr)
    {
        onTransportPlay();
        return;
    }

    if (address == "/transport/stop" && onTransportStop != nullptr)
    {
        onTransportStop();
        return;
    }

    if (address == "/transport/tempo" && onTempoChange != nullptr && firstIsFloat)
    {
        // A tempo that is not finite or not above 0 would stall or break the clock: ignored.
        const auto bpm = message[0].getFloat32();
        if (std::isfinite (bpm) && bpm > 0.0f)
            onTempoChange ((double) bpm);
        return;
    }

    if (address.startsWith ("/scene/") && onSceneRecall != nullptr)
    {
        const auto n = parseSceneNumber (address);
        // A float32 must be above 0, so a button sending 1.0 on press and 0.0 on release recalls
        // once; without a float32 first, the address alone is enough.
        const bool triggers = ! firstIsFloat || message[0].getFloat32() > 0.0f;
        // The address counts scenes from 1 and the callback from 0, so "/scene/1" recalls index 0.
        // The 0 that parseSceneNumber returns for unusable text fails this test.
        if (n >= 1 && n <= numScenes && triggers)
            onSceneRecall (n - 1);
        return;
    }

    if (address == "/note" && argumentCount >= 2)
    {
        // NaN compares false with both limits, so clamping alone would let it through to the cast
        // and the listeners.
        if (hasNonFiniteFloat (message, 2))
            return;

        const auto note = readNoteNumber (message[0]);
        const auto velocity = readVelocity (message[1]);
        listeners.call ([&] (Listener& l) { l.oscNoteReceived ("/note", note, velocity, true); });
        return;
    }

    if (address == "/noteoff" && argumentCount >= 1)
    {
        if (hasNonFiniteFloat (message, 1))
            return;

        const auto note = readNoteNumber (message[0]);
        listeners.call ([&] (Listener& l) { l.oscNoteReceived ("/noteoff", note, 0.0f, false); });
        return;
    }

    if (firstIsFloat)
    {
        const auto value = message[0].getFloat32();
        if (std::isfinite (value))
            listeners.call ([&] (Listener& l) { l.oscValueReceived (address, value); });
    }
}
} // namespace zarpo
