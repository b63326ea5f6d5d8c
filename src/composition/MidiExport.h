#pragma once

#include <juce_core/juce_core.h>

namespace zarpo
{
class Pattern;
class Rhythm;
} // namespace zarpo

/** The active state of a pattern or rhythm as a Standard MIDI File: type 1, one track, 480 ticks
    per quarter note, no tempo or other meta event. The loop window (loop start to loop end, or to
    the length) becomes ticks from 0. The file is written beside the target under a temporary
    name and replaces the target only once it is whole, so a failure leaves the target as it
    was. Failures return false and log nothing. [msg] */
namespace zarpo::midiexport
{
/** Notes cut to the window; false, writing nothing, when the state has no notes. */
bool writePatternMidi (const Pattern& pattern, const juce::File& target);

/** Hits inside the window as 120-tick notes on channel 10; false, writing nothing, when no hit
    lies inside. */
bool writeRhythmMidi (const Rhythm& rhythm, const juce::File& target);

/** The velocity byte of a 0..1 velocity: 127 times it, rounded, limited to 1..127. */
int velocityByte (float velocity) noexcept;
} // namespace zarpo::midiexport
