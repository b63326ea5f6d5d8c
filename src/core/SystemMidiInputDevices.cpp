#include "core/SystemMidiInputDevices.h"

#include <mutex>

namespace zarpo
{
namespace
{
/** The framework's stop() only stops future callbacks, while one may still be running on the
    device thread. This port passes messages on under its own lock, so that once stop() returns
    no callback is left inside the owner. */
class SystemPort : public MidiInputDevices::Port,
                   private juce::MidiInputCallback
{
public:
    SystemPort (const juce::String& identifier, juce::MidiInputCallback& ownerToUse)
        : owner (ownerToUse), input (juce::MidiInput::openDevice (identifier, this))
    {
    }

    ~SystemPort() override
    {
        stop();
        input.reset();
    }

    bool isOpen() const noexcept { return input != nullptr; }

    void start() override
    {
        {
            const std::lock_guard<std::mutex> lock (callbackMutex);
            passing = true;
        }
        input->start();
    }

    void stop() override
    {
        if (input != nullptr)
            input->stop();
        const std::lock_guard<std::mutex> lock (callbackMutex);
        passing = false;
    }

    juce::String getName() const override { return input->getName(); }

private:
    // [midi]
    void handleIncomingMidiMessage (juce::MidiInput* source, const juce::MidiMessage& message) override
    {
        const std::lock_guard<std::mutex> lock (callbackMutex);
        if (passing)
            owner.handleIncomingMidiMessage (source, message);
    }

    juce::MidiInputCallback& owner;
    std::mutex callbackMutex;   // held by the device thread while it calls the owner
    bool passing = false;       // guarded by callbackMutex
    std::unique_ptr<juce::MidiInput> input;
};
} // namespace

juce::Array<juce::MidiDeviceInfo> SystemMidiInputDevices::getAvailableDevices()
{
    return juce::MidiInput::getAvailableDevices();
}

std::unique_ptr<MidiInputDevices::Port> SystemMidiInputDevices::openDevice (const juce::String& identifier,
                                                                           juce::MidiInputCallback& callback)
{
    auto port = std::make_unique<SystemPort> (identifier, callback);
    if (! port->isOpen())
        return nullptr;
    return port;
}
} // namespace zarpo
