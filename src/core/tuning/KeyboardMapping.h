#pragma once

#include <string>
#include <vector>

namespace zarpo::Tunings
{
/** Which scale degree each key plays and which key sounds at which frequency, as a ".kbm" file
    gives it. */
struct KeyboardMapping
{
    /** Keys in one repeat of the mapping; 0 maps every key to the next degree (linear). */
    int count = 0;
    int firstMidi = 0;
    int lastMidi = 127;
    /** The key that plays the scale's first degree. */
    int middleNote = 60;
    int tuningConstantNote = 69;
    double tuningFrequency = 440.0;
    /** The degree one repeat of the mapping moves up by; 0 takes the scale's own period. */
    int octaveDegrees = 0;
    /** The degree of each key of one repeat, -1 for a key left unmapped ("x"). */
    std::vector<int> keys;
    std::string rawText;
    std::string name;
};

/** Keyboard-mapping text (decoded as filetext::decodeText does): "!" lines are comments; then
    the map size, first and last key to retune (the keys outside them are unmapped), middle key, reference key, reference frequency in Hz, the degree of the formal octave,
    and one entry per key of the map ("x" for an unmapped key; missing entries at the end are
    unmapped). Throws TuningError with a clear text on a value that is missing, unreadable or
    outside what MIDI and the format allow. [any] */
KeyboardMapping parseKBMData (const std::string& text);

/** parseKBMData of the file's text. Throws TuningError when it cannot be read or is malformed. [any] */
KeyboardMapping readKBMFile (const std::string& path);

/** Linear mapping: key 60 plays the first degree, key 69 sounds at 440 Hz. */
KeyboardMapping defaultKeyboardMapping();

/** The largest map size and scale degree a mapping may name. */
constexpr int maxMappingCount = 1024;
constexpr int maxMappingDegree = 1 << 16;
} // namespace zarpo::Tunings
