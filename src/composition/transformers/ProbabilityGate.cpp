/*
 * Decides each note-on by comparing one random draw with the probability setting, and keeps no
 * record of which notes it blocked.
 */
#include "composition/transformers/ProbabilityGate.h"
#include "engine/OutsideText.h"

#include "composition/RandomDraws.h"

namespace zarpo
{
ProbabilityGate::ProbabilityGate() : Transformer ("Probability Gate")
{
    addModulatableParam ("probability", "Probability", 0.0f, 1.0f, 0.5f);
}

bool ProbabilityGate::transformNote (NoteEvent& event)
{
    if (! event.noteOn)
        return true;

    const float p = getSetting ("probability", probability);
    // The comparison is strict: at probability 0.3 a draw of 0.25 passes and a draw of exactly 0.3
    // does not.
    return p > random::unitFloat (getRandomEngine());
}

juce::ValueTree ProbabilityGate::getState() const
{
    auto tree = Transformer::getState();
    tree.setProperty ("probability", (double) probability, nullptr);
    return tree;
}

void ProbabilityGate::setState (const juce::ValueTree& tree)
{
    const ScopedConnectionLock sl (*this);
    Transformer::setState (tree);
    probability = engine::outsidetext::readFiniteFloat (tree, "probability", 0.5);
}
} // namespace zarpo
