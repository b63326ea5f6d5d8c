#pragma once

#include "juce_clap_hosting/ClapAbi.h"

#include <juce_audio_basics/juce_audio_basics.h>

namespace zarpo::clapwrap::noteevents
{
/** Adds the MIDI that one host event stands for to the buffer at its frame (clamped into the
    block): note-on (velocity x 127, at least 1; channel + 1 in the framework's numbering), note-off,
    choke as a note-off, raw MIDI. A note-off or choke for every key sends "all notes off" on its
    channel, or on all sixteen. Other events add nothing; false for them. [audio] */
bool addAsMidi (const clap_event_header_t& event, int numFrames, juce::MidiBuffer& midi) noexcept;

/** Pushes every message of the buffer as a CLAP MIDI event on port 0 at its sample position
    (clamped into the block), in the buffer's time order. Messages longer than three bytes
    (system exclusive) are not sent. [audio] */
void pushMidi (const juce::MidiBuffer& midi, int numFrames, const clap_output_events_t& out) noexcept;
} // namespace zarpo::clapwrap::noteevents
