/*
 * Maps pitches to a named scale over a root note through the scale library. Note-ons queue their
 * quantized pitch under the incoming one and note-offs take it from there. The scale name is a
 * string, not an atomic value, so it may be changed only under the connection lock.
 */
#include "composition/transformers/ScaleQuantizer.h"

#include "composition/ScaleLibrary.h"

#include <algorithm>

namespace zarpo
{
namespace
{
/** Scale names of the numbered "scale" key that older files carry. */
const char* const legacyScaleNames[] = {
    "Chromatic", "Major", "Minor", "Dorian", "Phrygian", "Lydian", "Mixolydian",
    "Locrian", "Harmonic Minor", "Melodic Minor", "Pentatonic Major", "Blues", "Whole Tone"
};
} // namespace

ScaleQuantizer::ScaleQuantizer() : Transformer ("Scale Quantizer")
{
    // The library and its lookup are set up here, on the message thread, never by the first note.
    (void) ScaleLibrary::getByName (scaleName);
}

int ScaleQuantizer::quantizeToScale (int pitch) const noexcept
{
    return ScaleLibrary::getByName (scaleName).quantizePitch (pitch, rootNote);
}

bool ScaleQuantizer::transformNote (NoteEvent& event)
{
    const int incoming = event.note.pitch;

    if (! event.noteOn)
    {
        std::uint8_t sent = 0;
        if (sentPitches.pop (incoming, sent))
        {
            // Quantizing again could give another pitch if scale or root changed while the note
            // was held, and the sounding note would not be ended.
            event.note.pitch = sent;
            return true;
        }
    }

    // Also reached by a note-off with no stored entry, which is quantized with the present scale
    // and root.
    event.note.pitch = std::clamp (quantizeToScale (incoming), 0, 127);

    // A note-off must not be stored, or a later note-off of that pitch would take its entry.
    if (event.noteOn)
        sentPitches.push (incoming, (std::uint8_t) event.note.pitch);
    return true;
}

juce::StringArray ScaleQuantizer::getNoteNames()
{
    return { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };
}

juce::ValueTree ScaleQuantizer::getState() const
{
    auto tree = Transformer::getState();
    tree.setProperty ("scaleName", scaleName, nullptr);
    tree.setProperty ("rootNote", rootNote.load(), nullptr);
    return tree;
}

void ScaleQuantizer::setState (const juce::ValueTree& tree)
{
    const ScopedConnectionLock sl (*this);
    Transformer::setState (tree);

    // The name wins when both keys are present; with neither, the current scale stays.
    if (tree.hasProperty ("scaleName"))
    {
        scaleName = tree["scaleName"].toString();
    }
    else if (tree.hasProperty ("scale"))
    {
        const int number = tree.getProperty ("scale", 1);
        // Number 3 gives "Dorian" and 12 "Whole Tone"; -1 or 13 lies outside the table and gives
        // "Major".
        scaleName = (number >= 0 && number < (int) std::size (legacyScaleNames)) ? legacyScaleNames[number]
                                                                                : "Major";
    }

    rootNote = tree.getProperty ("rootNote", 0);
}
} // namespace zarpo
