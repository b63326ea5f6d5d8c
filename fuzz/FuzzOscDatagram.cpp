// One incoming OSC datagram through the checking reader and the service's dispatch.
#include "FuzzInput.h"

#include "core/OscPacketReader.h"
#include "core/OscService.h"

namespace
{
// Adds up what it is told, so the value, note and velocity the service passes on are really read.
struct Listener : zarpo::OscService::Listener
{
    void oscValueReceived (const juce::String&, float value) override { sum += value; }
    void oscNoteReceived (const juce::String&, int note, float velocity, bool) override { sum += (float) note + velocity; }
    float sum = 0.0f;
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size)
{
    zarpo::fuzz::initialiseOnce();
    static zarpo::OscService service;
    static Listener listener;
    static bool wired = false;
    // The service, the listener and this flag outlive a call, so the wiring happens on the first
    // input alone, and whatever the service remembers carries over to the next datagram.
    if (! wired)
    {
        service.addListener (&listener);
        service.onTransportPlay = [] {};
        service.onTransportStop = [] {};
        service.onTempoChange = [] (double) {};
        service.onSceneRecall = [] (int) {};
        wired = true;
    }

    juce::Array<juce::OSCMessage> messages;
    // A datagram the reader refuses reaches no callback, whatever the array holds by then.
    if (zarpo::OscPacketReader::read (data, size, messages))
        for (const auto& m : messages)
            service.oscMessageReceived (m);
    return 0;
}
