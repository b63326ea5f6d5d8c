/*
 * Keeps a read-only table of named scales, built from a literal list on first use. Lookups by
 * name, the fixed getters and the two name listings all read that one table through theTable().
 * The table itself is sorted by name; the listing by category gets its group order from a separate
 * array, whose strings must match those in the scale list.
 */
#include "composition/ScaleLibrary.h"

#include <cstring>

namespace zarpo
{
namespace
{
    // Sets the order of the groups in getScaleNamesByCategory(). A scale whose category is not
    // spelled exactly like one of these is still found by name but is left out of that listing.
    const char* const categoryOrder[] = { "Western Modes", "Common", "Japanese", "European Exotic", "Jazz", "Indian", "Arabic" };

    // One row of the list below, holding plain literals until buildTable() turns them into
    // juce::String.
    struct Entry
    {
        const char* name;
        const char* category;
        std::vector<int> intervals;
    };

    // Intervals must be ascending, start with 0 and stay within 0 to 11: Scale returns their index
    // as the degree, and its tie rule depends on their order. Some rows share the same intervals
    // under different names, such as Minor, Aeolian and Maqam Bayati; they are separate entries,
    // so a change to one does not reach the others.
    ScaleLibrary::Table buildTable()
    {
        const Entry entries[] = {
            { "Major",             "Western Modes",   { 0, 2, 4, 5, 7, 9, 11 } },
            { "Minor",             "Western Modes",   { 0, 2, 3, 5, 7, 8, 10 } },
            { "Dorian",            "Western Modes",   { 0, 2, 3, 5, 7, 9, 10 } },
            { "Phrygian",          "Western Modes",   { 0, 1, 3, 5, 7, 8, 10 } },
            { "Lydian",            "Western Modes",   { 0, 2, 4, 6, 7, 9, 11 } },
            { "Mixolydian",        "Western Modes",   { 0, 2, 4, 5, 7, 9, 10 } },
            { "Aeolian",           "Western Modes",   { 0, 2, 3, 5, 7, 8, 10 } },
            { "Locrian",           "Western Modes",   { 0, 1, 3, 5, 6, 8, 10 } },
            { "Pentatonic Major",  "Common",          { 0, 2, 4, 7, 9 } },
            { "Pentatonic Minor",  "Common",          { 0, 3, 5, 7, 10 } },
            { "Blues",             "Common",          { 0, 3, 5, 6, 7, 10 } },
            { "Chromatic",         "Common",          { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11 } },
            { "Whole Tone",        "Common",          { 0, 2, 4, 6, 8, 10 } },
            { "Diminished",        "Common",          { 0, 2, 3, 5, 6, 8, 9, 11 } },
            { "Harmonic Minor",    "Common",          { 0, 2, 3, 5, 7, 8, 11 } },
            { "Melodic Minor",     "Common",          { 0, 2, 3, 5, 7, 9, 11 } },
            { "Hirajoshi",         "Japanese",        { 0, 2, 3, 7, 8 } },
            { "In-Sen",            "Japanese",        { 0, 1, 5, 7, 10 } },
            { "Iwato",             "Japanese",        { 0, 1, 5, 6, 10 } },
            { "Hungarian Minor",   "European Exotic", { 0, 2, 3, 6, 7, 8, 11 } },
            { "Phrygian Dominant", "European Exotic", { 0, 1, 4, 5, 7, 8, 10 } },
            { "Double Harmonic",   "European Exotic", { 0, 1, 4, 5, 7, 8, 11 } },
            { "Enigmatic",         "European Exotic", { 0, 1, 4, 6, 8, 10, 11 } },
            { "Neapolitan Minor",  "European Exotic", { 0, 1, 3, 5, 7, 8, 11 } },
            { "Neapolitan Major",  "European Exotic", { 0, 1, 3, 5, 7, 9, 11 } },
            { "Altered",           "Jazz",            { 0, 1, 3, 4, 6, 8, 10 } },
            { "Bebop Dominant",    "Jazz",            { 0, 2, 4, 5, 7, 9, 10, 11 } },
            { "Raga Bhairav",      "Indian",          { 0, 1, 4, 5, 7, 8, 11 } },
            { "Yaman Kalyan",      "Indian",          { 0, 2, 4, 6, 7, 9, 11 } },
            { "Todi",              "Indian",          { 0, 1, 3, 6, 7, 8, 11 } },
            { "Kafi",              "Indian",          { 0, 2, 3, 5, 7, 9, 10 } },
            { "Maqam Hijaz",       "Arabic",          { 0, 1, 4, 5, 7, 8, 10 } },
            { "Maqam Bayati",      "Arabic",          { 0, 2, 3, 5, 7, 8, 10 } },
            { "Maqam Rast",        "Arabic",          { 0, 2, 4, 5, 7, 9, 10 } },
            { "Maqam Nahawand",    "Arabic",          { 0, 2, 3, 5, 7, 8, 11 } },
        };

        ScaleLibrary::Table table;
        for (const auto& e : entries)
            table.emplace (juce::String (e.name), Scale { e.name, e.category, e.intervals });
        return table;
    }

    // Entries are neither changed nor moved after the build, which lets callers and the getters
    // below keep references for as long as the program's statics live.
    const ScaleLibrary::Table& theTable()
    {
        static const ScaleLibrary::Table table = buildTable();   // once-only, thread-safe
        return table;
    }

    // The name must exist in the table, as at() throws std::out_of_range otherwise. Names from
    // outside go through getByName, which has a fallback.
    const Scale& entry (const char* name)
    {
        return theTable().at (juce::String (name));
    }
} // namespace

// Compares bytes, so "major" and "Major" are different keys, and a name sorts before a longer one
// that begins with it: "Phrygian" precedes "Phrygian Dominant".
bool ScaleLibrary::NameOrder::operator() (const juce::String& a, const juce::String& b) const noexcept
{
    return std::strcmp (a.toRawUTF8(), b.toRawUTF8()) < 0;
}

const ScaleLibrary::Table& ScaleLibrary::getScales()
{
    return theTable();
}

void ScaleLibrary::initializeScales()
{
    (void) theTable();
}

juce::StringArray ScaleLibrary::getScaleNames()
{
    juce::StringArray names;
    // Follows the table's sorting, so "Aeolian" comes first and not "Major", the first row of the
    // list.
    for (const auto& [name, scale] : theTable())
        names.add (name);
    return names;
}

std::vector<std::pair<juce::String, juce::StringArray>> ScaleLibrary::getScaleNamesByCategory()
{
    std::vector<std::pair<juce::String, juce::StringArray>> result;
    // Walks the whole table once per category, which keeps the names in each group sorted: Jazz
    // gives "Altered", then "Bebop Dominant".
    for (const char* category : categoryOrder)
    {
        juce::StringArray names;
        for (const auto& [name, scale] : theTable())
            if (scale.category == category)
                names.add (name);
        // A category without scales gets no entry, so callers never receive an empty group.
        if (! names.isEmpty())
            result.emplace_back (category, names);
    }
    return result;
}

const Scale& ScaleLibrary::getByName (const juce::String& name)
{
    // The reference is looked up on the first call and reused for each unknown name.
    static const Scale& major = entry ("Major");
    const auto& table = theTable();
    const auto found = table.find (name);
    return found != table.end() ? found->second : major;
}

// Each getter resolves its name once and then returns the kept reference. They cover the "Western
// Modes" and "Common" groups; scales of the other groups are reached through getByName or
// getScales.
const Scale& ScaleLibrary::getMajor()           { static const Scale& s = entry ("Major");            return s; }
const Scale& ScaleLibrary::getMinor()           { static const Scale& s = entry ("Minor");            return s; }
const Scale& ScaleLibrary::getDorian()          { static const Scale& s = entry ("Dorian");           return s; }
const Scale& ScaleLibrary::getPhrygian()        { static const Scale& s = entry ("Phrygian");         return s; }
const Scale& ScaleLibrary::getLydian()          { static const Scale& s = entry ("Lydian");           return s; }
const Scale& ScaleLibrary::getMixolydian()      { static const Scale& s = entry ("Mixolydian");       return s; }
const Scale& ScaleLibrary::getAeolian()         { static const Scale& s = entry ("Aeolian");          return s; }
const Scale& ScaleLibrary::getLocrian()         { static const Scale& s = entry ("Locrian");          return s; }
const Scale& ScaleLibrary::getPentatonicMajor() { static const Scale& s = entry ("Pentatonic Major"); return s; }
const Scale& ScaleLibrary::getPentatonicMinor() { static const Scale& s = entry ("Pentatonic Minor"); return s; }
const Scale& ScaleLibrary::getBlues()           { static const Scale& s = entry ("Blues");            return s; }
const Scale& ScaleLibrary::getChromatic()       { static const Scale& s = entry ("Chromatic");        return s; }
const Scale& ScaleLibrary::getWholeTone()       { static const Scale& s = entry ("Whole Tone");       return s; }
const Scale& ScaleLibrary::getDiminished()      { static const Scale& s = entry ("Diminished");       return s; }
const Scale& ScaleLibrary::getHarmonicMinor()   { static const Scale& s = entry ("Harmonic Minor");   return s; }
const Scale& ScaleLibrary::getMelodicMinor()    { static const Scale& s = entry ("Melodic Minor");    return s; }
} // namespace zarpo
