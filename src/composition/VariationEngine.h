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
    /** For every element in order, adds states to its Pattern or Rhythm until each role has a
        state of its own (at most 16 states) and records them in the element's roleStates; the
        first of generators (may be empty) composes them first. intensity, 0 to 2, scales every
        treatment (1 as the roles give them, 0 leaves the part's notes as they are). */
    static void createVariations (ProjectInventory& inventory, const std::vector<SectionRole>& roles,
                                  const std::vector<Generator*>& generators, int root, const juce::String& scaleName,
                                  random::Generator& rng, float intensity = 1.0f);

    /** The states the user made (not a song generation) serve the first roles in order; for each
        further role a new state, marked as generated, comes from the generator (learning from the
        pattern, its rules nudged per role and put back after each state, seeded from rng) and then
        from mutations of the base state's notes. Returns the state of each role. */
    static std::vector<int> createPatternVariations (Pattern& pattern, ElementRole element,
                                                     const std::vector<SectionRole>& roles, Generator* generator,
                                                     int root, const juce::String& scaleName, random::Generator& rng,
                                                     float intensity = 1.0f);
    /** As for patterns: the generator is asked for the missing states at once, mutations of the
        base hits, as drums, fill what is still missing. */
    static std::vector<int> createRhythmVariations (Rhythm& rhythm, const std::vector<SectionRole>& roles,
                                                    Generator* generator, random::Generator& rng, float intensity = 1.0f);

    /** Moves the generator's active rules towards the section's character (a chorus an octave up
        with an arched line, a breakdown sparser and falling); other roles change nothing. Below an
        intensity of 1 the numbers move part of the way, below 0.5 shape, octave and chord template
        stay, and 0 changes nothing. */
    static void applyRolePreset (Generator& generator, SectionRole section, float intensity = 1.0f);

    /** The varied copy of notes, sorted by start; every pitch of a part that is not drums is
        snapped to the scale (a scale library name) on the root. Draws from rng in a fixed order,
        so a seed always gives the same result. Added notes may start past the part's length.
        intensity (0 to 2) scales the chances, velocity factors and offsets of the treatment; below
        0.5 no pitch is moved by an octave or a step, and 0 keeps every note. */
    static std::vector<Note> mutateForSection (const std::vector<Note>& notes, SectionRole section,
                                               ElementRole element, int root, const juce::String& scaleName,
                                               random::Generator& rng, float intensity = 1.0f);

    /** The section tables; 0.5 for a role outside 0 to 16. */
    static float getSectionEnergy (SectionRole section) noexcept;
    static float getSectionVariation (SectionRole section) noexcept;
};
} // namespace zarpo
