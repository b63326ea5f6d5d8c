#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace zarpo
{
/** The eight built-in chord progressions, chords named by scale degree 1 to 7, one per bar.
    Built once on first use (safe against concurrent first calls), never changed afterwards. [any] */
class ChordProgressionLibrary
{
public:
    struct Progression
    {
        juce::String name;
        std::vector<int> degrees;   // played in order and repeated
    };

    static const std::vector<Progression>& getProgressions();

    /** The progression at index; a negative index or one of 8 or more gives "I-IV-V-I". */
    static const Progression& getByIndex (int index);

    static juce::StringArray getProgressionNames();
};
} // namespace zarpo
