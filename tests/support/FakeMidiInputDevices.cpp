/*
 * Plays the part of MIDI input hardware in memory, so a test can plug in, unplug, refuse and play
 * devices. Opening a device makes a port shared by the map and the opener's handle; send looks it
 * up there and runs the opener's callback on the sending thread. One mutex guards the lists and
 * another guards each port, and the first is released before the second is taken, so a callback
 * may still query or open devices.
 */
#include "support/FakeMidiInputDevices.h"

namespace zarpo::testing
{
/** The device side of one opened port. Runs callbacks under its own lock, so stopping returns
    only once none is running. */
class FakeMidiInputDevices::FakePort
{
public:
    FakePort (juce::String nameToUse, juce::MidiInputCallback& cb) : name (std::move (nameToUse)), callback (cb) {}

    void setStarted (bool shouldRun)
    {
        const std::lock_guard<std::mutex> lock (callbackMutex);
        // Closing is final: a later start cannot revive the port.
        started = shouldRun && ! closed;
    }

    void close()
    {
        const std::lock_guard<std::mutex> lock (callbackMutex);
        started = false;
        closed = true;
    }

    bool deliver (const juce::MidiMessage& message)
    {
        // Held through the callback and not recursive, so a callback must not stop, close, unplug
        // or send to its own port.
        const std::lock_guard<std::mutex> lock (callbackMutex);
        if (! started)
            return false;
        // There is no real juce::MidiInput behind the port, so the callback gets null as its
        // source.
        callback.handleIncomingMidiMessage (nullptr, message);
        return true;
    }

    const juce::String name;

private:
    juce::MidiInputCallback& callback;
    std::mutex callbackMutex;
    bool started = false;
    bool closed = false;
};

/** What the opener owns; destroying it closes the port. */
class FakeMidiInputDevices::Handle : public MidiInputDevices::Port
{
public:
    explicit Handle (std::shared_ptr<FakePort> p) : port (std::move (p)) {}
    // The map can keep the port alive after this; once closed, it makes a later send return false
    // instead of reaching a callback that may be gone.
    ~Handle() override { port->close(); }

    void start() override { port->setStarted (true); }
    void stop() override { port->setStarted (false); }
    juce::String getName() const override { return port->name; }

private:
    std::shared_ptr<FakePort> port;
};

FakeMidiInputDevices::~FakeMidiInputDevices() = default;

void FakeMidiInputDevices::plugIn (const juce::String& identifier, const juce::String& name)
{
    const std::lock_guard<std::mutex> lock (mutex);
    present.add ({ name.isNotEmpty() ? name : identifier + " name", identifier });
}

void FakeMidiInputDevices::unplug (const juce::String& identifier)
{
    std::shared_ptr<FakePort> port;
    {
        const std::lock_guard<std::mutex> lock (mutex);
        present.removeIf ([&] (const juce::MidiDeviceInfo& info) { return info.identifier == identifier; });
        // For an identifier that was never opened this adds a null entry, which send and the check
        // below treat as no port.
        port = ports[identifier];
    }
    // Done outside the list mutex, because stopping waits for a running callback that may itself
    // need that mutex.
    if (port != nullptr)
        port->setStarted (false);
}

void FakeMidiInputDevices::refuseToOpen (const juce::String& identifier)
{
    const std::lock_guard<std::mutex> lock (mutex);
    refused.add (identifier);
}

bool FakeMidiInputDevices::send (const juce::String& identifier, const juce::MidiMessage& message)
{
    std::shared_ptr<FakePort> port;
    {
        const std::lock_guard<std::mutex> lock (mutex);
        if (const auto it = ports.find (identifier); it != ports.end())
            port = it->second;
    }
    return port != nullptr && port->deliver (message);
}

int FakeMidiInputDevices::getOpenCount (const juce::String& identifier) const
{
    const std::lock_guard<std::mutex> lock (mutex);
    const auto it = openCounts.find (identifier);
    return it != openCounts.end() ? it->second : 0;
}

juce::Array<juce::MidiDeviceInfo> FakeMidiInputDevices::getAvailableDevices()
{
    const std::lock_guard<std::mutex> lock (mutex);
    return present;
}

std::unique_ptr<MidiInputDevices::Port> FakeMidiInputDevices::openDevice (const juce::String& identifier,
                                                                         juce::MidiInputCallback& callback)
{
    const std::lock_guard<std::mutex> lock (mutex);
    if (refused.contains (identifier))
        return nullptr;
    // Points into the device list, so it is good only while the mutex is held.
    const juce::MidiDeviceInfo* info = nullptr;
    for (const auto& d : present)
        if (d.identifier == identifier)
            info = &d;
    if (info == nullptr)
        return nullptr;

    auto port = std::make_shared<FakePort> (info->name, callback);
    // Opening the same device again replaces the entry: messages go to the newest port, and the
    // older handle keeps its own port but receives nothing more. Only successful opens are
    // counted.
    ports[identifier] = port;
    ++openCounts[identifier];
    return std::make_unique<Handle> (port);
}
} // namespace zarpo::testing
