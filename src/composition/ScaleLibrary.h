#pragma once

#include "composition/Scale.h"

#include <map>
#include <utility>
#include <vector>

namespace zarpo
{
/** The fixed, process-wide table of the 35 built-in scales in seven categories. Built once on
    first use (safe against concurrent first calls), read-only afterwards; every reference it hands
    out stays valid for the whole run. Lookups by a juce::String allocate nothing (a literal
    becomes a new string on each call). [any] */
class ScaleLibrary
{
public:
    /** Plain character-code order of the names ("Aeolian" before "Altered"). */
    struct NameOrder
    {
        bool operator() (const juce::String& a, const juce::String& b) const noexcept;
    };
    using Table = std::map<juce::String, Scale, NameOrder>;

    static const Table& getScales();

    /** Builds the table; later calls do nothing. Every other operation calls it first. */
    static void initializeScales();

    /** All 35 names in table order (by name). */
    static juce::StringArray getScaleNames();

    /** The seven categories in their fixed order, each with its names in table order. */
    static std::vector<std::pair<juce::String, juce::StringArray>> getScaleNamesByCategory();

    /** The scale of exactly this name (case-sensitive); any other name gives "Major". */
    static const Scale& getByName (const juce::String& name);

    static const Scale& getMajor();
    static const Scale& getMinor();
    static const Scale& getDorian();
    static const Scale& getPhrygian();
    static const Scale& getLydian();
    static const Scale& getMixolydian();
    static const Scale& getAeolian();
    static const Scale& getLocrian();
    static const Scale& getPentatonicMajor();
    static const Scale& getPentatonicMinor();
    static const Scale& getBlues();
    static const Scale& getChromatic();
    static const Scale& getWholeTone();
    static const Scale& getDiminished();
    static const Scale& getHarmonicMinor();
    static const Scale& getMelodicMinor();
};
} // namespace zarpo
