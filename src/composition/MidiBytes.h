#pragma once

/** The one conversion of the program's 0..1 note values into MIDI data bytes, so a velocity that
    came in as a byte goes out as the same byte on every road. [any] */
namespace zarpo::midibytes
{
/** A note-on's velocity byte: 127 times the velocity, rounded to the nearest step, limited to
    1..127, since a note-on of velocity 0 is a note-off. A value that is not finite gives 1. */
int noteOnVelocity (float velocity) noexcept;

/** Any other data byte (note-off velocity, pressure, controller): 127 times the value, rounded,
    limited to 0..127. A value that is not finite gives 0. */
int dataByte (float value) noexcept;
} // namespace zarpo::midibytes
