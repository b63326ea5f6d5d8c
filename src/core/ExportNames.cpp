/*
 * Builds the names and the step count of an export as plain functions of their arguments, keeping
 * no state between calls; exportFolderName passes its base name through sanitizeFileName.
 */
#include "core/ExportNames.h"

#include <cmath>

namespace zarpo::exportnames
{
juce::String sanitizeFileName (const juce::String& text)
{
    // The two strings pair up by position, so a character added to the first needs its own
    // underscore in the second.
    return text.replaceCharacters ("/\\:*?\"<>|", "_________").trim();
}

juce::String nameTag (double tempoBpm, bool hasMasterKey, int root, const juce::String& scaleName)
{
    static const char* const rootNames[] = { "C", "Cs", "D", "Ds", "E", "F", "Fs", "G", "Gs", "A", "As", "B" };

    // nearbyint rounds halves to even under the default rounding mode: 120.5 -> 120, 121.5 -> 122.
    const auto rounded = std::isfinite (tempoBpm) ? std::nearbyint (tempoBpm) : 0.0;
    // A tempo that is not finite reads "0bpm".
    auto tag = juce::String ((juce::int64) rounded) + "bpm";
    if (! hasMasterKey)
        return tag;

    auto scale = scaleName.toLowerCase();
    if (scale == "major")
        scale = "maj";
    else if (scale == "minor")
        scale = "min";
    return tag + "_" + rootNames[juce::jlimit (0, 11, root)] + scale;
}

juce::String exportFolderName (const juce::String& baseName, juce::Time localTime)
{
    return sanitizeFileName (baseName) + "_Export_" + localTime.formatted ("%Y%m%d_%H%M%S");
}

juce::String twoDigits (int number)
{
    // Negative numbers get no zero: -5 stays "-5".
    return number < 10 && number >= 0 ? "0" + juce::String (number) : juce::String (number);
}

int stepCount (int scope, int trackOutput, bool exportMp3, int trackCount, int sectionCount)
{
    const bool perTrack = trackOutput == 1;
    // Three sections of four tracks each, with MP3, give (1 + 4) x 3 + 2 = 17.
    if (scope == 1)
        return ((exportMp3 ? 1 : 0) + (perTrack ? trackCount : 1)) * sectionCount + 2;
    return 3 + (perTrack ? trackCount : 0) + (exportMp3 ? 1 : 0);
}
} // namespace zarpo::exportnames
