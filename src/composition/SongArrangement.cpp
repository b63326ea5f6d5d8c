/*
 * Keeps the ordered list of song sections, answers which one covers a bar and how long the song
 * is, and converts the list to and from a saved tree. Adding, inserting, removing or moving a
 * section ends in rebuildStartBars, which sets each start bar to the sum of the lengths before it;
 * the bar lookup relies on these stored values instead of summing again. Bar sums run in 64 bits
 * and are clamped only when they become an int. Numbers from a tree pass through readers that
 * clamp or replace unusable values.
 */
#include "composition/SongArrangement.h"

#include "engine/OutsideText.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace zarpo
{
namespace
{
const juce::Identifier arrangementTag ("SongArrangement");
const juce::Identifier sectionTag ("Section");
const juce::Identifier enabledProperty ("enabled");
const juce::Identifier nameProperty ("name");
const juce::Identifier startBarProperty ("startBar");
const juce::Identifier lengthBarsProperty ("lengthBars");
const juce::Identifier sceneIndexProperty ("sceneIndex");
const juce::Identifier crossfadeBeatsProperty ("crossfadeBeats");
const juce::Identifier randomSeedProperty ("randomSeed");
const juce::Identifier energyProperty ("energy");
const juce::Identifier roleIdProperty ("roleId");

// A double holds every 32-bit int exactly, so these bounds are not rounded.
constexpr auto intLowest = (double) std::numeric_limits<int>::min();
constexpr auto intLargest = (double) std::numeric_limits<int>::max();

int clampToInt (std::int64_t value) noexcept
{
    return (int) std::clamp (value, (std::int64_t) std::numeric_limits<int>::min(),
                             (std::int64_t) std::numeric_limits<int>::max());
}

/** A whole number from a file, clamped into the range; a fraction is cut towards zero. */
int readInt (const juce::ValueTree& tree, const juce::Identifier& property, int fallback, double lowest, double largest) noexcept
{
    const auto value = engine::outsidetext::readFiniteNumber (tree, property, (double) fallback);
    // Clamped before the cast, because converting a double outside the int range is undefined.
    // With the full int range, 3e9 gives 2147483647 and -2.7 gives -2.
    return (int) std::trunc (std::clamp (value, lowest, largest));
}

/** A 64-bit seed from a file. Seeds at or above 2^63 are written as the signed integer with the
    same bits; the unsigned text form is read as well. Anything that is not a whole number gives 0. */
std::uint64_t readSeed (const juce::var& value) noexcept
{
    // The cast keeps the bits, so a stored -1 comes back as 2^64 - 1.
    if (value.isInt() || value.isInt64())
        return (std::uint64_t) (juce::int64) value;

    if (value.isDouble())
    {
        const auto number = (double) value;
        // The bound lies just below 2^63, which keeps the cast to a signed 64-bit integer defined.
        if (! std::isfinite (number) || std::abs (number) >= 9.2e18)
            return 0;
        return (std::uint64_t) (std::int64_t) number;
    }

    if (! value.isString())
        return 0;

    const auto text = value.toString().trim().toStdString();
    if (text.empty())
        return 0;

    // The sign is taken off by hand and a digit must follow, because strtoull would itself accept
    // spaces or a second sign, as in "+-5".
    const bool negative = text.front() == '-';
    const auto* digits = text.c_str() + ((negative || text.front() == '+') ? 1 : 0);
    if (*digits < '0' || *digits > '9')
        return 0;

    // Cleared first, since a value too large for 64 bits shows up only as an error in errno.
    errno = 0;
    char* end = nullptr;
    const auto magnitude = std::strtoull (digits, &end, 10);
    if (errno != 0 || end == nullptr || *end != '\0')
        return 0;

    // Unsigned subtraction wraps, so "-1" gives 2^64 - 1, the same seed as the integer form.
    return negative ? (std::uint64_t) 0 - (std::uint64_t) magnitude : (std::uint64_t) magnitude;
}
} // namespace

//==============================================================================
bool SongArrangement::addSection (const SongSection& section)
{
    // Compared with >= because setState can load more than the maximum.
    if ((int) sections.size() >= maxSections)
        return false;

    sections.push_back (section);
    rebuildStartBars();
    return true;
}

void SongArrangement::insertSection (int index, const SongSection& section)
{
    if ((int) sections.size() >= maxSections)
        return;

    // An index of -3 inserts at the front, and one past the end appends.
    const auto at = std::clamp (index, 0, (int) sections.size());
    sections.insert (sections.begin() + at, section);
    rebuildStartBars();
}

void SongArrangement::removeSection (int index)
{
    if (! juce::isPositiveAndBelow (index, (int) sections.size()))
        return;

    sections.erase (sections.begin() + index);
    rebuildStartBars();
}

void SongArrangement::moveSection (int from, int to)
{
    const auto count = (int) sections.size();
    if (! juce::isPositiveAndBelow (from, count) || ! juce::isPositiveAndBelow (to, count) || from == to)
        return;

    auto moved = std::move (sections[(size_t) from]);
    sections.erase (sections.begin() + from);
    // After the erase, index to is still at most the new size, so the insert is in range. Moving A
    // from 0 to 2 in A B C D leaves B C D and then gives B C A D, with A at index 2.
    sections.insert (sections.begin() + to, std::move (moved));
    rebuildStartBars();
}

void SongArrangement::clearSections()
{
    sections.clear();
}

void SongArrangement::rebuildStartBars()
{
    // Summed wide: lengths loaded from a file may add up past an int.
    std::int64_t bar = 0;
    for (auto& section : sections)
    {
        // Taken before this section's own length is added: lengths 8, 4 and 16 give start bars 0,
        // 8 and 12.
        section.startBar = clampToInt (bar);
        bar += section.lengthBars;
    }
}

//==============================================================================
SongSection* SongArrangement::getSection (int index) noexcept
{
    // The pointer goes into the vector, so it must not be kept across a change to the list of
    // sections.
    return juce::isPositiveAndBelow (index, (int) sections.size()) ? &sections[(size_t) index] : nullptr;
}

const SongSection* SongArrangement::getSection (int index) const noexcept
{
    return juce::isPositiveAndBelow (index, (int) sections.size()) ? &sections[(size_t) index] : nullptr;
}

// Real-time: [clock] reads only, no allocation -------------------------------
int SongArrangement::getSectionIndexAtBar (int bar) const noexcept
{
    for (size_t i = 0; i < sections.size(); ++i)
    {
        const auto start = (std::int64_t) sections[i].startBar;
        // The end bar is excluded: start 8 with length 4 covers bars 8 to 11, and a length of 0
        // covers none. The wide start keeps the sum from overflowing near the largest int.
        if (start <= bar && start + sections[i].lengthBars > bar)
            return (int) i;
    }

    return -1;
}

int SongArrangement::getTotalBars() const noexcept
{
    std::int64_t bars = 0;
    for (const auto& section : sections)
        bars += section.lengthBars;
    return clampToInt (bars);
}

double SongArrangement::getTotalBeats (int beatsPerBar) const noexcept
{
    return (double) getTotalBars() * beatsPerBar;
}

double SongArrangement::getTotalDurationSeconds (double tempoBpm, int beatsPerBar) const noexcept
{
    // The negated test also catches a NaN tempo, which would pass a plain check for 0 or less.
    if (! (tempoBpm > 0.0))
        return 0.0;

    // For example, 32 bars of 4 beats are 128 beats, which last 64 seconds at 120 BPM.
    return getTotalBeats (beatsPerBar) * 60.0 / tempoBpm;
}

//==============================================================================
juce::ValueTree SongArrangement::getState() const
{
    juce::ValueTree state (arrangementTag);
    state.setProperty (enabledProperty, isSongMode(), nullptr);

    for (const auto& section : sections)
    {
        juce::ValueTree child (sectionTag);
        child.setProperty (nameProperty, section.name, nullptr);
        child.setProperty (startBarProperty, section.startBar, nullptr);
        child.setProperty (lengthBarsProperty, section.lengthBars, nullptr);
        child.setProperty (sceneIndexProperty, section.sceneIndex, nullptr);
        child.setProperty (crossfadeBeatsProperty, section.crossfadeBeats, nullptr);
        // A seed of 2^63 or more is stored as a negative number with the same bits, and readSeed
        // turns it back.
        child.setProperty (randomSeedProperty, (juce::int64) section.randomSeed, nullptr);
        child.setProperty (energyProperty, (double) section.energy, nullptr);
        child.setProperty (roleIdProperty, section.roleId, nullptr);
        state.appendChild (child, nullptr);
    }

    return state;
}

void SongArrangement::setState (const juce::ValueTree& state)
{
    if (! state.hasType (arrangementTag))
        return;

    setSongMode ((bool) state.getProperty (enabledProperty, false));
    sections.clear();

    for (const auto& child : state)
    {
        if (! child.hasType (sectionTag))
            continue;

        SongSection section;
        section.name = child.getProperty (nameProperty).toString();
        section.startBar = readInt (child, startBarProperty, 0, intLowest, intLargest);
        // A negative length could only hide the sections after it.
        section.lengthBars = readInt (child, lengthBarsProperty, 8, 0.0, intLargest);
        section.sceneIndex = readInt (child, sceneIndexProperty, -1, intLowest, intLargest);
        section.crossfadeBeats = engine::outsidetext::readFiniteNumber (child, crossfadeBeatsProperty, 0.0);
        section.randomSeed = child.hasProperty (randomSeedProperty) ? readSeed (child.getProperty (randomSeedProperty)) : 0;
        section.energy = engine::outsidetext::readFiniteFloat (child, energyProperty, 0.5);
        section.roleId = readInt (child, roleIdProperty, -1, intLowest, intLargest);
        // Added directly, because addSection would refuse sections past the maximum and overwrite
        // the stored start bars.
        sections.push_back (std::move (section));
    }
}
} // namespace zarpo
