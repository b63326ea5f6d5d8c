/*
 * Replaces each incoming note by the tones of a chord. buildChord looks up the intervals for
 * chordType and applies the inversion; transformNote sends the tones after the first itself and
 * lets the rewritten event carry the first. The tones of a note-on are stored in sentChords under
 * the incoming pitch, and the note-off takes them from there rather than from the current
 * settings.
 */
#include "composition/transformers/ChordGenerator.h"

#include <algorithm>

namespace zarpo
{
namespace
{
constexpr int major[] { 0, 4, 7 };
constexpr int minor[] { 0, 3, 7 };
constexpr int diminished[] { 0, 3, 6 };
constexpr int augmented[] { 0, 4, 8 };
constexpr int major7[] { 0, 4, 7, 11 };
constexpr int minor7[] { 0, 3, 7, 10 };
constexpr int dominant7[] { 0, 4, 7, 10 };
constexpr int sus2[] { 0, 2, 7 };
constexpr int sus4[] { 0, 5, 7 };
constexpr int power[] { 0, 7 };
constexpr int octave[] { 0, 12 };
constexpr int single[] { 0 };

// The position in this table is the chordType value and must match getChordTypeNames. A row may
// hold at most maxChordTones intervals, as buildChord fills an array of that size.
constexpr std::span<const int> chordTable[] {
    major, minor, diminished, augmented, major7, minor7, dominant7, sus2, sus4, power, octave
};
} // namespace

ChordGenerator::ChordGenerator() : Transformer ("Chord Generator")
{
}

juce::StringArray ChordGenerator::getChordTypeNames()
{
    return { "Major", "Minor", "Diminished", "Augmented", "Major 7", "Minor 7",
             "Dominant 7", "Sus2", "Sus4", "Power", "Octave" };
}

std::span<const int> ChordGenerator::intervalsFor (int type) noexcept
{
    if (type < 0 || type >= (int) std::size (chordTable))
        return single;
    return chordTable[type];
}

std::vector<int> ChordGenerator::getChordIntervals() const
{
    const auto intervals = intervalsFor (chordType);
    return { intervals.begin(), intervals.end() };
}

ChordGenerator::SentChord ChordGenerator::buildChord (int root) const noexcept
{
    const auto intervals = intervalsFor (chordType);
    SentChord chord;
    chord.count = (std::uint8_t) intervals.size();

    for (std::size_t j = 0; j < intervals.size(); ++j)
    {
        // Major on 60 with inversion 1 gives 72, 64, 67: the raised tone keeps its place in the
        // order, so the event still carries it.
        const int raised = (int) j < inversion ? 12 : 0;
        chord.pitches[j] = (std::uint8_t) std::clamp (root + intervals[j] + raised, 0, 127);
    }
    return chord;
}

// Real-time: [clock] -----------------------------------------------------------------------
bool ChordGenerator::transformNote (NoteEvent& event)
{
    const int root = event.note.pitch;

    SentChord chord;
    // A note-off without a stored chord falls back to the tones of the current settings.
    if (event.noteOn || ! sentChords.pop (root, chord))
        chord = buildChord (root);
    if (event.noteOn)
        sentChords.push (root, chord);

    for (std::size_t j = 1; j < chord.count; ++j)
    {
        NoteEvent tone = event;
        tone.note.pitch = chord.pitches[j];
        sendNote (tone);
    }

    event.note.pitch = chord.pitches[0];
    return true;
}

//==============================================================================
juce::ValueTree ChordGenerator::getState() const
{
    auto tree = Transformer::getState();
    tree.setProperty ("chordType", chordType.load(), nullptr);
    tree.setProperty ("inversion", inversion.load(), nullptr);
    return tree;
}

void ChordGenerator::setState (const juce::ValueTree& tree)
{
    const ScopedConnectionLock sl (*this);
    Transformer::setState (tree);
    // An index outside the table is stored as it is; intervalsFor answers it with the root alone.
    chordType = tree.getProperty ("chordType", 0);
    inversion = tree.getProperty ("inversion", 0);
}
} // namespace zarpo
