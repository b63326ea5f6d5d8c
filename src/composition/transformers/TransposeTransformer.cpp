/*
 * Shifts note pitches by the semitone setting and queues the pitch sent for each note-on, so that
 * its note-off can leave with the same one.
 */
#include "composition/transformers/TransposeTransformer.h"

#include <algorithm>

namespace zarpo
{
TransposeTransformer::TransposeTransformer() : Transformer ("Transpose")
{
    addModulatableParam ("semitones", "Semitones", -48.0f, 48.0f, 0.0f);
}

bool TransposeTransformer::transformNote (NoteEvent& event)
{
    const int incoming = event.note.pitch;

    if (! event.noteOn)
    {
        // Without a stored pitch the note-off falls through and is shifted by the current setting.
        std::uint8_t sent = 0;
        if (sentPitches.pop (incoming, sent))
        {
            event.note.pitch = sent;
            return true;
        }
    }

    const auto shift = (int) getSetting ("semitones", (float) semitones);   // truncated toward zero
    // Limited before it is stored as a byte: 120 + 12 sends 127, and the note-off later returns
    // 127 as well.
    event.note.pitch = std::clamp (incoming + shift, 0, 127);

    if (event.noteOn)
        sentPitches.push (incoming, (std::uint8_t) event.note.pitch);
    return true;
}

juce::ValueTree TransposeTransformer::getState() const
{
    auto tree = Transformer::getState();
    tree.setProperty ("semitones", semitones.load(), nullptr);
    return tree;
}

void TransposeTransformer::setState (const juce::ValueTree& tree)
{
    const ScopedConnectionLock sl (*this);
    Transformer::setState (tree);
    semitones = tree.getProperty ("semitones", 0);
}
} // namespace zarpo
