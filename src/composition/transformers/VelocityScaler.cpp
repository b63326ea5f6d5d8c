/*
 * Scales and offsets the velocity of note-ons, and saves both settings with the node's state.
 */
#include "composition/transformers/VelocityScaler.h"
#include "engine/OutsideText.h"

#include <algorithm>

namespace zarpo
{
VelocityScaler::VelocityScaler() : Transformer ("Velocity Scaler")
{
    addModulatableParam ("scale", "Scale", 0.0f, 2.0f, 1.0f);
    addModulatableParam ("offset", "Offset", -1.0f, 1.0f, 0.0f);
}

bool VelocityScaler::transformNote (NoteEvent& event)
{
    // Note-offs pass unchanged; no pitch is altered here, so nothing has to be remembered for
    // them.
    if (! event.noteOn)
        return true;

    const float s = getSetting ("scale", scale);
    const float o = getSetting ("offset", offset);
    // Scaling comes before the offset: 0.5 with scale 1.5 and offset -0.1 gives 0.65, while 0.8
    // gives 1.1 and is limited to 1.
    event.note.velocity = std::clamp (event.note.velocity * s + o, 0.0f, 1.0f);
    return true;
}

juce::ValueTree VelocityScaler::getState() const
{
    auto tree = Transformer::getState();
    tree.setProperty ("scale", (double) scale, nullptr);
    tree.setProperty ("offset", (double) offset, nullptr);
    return tree;
}

void VelocityScaler::setState (const juce::ValueTree& tree)
{
    const ScopedConnectionLock sl (*this);
    Transformer::setState (tree);
    scale = engine::outsidetext::readFiniteFloat (tree, "scale", 1.0);
    offset = engine::outsidetext::readFiniteFloat (tree, "offset", 0.0);
}
} // namespace zarpo
