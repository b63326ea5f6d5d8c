/*
 * Moves an audio node's four format properties to and from its saved tree, and rounds a duration
 * to a loop length in beats.
 */
#include "composition/AudioNodeFields.h"

#include "engine/OutsideText.h"

#include <cmath>

namespace zarpo::audionodefields
{
using engine::outsidetext::readFiniteNumber;

void write (juce::ValueTree& tree, const Format& format)
{
    tree.setProperty ("length", format.length, nullptr);
    tree.setProperty ("lengthInSeconds", format.lengthInSeconds, nullptr);
    tree.setProperty ("numChannels", format.numChannels, nullptr);
    tree.setProperty ("audioSampleRate", format.audioSampleRate, nullptr);
}

Format read (const juce::ValueTree& tree)
{
    const Format defaults;
    return { readFiniteNumber (tree, "length", defaults.length),
             readFiniteNumber (tree, "lengthInSeconds", defaults.lengthInSeconds),
             readInt (tree, "numChannels", defaults.numChannels),
             readFiniteNumber (tree, "audioSampleRate", defaults.audioSampleRate) };
}

double snappedLoopBeats (double seconds, double tempoBpm)
{
    // Written as negated comparisons so that NaN gives 0 as well.
    if (! (seconds > 0.0) || ! (tempoBpm > 0.0))
        return 0.0;
    // At 120 BPM, 6 seconds are 12 beats, equally far from 8 and 16; the strict comparison below
    // keeps 8.
    const double beats = tempoBpm / 60.0 * seconds;
    double best = 4.0;
    for (double candidate : { 8.0, 16.0, 32.0, 64.0 })
        if (std::abs (candidate - beats) < std::abs (best - beats))
            best = candidate;
    return best;
}

int readInt (const juce::ValueTree& tree, const juce::Identifier& key, int fallback)
{
    // Clamped while still a double, because converting one outside int's range is undefined. The
    // cast drops the fraction, so 3.9 gives 3.
    return (int) juce::jlimit (-2147483648.0, 2147483647.0, readFiniteNumber (tree, key, fallback));
}
} // namespace zarpo::audionodefields
