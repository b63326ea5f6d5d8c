#pragma once

#include "composition/ElementManager.h"
#include "composition/Note.h"
#include "composition/ProjectInventory.h"
#include "composition/RandomDraws.h"

#include <juce_core/juce_core.h>

#include <vector>

namespace zarpo
{
/** Varies one part's notes so they suit a kind of song section: a sparse quiet intro, a louder
    chorus an octave up, a breakdown of a few long soft notes. Stateless. [any] */
class VariationEngine
{
public:
    /** The varied copy of notes, sorted by start; every pitch of a part that is not drums is
        snapped to the scale (a scale library name) on the root. Draws from rng in a fixed order,
        so a seed always gives the same result. Added notes may start past the part's length. */
    static std::vector<Note> mutateForSection (const std::vector<Note>& notes, SectionRole section,
                                               ElementRole element, int root, const juce::String& scaleName,
                                               random::Generator& rng);

    /** The section tables; 0.5 for a role outside 0 to 16. */
    static float getSectionEnergy (SectionRole section) noexcept;
    static float getSectionVariation (SectionRole section) noexcept;
};
} // namespace zarpo
