#pragma once

#include <juce_data_structures/juce_data_structures.h>

namespace zarpo::audionodefields
{
/** The format of an audio node's audio (Waveform and Slicer alike) as its saved tree holds it. */
struct Format
{
    double length = 4.0;   // beats
    double lengthInSeconds = 0.0;
    int numChannels = 0;
    double audioSampleRate = 44100.0;
};

/** Writes the four properties, in the order the files have always held them. */
void write (juce::ValueTree& tree, const Format& format);
/** A missing or damaged property (text, a non-finite number) reads as its default above. */
Format read (const juce::ValueTree& tree);
/** The loop length in beats that audio of `seconds` at `tempoBpm` snaps to: the nearest of 4, 8,
    16, 32 and 64 beats (a tie to the smaller); 0 when either is not above 0. */
double snappedLoopBeats (double seconds, double tempoBpm);
/** A whole-number property: a finite number clamped to int's range, anything else the fallback. */
int readInt (const juce::ValueTree& tree, const juce::Identifier& key, int fallback);
} // namespace zarpo::audionodefields
