/*
 * Turns incoming MIDI messages into a smoothed control value. The receive methods filter by mode
 * and, where the message carries one, by channel, then store a target; process moves the output
 * towards that target on the clock thread. Target and output are separate atomics, so a message
 * never changes the output directly.
 */
#include "modulation/MidiSource.h"
#include "engine/OutsideText.h"

namespace zarpo
{
MidiSource::MidiSource() : ModSource (Type::Midi)
{
    name = "MIDI";
}

// Real-time: [clock] --------------------------------------------------------------------------------
void MidiSource::process (double seconds) noexcept
{
    // The sum needs no clamp here, because smoothTowards treats more than 1 as 1 and jumps for a
    // negative value.
    currentValue.store (smoothTowards (currentValue.load (std::memory_order_relaxed), targetValue.load (std::memory_order_relaxed),
                                       smoothing.load (std::memory_order_relaxed) + smoothingMod, seconds),
                        std::memory_order_relaxed);
}

void MidiSource::applyParamModulation (const juce::String& paramId, float offset) noexcept
{
    if (paramId == "smoothing")
        smoothingMod += offset;
}

//==============================================================================
void MidiSource::reset() noexcept
{
    currentValue = 0.0f;
    targetValue = 0.0f;
    learning = false;
}

void MidiSource::setMode (Mode m) noexcept
{
    // Both values are zeroed: with the old target left in place, process would carry the output
    // back to the previous mode's value.
    mode = (int) m;
    currentValue = 0.0f;
    targetValue = 0.0f;
}

bool MidiSource::channelMatches (int c) const noexcept
{
    const int wanted = channel.load (std::memory_order_relaxed);
    return wanted == -1 || wanted == c;
}

void MidiSource::receiveMidiCC (int controller, int value, int messageChannel) noexcept
{
    if (getMode() != Mode::CC)
        return;

    // Learning is checked before the channel filter, so a controller on any channel can be
    // learned. That message's value is dropped, and the next one from the controller sets the
    // target.
    if (learning.load())
    {
        ccNumber = controller;
        learning = false;
        return;
    }

    if (controller == ccNumber.load() && channelMatches (messageChannel))
        targetValue = (float) value / 127.0f;
}

void MidiSource::receiveMidiNote (int, float velocity, bool isNoteOn) noexcept
{
    // Notes arrive without a channel, so a source filtered to one channel never follows them.
    if (getMode() == Mode::NoteVelocity && isNoteOn && channel.load() == -1)
        targetValue = velocity;
}

void MidiSource::receiveMidiAftertouch (int value, int messageChannel) noexcept
{
    if (getMode() == Mode::Aftertouch && channelMatches (messageChannel))
        targetValue = (float) value / 127.0f;
}

void MidiSource::receiveMidiPitchWheel (int value, int messageChannel) noexcept
{
    // The wheel's centre 8192 gives 0, and 12288 gives 0.5.
    if (getMode() == Mode::PitchWheel && channelMatches (messageChannel))
        targetValue = (float) (value - 8192) / 8192.0f;
}

std::vector<ModSource::SourceParamDescriptor> MidiSource::getModulatableSourceParams()
{
    return { { "smoothing", "Smooth", 0.0f, 1.0f, 0.0f, [this] { return smoothing.load(); } } };
}

juce::ValueTree MidiSource::getState() const
{
    auto tree = createBaseState();
    tree.setProperty ("mode", mode.load(), nullptr);
    tree.setProperty ("ccNumber", ccNumber.load(), nullptr);
    tree.setProperty ("channel", channel.load(), nullptr);
    tree.setProperty ("smoothing", (double) smoothing.load(), nullptr);
    return tree;
}

// Restores settings only; target, output and learning stay as they are. A controller number of -1
// matches no MIDI controller until one is set or learned.
void MidiSource::setState (const juce::ValueTree& state)
{
    ModSource::setState (state);
    mode = (int) state.getProperty ("mode", 0);
    ccNumber = (int) state.getProperty ("ccNumber", -1);
    channel = (int) state.getProperty ("channel", -1);
    smoothing = engine::outsidetext::readFiniteFloat (state, "smoothing", 0.0);
}
} // namespace zarpo
