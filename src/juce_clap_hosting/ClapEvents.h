#pragma once

#include "juce_clap_hosting/ClapAbi.h"
#include "juce_clap_hosting/EventList.h"

#include <juce_audio_basics/juce_audio_basics.h>

namespace juce_clap_helpers
{
/** A play-head position as a CLAP transport event at time 0: tempo 120 and 4/4 unless the position
    has them, beats and seconds in CLAP's fixed point (x 2^31, rounded), and the flags of what it has.
    [audio] no allocation */
void fillTransport (const juce::AudioPlayHead::PositionInfo&, clap_event_transport_t&) noexcept;

/** One MIDI message as a CLAP event at its sample (kept inside the block): note-on (velocity above 0)
    and note-off (or a note-on with velocity 0) as note events on channel = MIDI channel - 1,
    anything else as a MIDI event of its first three bytes. [audio] no allocation */
void pushMidi (const juce::MidiMessageMetadata&, int numSamples, clap::helpers::EventList&) noexcept;
} // namespace juce_clap_helpers
