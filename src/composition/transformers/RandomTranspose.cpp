/*
 * Moves each note-on by a random whole number of semitones and queues the result under the
 * incoming pitch, where the matching note-off picks it up.
 */
#include "composition/transformers/RandomTranspose.h"

#include "composition/RandomDraws.h"

#include <algorithm>

namespace zarpo
{
RandomTranspose::RandomTranspose() : Transformer ("Random Transpose")
{
    addModulatableParam ("minSemi", "Min Semitones", -24.0f, 24.0f, -12.0f);
    addModulatableParam ("maxSemi", "Max Semitones", -24.0f, 24.0f, 12.0f);
}

bool RandomTranspose::transformNote (NoteEvent& event)
{
    const int incoming = event.note.pitch;

    if (! event.noteOn)
    {
        // The interval cannot be worked out again from the note-off, so the stored pitch is the
        // only link to the sounding note.
        std::uint8_t sent = 0;
        if (sentPitches.pop (incoming, sent))
            event.note.pitch = sent;
        return true;
    }

    // The casts cut toward zero, so a setting of -2.7 counts as -2.
    auto lo = (int) getSetting ("minSemi", (float) minSemitones);
    auto hi = (int) getSetting ("maxSemi", (float) maxSemitones);
    // The two bounds are set independently and may cross; uniformInt gets them in ascending order.
    if (hi < lo)
        std::swap (lo, hi);

    const int k = random::uniformInt (getRandomEngine(), lo, hi);
    event.note.pitch = std::clamp (incoming + k, 0, 127);
    // Stored after the clamp: 120 moved by 12 is sent, and later ended, as 127.
    sentPitches.push (incoming, (std::uint8_t) event.note.pitch);
    return true;
}

juce::ValueTree RandomTranspose::getState() const
{
    auto tree = Transformer::getState();
    tree.setProperty ("minSemitones", minSemitones.load(), nullptr);
    tree.setProperty ("maxSemitones", maxSemitones.load(), nullptr);
    return tree;
}

void RandomTranspose::setState (const juce::ValueTree& tree)
{
    const ScopedConnectionLock sl (*this);
    Transformer::setState (tree);
    minSemitones = tree.getProperty ("minSemitones", -12);
    maxSemitones = tree.getProperty ("maxSemitones", 12);
}
} // namespace zarpo
