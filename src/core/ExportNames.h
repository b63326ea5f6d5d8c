#pragma once

#include <juce_core/juce_core.h>

namespace zarpo::exportnames
{
/** Each of / \ : * ? " < > | becomes "_", then blanks at both ends are trimmed. [any] */
juce::String sanitizeFileName (const juce::String& text);

/** "120bpm", or with a master key "120bpm_Dmin": the tempo rounded to the nearest integer (halves
    to even), the root (clamped to 0..11) as "C", "Cs", .. "B" and the scale in lower case, where
    "major" reads "maj" and "minor" "min". [any] */
juce::String nameTag (double tempoBpm, bool hasMasterKey, int root, const juce::String& scaleName);

/** The file-safe base name, "_Export_" and the local time as %Y%m%d_%H%M%S. [any] */
juce::String exportFolderName (const juce::String& baseName, juce::Time localTime);

/** The number with at least two digits ("01", "12", "123"). [any] */
juce::String twoDigits (int number);

/** The progress bar's divisor: for sections (mp3 + files per section) x sections + 2, else
    3 + the tracks (per-track output) + 1 with MP3. [any] */
int stepCount (int scope, int trackOutput, bool exportMp3, int trackCount, int sectionCount);
} // namespace zarpo::exportnames
