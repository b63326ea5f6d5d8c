/*
 * Keeps a fixed table of progressions in a function-local static and hands out references into it,
 * which stay valid while the program runs. Index and name lookups share the table's order.
 */
#include "composition/ChordProgressionLibrary.h"

namespace zarpo
{
const std::vector<ChordProgressionLibrary::Progression>& ChordProgressionLibrary::getProgressions()
{
    // One degree is one bar, so "ii-V-I" holds its last chord twice to fill four bars.
    static const std::vector<Progression> progressions {
        { "I-IV-V-I",     { 1, 4, 5, 1 } },
        { "I-V-vi-IV",    { 1, 5, 6, 4 } },
        { "ii-V-I",       { 2, 5, 1, 1 } },
        { "12-bar Blues", { 1, 1, 1, 1, 4, 4, 1, 1, 5, 4, 1, 5 } },
        { "Andalusian",   { 6, 5, 4, 3 } },
        { "I-vi-IV-V",    { 1, 6, 4, 5 } },
        { "vi-IV-I-V",    { 6, 4, 1, 5 } },
        { "I-IV-vi-V",    { 1, 4, 6, 5 } },
    };
    return progressions;
}

const ChordProgressionLibrary::Progression& ChordProgressionLibrary::getByIndex (int index)
{
    const auto& progressions = getProgressions();
    if (index < 0 || index >= int (progressions.size()))
        return progressions.front();
    return progressions[size_t (index)];
}

juce::StringArray ChordProgressionLibrary::getProgressionNames()
{
    juce::StringArray names;
    // A name's position in this list is the index getByIndex expects.
    for (const auto& p : getProgressions())
        names.add (p.name);
    return names;
}
} // namespace zarpo
