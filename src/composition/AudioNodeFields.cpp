#include "composition/AudioNodeFields.h"

#include "engine/OutsideText.h"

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

int readInt (const juce::ValueTree& tree, const juce::Identifier& key, int fallback)
{
    return (int) juce::jlimit (-2147483648.0, 2147483647.0, readFiniteNumber (tree, key, fallback));
}
} // namespace zarpo::audionodefields
