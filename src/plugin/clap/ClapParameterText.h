#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <optional>

/** A parameter's value as text for the host, and the host's text read back, both in the
    parameter's plain units (the wrapper's range). [main] */
namespace zarpo::clapwrap::parametertext
{
/** What the parameter writes for a normalised value: its own text, then its label after a blank
    when it has one. */
juce::String write (const juce::AudioProcessorParameter&, float normalised, int maximumLength);

/** The plain value a host's text names, clamped into range, or nothing when the text is not a value
    of the parameter's kind. Read are the words the parameter writes for its states (or for the ends
    of a continuous range), compared without case, and a finite decimal number read in the C
    locale, alone or followed by a unit the parameter writes ("dB", "%"). A stepped parameter takes
    the number as its plain value and snaps it to a step; a continuous one reads it through its own
    text reading. Text longer than maxTextBytes or not UTF-8 is refused. */
std::optional<double> read (const juce::AudioProcessorParameter&, const juce::NormalisableRange<float>& range,
                            const char* text);

/** The longest text a host may hand in; a value's text is a few words. */
constexpr size_t maxTextBytes = 256;
} // namespace zarpo::clapwrap::parametertext
