#include "core/OscService.h"

#include "core/Logger.h"

#include <cmath>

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

    if (argument.isFloat32())
        return (int) juce::jlimit (0.0f, 127.0f, std::trunc (argument.getFloat32()));

    return 0;
}

/** float32 clamped to 0 to 1, int32 divided by 127 then clamped, anything else 0. */
float readVelocity (const juce::OSCArgument& argument) noexcept
{
    if (argument.isFloat32())
        return juce::jlimit (0.0f, 1.0f, argument.getFloat32());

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
} // namespace

OscService::OscService()
{
    receiver.addListener (this);
}

OscService::~OscService()
{
    closeSockets();
    receiver.removeListener (this);
}

//==============================================================================
void OscService::setEnabled (bool shouldBeEnabled)
{
    if (shouldBeEnabled == enabled.load())
        return;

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
    receiver.disconnect();
    receiverConnected = false;

    std::unique_ptr<juce::OSCSender> old;
    {
        const juce::SpinLock::ScopedLockType sl (senderLock);
        std::swap (old, sender);
        senderConnected = false;
    }
    if (old != nullptr)
        old->disconnect();     // outside the lock, so a send never waits for the socket to close
}

void OscService::reconnect()
{
    closeSockets();

    receiverConnected = receiver.connect (receivePort);
    if (receiverConnected)
        logLine (LogLevel::Info, "OSC receiver listening on port " + juce::String (receivePort));
    else
        logLine (LogLevel::Warn, "OSC receiver failed to bind port " + juce::String (receivePort));

    // The new sender is set up outside the lock and published with a pointer swap.
    auto newSender = std::make_unique<juce::OSCSender>();
    const auto target = sendHost + ":" + juce::String (sendPort);
    if (newSender->connect (sendHost, sendPort))
    {
        {
            const juce::SpinLock::ScopedLockType sl (senderLock);
            std::swap (sender, newSender);
            senderConnected = true;
        }
        logLine (LogLevel::Info, "OSC sender connected to " + target);
    }
    else
    {
        logLine (LogLevel::Warn, "OSC sender failed to connect to " + target);
    }
}

//==============================================================================
void OscService::sendMessage (const juce::OSCMessage& message)
{
    if (! enabled.load())
        return;

    const juce::SpinLock::ScopedLockType sl (senderLock);
    if (sender != nullptr && senderConnected.load() && sender->send (message))
        ++messagesSent;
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

void OscService::setState (const juce::ValueTree& tree)
{
    receivePort = tree.getProperty ("receivePort", 9000);
    sendHost = tree.getProperty ("sendHost", "127.0.0.1").toString();
    sendPort = tree.getProperty ("sendPort", 9001);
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

//==============================================================================
int OscService::parseSceneNumber (const juce::String& address) noexcept
{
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
        const bool triggers = ! firstIsFloat || message[0].getFloat32() > 0.0f;
        if (n >= 1 && n <= numScenes && triggers)
            onSceneRecall (n - 1);
        return;
    }

    if (address == "/note" && argumentCount >= 2)
    {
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
