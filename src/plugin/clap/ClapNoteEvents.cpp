/*
 * Translates between CLAP note events and JUCE MIDI in both directions. On the way in, addAsMidi
 * reads one host event at a time, checks its space, type and size before casting the header to a
 * larger struct, and appends to the caller's buffer. On the way out, pushMidi walks a finished
 * buffer and hands short messages to the host's list. Neither keeps state between calls.
 */
#include "plugin/clap/ClapNoteEvents.h"

#include "composition/MidiBytes.h"

#include <cmath>

namespace zarpo::clapwrap::noteevents
{
namespace
{
// With 512 frames a time of 600 becomes 511; with no frames the result is 0.
int frameOf (const clap_event_header_t& event, int numFrames) noexcept
{
    return juce::jlimit (0, juce::jmax (0, numFrames - 1), (int) event.time);
}

// The channel is CLAP's, counted from 0, while JUCE counts from 1: 9 matches c == 10, and a
// negative channel matches all sixteen.
void addAllNotesOff (int channel, int frame, juce::MidiBuffer& midi) noexcept
{
    for (int c = 1; c <= 16; ++c)
        if (channel < 0 || channel == c - 1)
            midi.addEvent (juce::MidiMessage::allNotesOff (c), frame);
}
} // namespace

// Real-time: [audio] ------------------------------------------------------------------------------
bool addAsMidi (const clap_event_header_t& event, int numFrames, juce::MidiBuffer& midi) noexcept
{
    if (event.space_id != CLAP_CORE_EVENT_SPACE_ID)
        return false;
    const int frame = frameOf (event, numFrames);

    switch (event.type)
    {
        case CLAP_EVENT_NOTE_ON:
        case CLAP_EVENT_NOTE_OFF:
        case CLAP_EVENT_NOTE_CHOKE:
        {
            if (event.size < sizeof (clap_event_note_t))
                return false;
            const auto& note = reinterpret_cast<const clap_event_note_t&> (event);
            // Negative values pass, because -1 is CLAP's wildcard for channel or key; the branches
            // below resolve it.
            if (note.channel > 15 || note.key > 127)
                return false;
            if (event.type == CLAP_EVENT_NOTE_ON)
            {
                if (note.key < 0)
                    return false;
                // MIDI reads a note-on with velocity 0 as a note-off, hence the separate
                // conversion from the one for releases.
                const auto velocity = (juce::uint8) (std::isfinite (note.velocity) ? midibytes::noteOnVelocity ((float) note.velocity) : 127);
                // A wildcard channel starts one note on the first channel, not sixteen.
                const int channel = note.channel < 0 ? 0 : note.channel;
                midi.addEvent (juce::MidiMessage::noteOn (channel + 1, note.key, velocity), frame);
                return true;
            }
            if (note.key < 0)
            {
                addAllNotesOff (note.channel, frame, midi);
                return true;
            }
            // A choke carries no release velocity, so it gets 0.
            const auto velocity = event.type == CLAP_EVENT_NOTE_OFF && std::isfinite (note.velocity)
                                      ? (juce::uint8) midibytes::dataByte ((float) note.velocity)
                                      : (juce::uint8) 0;
            for (int c = 0; c < 16; ++c)
                if (note.channel < 0 || note.channel == c)
                    midi.addEvent (juce::MidiMessage::noteOff (c + 1, note.key, velocity), frame);
            return true;
        }
        case CLAP_EVENT_MIDI:
        {
            if (event.size < sizeof (clap_event_midi_t))
                return false;
            const auto& raw = reinterpret_cast<const clap_event_midi_t&> (event);
            // A first byte below 0x80 is no status byte, and 0xf0 and 0xf7 delimit system
            // exclusive data, which does not fit this event.
            if (raw.data[0] < 0x80 || raw.data[0] == 0xf0 || raw.data[0] == 0xf7)
                return false;
            const int length = juce::MidiMessage::getMessageLengthFromFirstByte (raw.data[0]);
            // The event holds three bytes, so the length is held to that; a program change (0xC0)
            // gives 2.
            midi.addEvent (raw.data, juce::jlimit (1, 3, length), frame);
            return true;
        }
        default:
            return false;
    }
}

void pushMidi (const juce::MidiBuffer& midi, int numFrames, const clap_output_events_t& out) noexcept
{
    if (out.try_push == nullptr)
        return;
    for (const auto metadata : midi)
    {
        if (metadata.numBytes <= 0 || metadata.numBytes > 3 || metadata.data[0] == 0xf0)
            continue;
        // Zeroed first, so a message of one or two bytes leaves the remaining data bytes 0.
        clap_event_midi_t event {};
        event.header = { (uint32_t) sizeof (event), (uint32_t) juce::jlimit (0, juce::jmax (0, numFrames - 1), metadata.samplePosition),
                         CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_MIDI, 0 };
        event.port_index = 0;
        for (int i = 0; i < metadata.numBytes; ++i)
            event.data[i] = metadata.data[i];
        out.try_push (&out, &event.header);
    }
}
} // namespace zarpo::clapwrap::noteevents
