/*
 * Adds random jitter to note-ons from two settings, each read through getSetting with the saved
 * amount passed along, and lets note-offs through untouched.
 */
#include "composition/transformers/Humanize.h"
#include "engine/OutsideText.h"

#include "composition/RandomDraws.h"

#include <algorithm>

namespace zarpo
{
Humanize::Humanize() : Transformer ("Humanize")
{
    addModulatableParam ("timing", "Timing", 0.0f, 1.0f, 0.1f);
    addModulatableParam ("velocity", "Velocity", 0.0f, 1.0f, 0.1f);
}

bool Humanize::transformNote (NoteEvent& event)
{
    if (! event.noteOn)
        return true;

    const float t = getSetting ("timing", timingAmount);
    const float v = getSetting ("velocity", velocityAmount);
    auto& rng = getRandomEngine();

    // Both draws are made even at amount 0, so the number of draws per note-on does not depend on
    // the settings.
    const float r1 = random::uniformFloat (rng, -1.0f, 1.0f);
    // With a timing amount of 0.1 and a draw of -1 the note moves 0.005 beats earlier.
    event.note.timingOffset += (double) (r1 * t) * 0.05;

    const float r2 = random::uniformFloat (rng, -1.0f, 1.0f);
    // The clamp holds at amount 0 too: a note-on of velocity 0 leaves with 0.01.
    event.note.velocity = std::clamp (event.note.velocity + r2 * v * 0.2f, 0.01f, 1.0f);
    return true;
}

juce::ValueTree Humanize::getState() const
{
    auto tree = Transformer::getState();
    tree.setProperty ("timingAmount", (double) timingAmount, nullptr);
    tree.setProperty ("velocityAmount", (double) velocityAmount, nullptr);
    return tree;
}

void Humanize::setState (const juce::ValueTree& tree)
{
    const ScopedConnectionLock sl (*this);
    Transformer::setState (tree);
    timingAmount = engine::outsidetext::readFiniteFloat (tree, "timingAmount", 0.1);
    velocityAmount = engine::outsidetext::readFiniteFloat (tree, "velocityAmount", 0.1);
}
} // namespace zarpo
