/*
 * Converts JUCE play-head positions and MIDI messages into CLAP events. The two functions are
 * independent: fillTransport overwrites a struct the caller owns, while pushMidi builds an event
 * on the stack and appends it to an EventList. The list copies what it is handed, so the local
 * event may go out of scope right after the push.
 */
#include "juce_clap_hosting/ClapEvents.h"

#include <cmath>

namespace juce_clap_helpers
{
namespace
{
int64_t toClapTime (double value) noexcept
{
    // Rounds to the nearest step, so 1.5 beats become 1.5 * 2^31 = 3221225472. CLAP uses the same
    // factor for seconds, which is why both timelines go through here.
    return (int64_t) std::llround (value * (double) CLAP_BEATTIME_FACTOR);
}
} // namespace

// Real-time: [audio] ------------------------------------------------------------------------------
void fillTransport (const juce::AudioPlayHead::PositionInfo& position, clap_event_transport_t& transport) noexcept
{
    // Everything is cleared first because the flags below are only ever OR-ed in; a reused struct
    // would otherwise keep flags from an earlier position.
    transport = {};
    transport.header = { (uint32_t) sizeof (transport), 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_TRANSPORT, 0 };
    transport.tempo = 120.0;
    transport.tsig_num = 4;
    transport.tsig_denom = 4;
    if (const auto bpm = position.getBpm())
    {
        transport.tempo = *bpm;
        transport.flags |= CLAP_TRANSPORT_HAS_TEMPO;
    }
    if (const auto signature = position.getTimeSignature())
    {
        transport.tsig_num = (uint16_t) signature->numerator;
        transport.tsig_denom = (uint16_t) signature->denominator;
        transport.flags |= CLAP_TRANSPORT_HAS_TIME_SIGNATURE;
    }
    if (const auto beats = position.getPpqPosition())
    {
        transport.song_pos_beats = toClapTime (*beats);
        transport.flags |= CLAP_TRANSPORT_HAS_BEATS_TIMELINE;
    }
    if (const auto seconds = position.getTimeInSeconds())
    {
        transport.song_pos_seconds = toClapTime (*seconds);
        transport.flags |= CLAP_TRANSPORT_HAS_SECONDS_TIMELINE;
    }
    // The bar start has no flag of its own, so a position without one simply leaves it at 0.
    if (const auto barStart = position.getPpqPositionOfLastBarStart())
        transport.bar_start = toClapTime (*barStart);
    if (position.getIsPlaying())
        transport.flags |= CLAP_TRANSPORT_IS_PLAYING;
    if (position.getIsRecording())
        transport.flags |= CLAP_TRANSPORT_IS_RECORDING;
    if (position.getIsLooping())
    {
        transport.flags |= CLAP_TRANSPORT_IS_LOOP_ACTIVE;
        if (const auto loop = position.getLoopPoints())
        {
            transport.loop_start_beats = toClapTime (loop->ppqStart);
            transport.loop_end_beats = toClapTime (loop->ppqEnd);
        }
    }
}

void pushMidi (const juce::MidiMessageMetadata& metadata, int numSamples, clap::helpers::EventList& list) noexcept
{
    // The first byte is read below, and an empty block would give jlimit an upper bound of -1,
    // below its lower bound.
    if (metadata.numBytes <= 0 || numSamples <= 0)
        return;
    const auto* data = metadata.data;
    // In a block of 512 samples, position 600 becomes 511 and position -3 becomes 0.
    const auto time = (uint32_t) juce::jlimit (0, numSamples - 1, metadata.samplePosition);
    // The low four bits of a channel message hold the channel: 0x93 splits into status 0x90 here
    // and channel 3 further down.
    const auto status = (uint8_t) (data[0] & 0xf0);
    // Note events need the key and velocity bytes, so a shorter message takes the raw MIDI path
    // instead of being read past its end.
    const bool isNoteOn = status == 0x90 && metadata.numBytes >= 3;
    const bool isNoteOff = status == 0x80 && metadata.numBytes >= 3;
    if (isNoteOn || isNoteOff)
    {
        const bool on = isNoteOn && data[2] > 0;
        clap_event_note_t note {};
        note.header = { (uint32_t) sizeof (note), time, CLAP_CORE_EVENT_SPACE_ID,
                        (uint16_t) (on ? CLAP_EVENT_NOTE_ON : CLAP_EVENT_NOTE_OFF), 0 };
        // In CLAP, -1 means that no note id is given; the note is then identified by port, channel
        // and key.
        note.note_id = -1;
        note.port_index = 0;
        note.channel = (int16_t) (data[0] & 0x0f);
        note.key = (int16_t) (data[1] & 0x7f);
        // Maps 0..127 onto 0..1, so velocity 64 becomes about 0.504.
        note.velocity = (double) (data[2] & 0x7f) / 127.0;
        list.tryPush (&note.header);
        return;
    }

    clap_event_midi_t event {};
    event.header = { (uint32_t) sizeof (event), time, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_MIDI, 0 };
    event.port_index = 0;
    // The event starts zeroed, so a two-byte message such as C0 05 is sent as C0 05 00.
    for (int i = 0; i < 3 && i < metadata.numBytes; ++i)
        event.data[i] = data[i];
    list.tryPush (&event.header);
}
} // namespace juce_clap_helpers
