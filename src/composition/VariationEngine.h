#pragma once

#include "composition/ElementManager.h"
#include "composition/Note.h"
#include "composition/ProjectInventory.h"
#include "composition/RandomDraws.h"

#include <juce_core/juce_core.h>

#include <vector>

namespace zarpo
{
class Generator;
class Pattern;
class Rhythm;

/** Gives every song part one state per kind of section (a sparse intro, a louder chorus). [msg], mutation [any] */
class VariationEngine
{
public:
    /** For every element in order, adds states to its Pattern or Rhythm until state k exists for
        roles[k] (at most 16 states); the first of generators (may be empty) composes them first. */
    static void createVariations (ProjectInventory& inventory, const std::vector<SectionRole>& roles,
                                  const std::vector<Generator*>& generators, int root, const juce::String& scaleName,
                                  random::Generator& rng);

    /** States from the generator (learning from the pattern, its rules nudged per role and put back
        after each state), then mutations of the active state's notes for what is still missing. */
    static void createPatternVariations (Pattern& pattern, ElementRole element, const std::vector<SectionRole>& roles,
                                         Generator* generator, int root, const juce::String& scaleName,
                                         random::Generator& rng);
    /** The generator is asked for roles - 1 states (as far as 16 allow) whatever the rhythm holds;
        mutations of the active hits, as drums, fill what is still missing. */
    static void createRhythmVariations (Rhythm& rhythm, const std::vector<SectionRole>& roles, Generator* generator,
                                        random::Generator& rng);

    /** Moves the generator's active rules towards the section's character (a chorus an octave up
        with an arched line, a breakdown sparser and falling); other roles change nothing. */
    static void applyRolePreset (Generator& generator, SectionRole section);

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
