/*
 * Turns routed note events into MIDI messages. receiveNoteEvent hands each event to the plain or
 * the MPE pair of handlers, and their messages leave through send, which picks the open device or
 * the host sink. The handlers record the channel each pitch started on, so that a later note-off
 * or reset can end the note there. Changes of device or mode therefore call reset first, while the
 * old output, identifier and mode still apply.
 */
#include "composition/MidiOutputNode.h"

#include "composition/MidiBytes.h"
#include "core/Logger.h"

#include <cmath>

namespace zarpo
{
namespace
{
bool isKey (int pitch) noexcept { return pitch >= 0 && pitch < 128; }
} // namespace

MidiOutputNode::MidiOutputNode() : CompositionNode (Type::MidiOutput)
{
    initMpeChannelPool();
}

MidiOutputNode::~MidiOutputNode()
{
    reset();
    closeDevice();
}

//==============================================================================
bool MidiOutputNode::isOutputAvailable() const noexcept
{
    return output != nullptr || (deviceIdentifier == hostIdentifier && hostSink != nullptr);
}

void MidiOutputNode::replaceOutput (std::unique_ptr<MidiOutputDevice> newOutput)
{
    {
        const ScopedConnectionLock sl (*this);
        std::swap (output, newOutput);
    }
    // newOutput now holds the old device: closed here, outside the clock lock.
}

void MidiOutputNode::openDevice()
{
    if (deviceIdentifier == hostIdentifier)
    {
        // send prefers an open device over the host sink, so the device has to go before host
        // output can be heard.
        replaceOutput ({});
    }
    else if (deviceIdentifier.isEmpty())
    {
        return;
    }
    else
    {
        // Opening a system device can take a while, so it happens before the lock is taken.
        auto opened = deviceOpener != nullptr ? deviceOpener (deviceIdentifier) : nullptr;
        // Tested before the move, which leaves `opened` null either way. A failed opening still
        // replaces the output, so the previous device is released too.
        const bool failed = opened == nullptr;
        replaceOutput (std::move (opened));

        if (failed)
        {
            // Repeated failures of one identifier are logged once; a successful opening clears the
            // memory, so a later failure is logged again.
            if (warnedIdentifier != deviceIdentifier)
            {
                warnedIdentifier = deviceIdentifier;
                Logger::getInstance().log (LogLevel::Warn, __FILE__, __LINE__,
                                           "MIDI output device '" + deviceIdentifier
                                               + "' could not be opened; the node '" + name + "' stays silent");
            }
            return;
        }

        warnedIdentifier.clear();
    }

    // replaceOutput has released the lock by now, so it is taken again for reading the output and
    // sending the configuration in one piece.
    const ScopedConnectionLock sl (*this);
    if (mpeEnabled && isOutputAvailable())
        sendMpeConfigMessage();
}

void MidiOutputNode::closeDevice()
{
    // The note-offs need the device, so they go out before it is released.
    reset();
    replaceOutput ({});
}

void MidiOutputNode::setDeviceIdentifier (const juce::String& identifier)
{
    if (identifier == deviceIdentifier)
        return;

    // The identifier changes only after the reset, because send compares it with "#host": changed
    // earlier, note-offs meant for the host sink would be dropped.
    reset();
    replaceOutput ({});
    {
        const ScopedConnectionLock sl (*this);
        deviceIdentifier = identifier;
    }
    openDevice();
}

void MidiOutputNode::setMpeEnabled (bool shouldBeEnabled)
{
    const ScopedConnectionLock sl (*this);
    if (shouldBeEnabled == mpeEnabled)
        return;

    // reset chooses its note-offs by the current mode, so it runs before the switch; after it,
    // notes begun in plain mode would be looked up in the MPE map. It takes the lock a second time
    // on this thread, so the lock must be re-entrant.
    reset();
    mpeEnabled = shouldBeEnabled;
    initMpeChannelPool();

    if (mpeEnabled && isOutputAvailable())
        sendMpeConfigMessage();
}

//==============================================================================
void MidiOutputNode::initMpeChannelPool() noexcept
{
    // The bit number is the channel number, so bits 0 and 1 stay clear: channel 1 is the MPE
    // master channel and carries no notes here.
    freeMpeChannels.reset();
    for (int channel = 2; channel <= 16; ++channel)
        freeMpeChannels.set ((size_t) channel);
}

int MidiOutputNode::allocateMpeChannel() noexcept
{
    // With channels 2 and 3 taken, this gives 4.
    for (int channel = 2; channel <= 16; ++channel)
    {
        if (freeMpeChannels.test ((size_t) channel))
        {
            freeMpeChannels.reset ((size_t) channel);
            return channel;
        }
    }
    return 0;
}

void MidiOutputNode::releaseMpeChannel (int channel) noexcept
{
    // Keeps the index inside the 17 bits, since std::bitset::set throws beyond them and this
    // method is noexcept. Releasing a free channel changes nothing.
    if (channel >= 2 && channel <= 16)
        freeMpeChannels.set ((size_t) channel);
}

int MidiOutputNode::pitchWheelForBend (float pitchBend, int rangeSemitones) noexcept
{
    // NaN would pass through the limits below, and converting it to int is undefined.
    if (std::isnan (pitchBend))
        return 8192;

    // bend x range semitones x (8192 / range); with no range only the bend fraction remains.
    const double offset = rangeSemitones != 0
                              ? (double) pitchBend * rangeSemitones * (8192.0 / rangeSemitones)
                              : (double) pitchBend * 8192.0;
    // The range cancels out: a bend of 0.5 at 48 semitones gives 24 x 8192 / 48 = 4096, so the
    // wheel is 12288. A bend of 1 gives 8192, is held at 8191 and ends at 16383; -1 gives 0.
    const double clamped = juce::jlimit (-8192.0, 8191.0, offset);
    return juce::jlimit (0, 16383, (int) clamped + 8192);
}

int MidiOutputNode::toMidiValue (float value) noexcept
{
    return midibytes::dataByte (value);
}

//==============================================================================
// Real-time: [clock] ----------------------------------------------------------
void MidiOutputNode::send (const juce::MidiMessage& message) noexcept
{
    if (output != nullptr)
        output->sendMessageNow (message);
    else if (deviceIdentifier == hostIdentifier && hostSink != nullptr)
        hostSink (message);
}

void MidiOutputNode::sendMpeConfigMessage() noexcept
{
    if (! isOutputAvailable())
        return;

    // Controllers 101 and 100 select registered parameter 6, the MPE configuration, on the master
    // channel; controller 6 then assigns 15 member channels.
    send (juce::MidiMessage::controllerEvent (1, 101, 0));
    send (juce::MidiMessage::controllerEvent (1, 100, 6));
    send (juce::MidiMessage::controllerEvent (1, 6, 15));

    // setState stores the range unclamped, and a controller value must fit 0 to 127.
    const auto range = juce::jlimit (0, 127, mpePitchBendRange.load());
    for (int channel = 2; channel <= 16; ++channel)
    {
        // Registered parameter 0 is the pitch-bend range, set in semitones on each member channel.
        send (juce::MidiMessage::controllerEvent (channel, 101, 0));
        send (juce::MidiMessage::controllerEvent (channel, 100, 0));
        send (juce::MidiMessage::controllerEvent (channel, 6, range));
    }
}

void MidiOutputNode::receiveNoteEvent (const NoteEvent& event) noexcept
{
    // The pitch indexes 128-entry tables in the handlers, so it is checked before they run.
    if (! isOutputAvailable() || ! isKey (event.note.pitch))
        return;

    // The MPE handlers raise the activity count themselves, because a note-on that finds no free
    // channel is not counted; hence the early return.
    if (mpeEnabled)
    {
        if (event.noteOn)
            noteOnMpe (event.note);
        else
            noteOffMpe (event.note.pitch);
        return;
    }

    if (event.noteOn)
        noteOnPlain (event.note);
    else
        noteOffPlain (event.note.pitch);

    ++activityCounter;
}

// Values of zero or below, and NaN, send nothing. Aftertouch names the pitch, while pressure and
// slide act on the whole channel, so in plain mode they reach other notes sounding there.
void MidiOutputNode::sendExpression (int channel, const Note& note) noexcept
{
    if (note.aftertouch > 0.0f)
        send (juce::MidiMessage::aftertouchChange (channel, note.pitch, toMidiValue (note.aftertouch)));
    if (note.pressure > 0.0f)
        send (juce::MidiMessage::channelPressureChange (channel, toMidiValue (note.pressure)));
    if (note.slide > 0.0f)
        send (juce::MidiMessage::controllerEvent (channel, 74, toMidiValue (note.slide)));
}

void MidiOutputNode::noteOnPlain (const Note& note) noexcept
{
    // The setting may hold any integer after loading: 0 becomes 1 and 20 becomes 16.
    const auto channel = juce::jlimit (1, 16, midiChannel.load());
    send (juce::MidiMessage::noteOn (channel, note.pitch, (juce::uint8) midibytes::noteOnVelocity (note.velocity)));
    sendExpression (channel, note);
    soundingPitches.set ((size_t) note.pitch);
    plainChannelOf[(size_t) note.pitch] = (std::uint8_t) channel;
}

// A pitch not marked as sounding still gets its note-off, on the channel set now.
void MidiOutputNode::noteOffPlain (int pitch) noexcept
{
    // A note-off goes where its note-on went, even when the channel was changed meanwhile.
    const auto channel = soundingPitches.test ((size_t) pitch) ? (int) plainChannelOf[(size_t) pitch]
                                                               : juce::jlimit (1, 16, midiChannel.load());
    send (juce::MidiMessage::noteOff (channel, pitch, (juce::uint8) 0));
    soundingPitches.reset ((size_t) pitch);
}

void MidiOutputNode::noteOnMpe (const Note& note) noexcept
{
    const auto key = (size_t) note.pitch;
    // A repeated note-on ends the earlier note first; overwriting its entry would lose the
    // channel, which could then not return to the pool by a note-off.
    if (const auto previous = (int) mpeChannelOf[key]; previous != 0)
    {
        send (juce::MidiMessage::noteOff (previous, note.pitch, (juce::uint8) 0));
        releaseMpeChannel (previous);
        mpeChannelOf[key] = 0;
    }

    // With all 15 channels in use the note is dropped and its entry stays 0, so its note-off will
    // send nothing.
    const auto channel = allocateMpeChannel();
    if (channel == 0)
        return;

    // The bend precedes the note-on, so the note does not start with the bend left on the channel
    // by an earlier one.
    send (juce::MidiMessage::pitchWheel (channel, pitchWheelForBend (note.pitchBend, mpePitchBendRange.load())));
    send (juce::MidiMessage::noteOn (channel, note.pitch, (juce::uint8) midibytes::noteOnVelocity (note.velocity)));
    sendExpression (channel, note);
    mpeChannelOf[key] = (std::uint8_t) channel;
    ++activityCounter;
}

void MidiOutputNode::noteOffMpe (int pitch) noexcept
{
    const auto key = (size_t) pitch;
    if (const auto channel = (int) mpeChannelOf[key]; channel != 0)
    {
        send (juce::MidiMessage::noteOff (channel, pitch, (juce::uint8) 0));
        releaseMpeChannel (channel);
        mpeChannelOf[key] = 0;
    }
    ++activityCounter;
}

void MidiOutputNode::reset()
{
    const ScopedConnectionLock sl (*this);

    if (isOutputAvailable())
    {
        if (mpeEnabled)
        {
            // The map is only read in this loop; releasing channels one by one is unnecessary
            // because the pool is refilled below.
            for (int pitch = 0; pitch < 128; ++pitch)
            {
                if (const auto channel = (int) mpeChannelOf[(size_t) pitch]; channel != 0)
                    send (juce::MidiMessage::noteOff (channel, pitch, (juce::uint8) 0));
            }

            for (int channel = 2; channel <= 16; ++channel)
            {
                send (juce::MidiMessage::controllerEvent (channel, 123, 0));
                send (juce::MidiMessage::pitchWheel (channel, 8192));
            }

            // Map and pool are renewed together: a channel still mapped but marked free could be
            // given to a second key.
            mpeChannelOf.fill (0);
            initMpeChannelPool();
        }
        else
        {
            // Each note ends on its recorded channel. The controller 123 below reaches only the
            // channel set now, which may have changed since the note began.
            for (int pitch = 0; pitch < 128; ++pitch)
                if (soundingPitches.test ((size_t) pitch))
                    send (juce::MidiMessage::noteOff ((int) plainChannelOf[(size_t) pitch], pitch, (juce::uint8) 0));

            send (juce::MidiMessage::controllerEvent (juce::jlimit (1, 16, midiChannel.load()), 123, 0));
        }
    }

    soundingPitches.reset();
}

//==============================================================================
juce::ValueTree MidiOutputNode::getState() const
{
    auto tree = CompositionNode::getState();
    tree.setProperty ("deviceIdentifier", deviceIdentifier, nullptr);
    tree.setProperty ("midiChannel", midiChannel.load(), nullptr);
    // Defaults are left out of the tree; setState reads a missing property as off, and a missing
    // range as 48.
    if (mpeEnabled)
        tree.setProperty ("mpeEnabled", true, nullptr);
    if (mpePitchBendRange.load() != 48)
        tree.setProperty ("mpePitchBendRange", mpePitchBendRange.load(), nullptr);
    return tree;
}

void MidiOutputNode::setState (const juce::ValueTree& tree)
{
    {
        const ScopedConnectionLock sl (*this);
        CompositionNode::setState (tree);
        deviceIdentifier = tree.getProperty ("deviceIdentifier", juce::String()).toString();
        midiChannel = (int) tree.getProperty ("midiChannel", 1);
        mpeEnabled = (bool) tree.getProperty ("mpeEnabled", false);
        mpePitchBendRange = (int) tree.getProperty ("mpePitchBendRange", 48);
    }
    // Runs after the scope above has released the lock, so a slow opening does not hold up the
    // clock thread.
    openDevice();
}
} // namespace zarpo
