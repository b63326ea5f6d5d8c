/*
 * Tests each note-on against four inclusive bounds and answers whether it may pass, changing
 * nothing in the event.
 */
#include "composition/transformers/NoteFilter.h"
#include "engine/OutsideText.h"

namespace zarpo
{
NoteFilter::NoteFilter() : Transformer ("Note Filter")
{
}

bool NoteFilter::transformNote (NoteEvent& event)
{
    // Passing every note-off means a note let in before the window was moved still gets its end.
    if (! event.noteOn)
        return true;

    const auto& n = event.note;
    // A minimum above its maximum blocks every note-on, and a velocity that is not a number fails
    // the test too.
    return minPitch <= n.pitch && n.pitch <= maxPitch
        && minVelocity <= n.velocity && n.velocity <= maxVelocity;
}

juce::ValueTree NoteFilter::getState() const
{
    auto tree = Transformer::getState();
    tree.setProperty ("minPitch", minPitch.load(), nullptr);
    tree.setProperty ("maxPitch", maxPitch.load(), nullptr);
    tree.setProperty ("minVelocity", (double) minVelocity, nullptr);
    tree.setProperty ("maxVelocity", (double) maxVelocity, nullptr);
    return tree;
}

void NoteFilter::setState (const juce::ValueTree& tree)
{
    const ScopedConnectionLock sl (*this);
    Transformer::setState (tree);
    minPitch = tree.getProperty ("minPitch", 0);
    maxPitch = tree.getProperty ("maxPitch", 127);
    minVelocity = engine::outsidetext::readFiniteFloat (tree, "minVelocity", 0.0);
    maxVelocity = engine::outsidetext::readFiniteFloat (tree, "maxVelocity", 1.0);
}
} // namespace zarpo
