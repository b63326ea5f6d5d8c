/*
 * Constructs the input and output devices and derives an input's monitoring state from its flags.
 */
#include "engine/InputDevice.h"

namespace zarpo::engine
{
InputDevice::InputDevice (const juce::String& n, const juce::String& id) : name (n), deviceID (id) {}

WaveInputDevice::WaveInputDevice (const juce::String& n, const juce::String& id, int leftChannel, int rightChannel)
    : InputDevice (n, id), left (leftChannel), right (rightChannel)
{
}

// A new device starts available and automatic but disabled, so enabling it is enough to make this
// true.
bool WaveInputDevice::isMonitoring() const noexcept
{
    return isEnabled() && isAvailable() && getMonitorMode() != MonitorMode::off;
}

WaveOutputDevice::WaveOutputDevice (const juce::String& n, const juce::String& id, int leftChannel, int rightChannel)
    : name (n), deviceID (id), left (leftChannel), right (rightChannel)
{
}
} // namespace zarpo::engine
