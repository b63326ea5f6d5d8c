/*
 * Copies the findings of a MusicalProfile into the rules of a GeneratorState, and separately
 * builds seeded variations of a note list. The melodic path runs the rhythmic one as part of its
 * work, so a caller needs just one of the two. Values the profile lacks, such as empty lists,
 * leave the state's own in place. The variation works on a copy in a fixed order: velocities,
 * drops, ghosts, then sorting.
 */
#include "composition/GeneratorStyle.h"

#include "composition/RandomDraws.h"

#include <algorithm>

namespace zarpo::generatorstyle
{
// Both lists must be empty, so a profile that has only durations or dynamics still counts as
// empty.
bool isEmptyProfile (const MusicalProfile& profile) noexcept
{
    return profile.styleTransitions.empty() && profile.degreeWeights.empty();
}

void applyRhythmicProfile (const MusicalProfile& profile, GeneratorState& state)
{
    auto& rhythm = state.rhythmRule;
    rhythm.noteProbability = profile.noteProbability;
    rhythm.restProbability = profile.restProbability;
    // The weights are replaced only together with their durations, so the two lists keep coming
    // from the same source.
    if (! profile.commonDurations.empty())
    {
        rhythm.durations = profile.commonDurations;
        rhythm.durationWeights = profile.durationWeights;
    }

    // The highest threshold is tested first and the limits are inclusive: 3.5 picks sixteenths,
    // 2.0 eighths and 1.4 quarters.
    if (profile.noteDensity >= 3.5f)
        rhythm.patternName = "Sixteenths";
    else if (profile.noteDensity >= 1.5f)
        rhythm.patternName = "Straight Eighths";
    else
        rhythm.patternName = "Straight Quarters";

    auto& dynamics = state.dynamicsRule;
    dynamics.baseVelocity = profile.velocityMean;
    dynamics.velocityRange = profile.velocityMax - profile.velocityMin;
    dynamics.accentProbability = profile.accentProbability;
    dynamics.accentAmount = profile.accentAmount;

    state.phraseRule.phraseLength = profile.phraseLength;
}

void applyMelodicProfile (const MusicalProfile& profile, GeneratorState& state)
{
    auto& scale = state.scaleRule;
    scale.scaleName = profile.detectedScale;
    scale.rootNote = profile.detectedRoot + 60;
    // Integer division counts whole octaves, and the 1 covers the started one: pitches 48 to 72
    // give 24 / 12 + 1 = 3, and 60 to 70 give 1. The lower limit of 1 holds even if the maximum
    // lies below the minimum.
    scale.octaveRange = std::max ((profile.pitchMax - profile.pitchMin) / 12 + 1, 1);
    scale.baseOctave = profile.baseOctave;
    if (! profile.degreeWeights.empty())
        scale.degreeWeights = profile.degreeWeights;

    applyRhythmicProfile (profile, state);

    auto& contour = state.contourRule;
    // A shape number outside ContourRule's 0 to 6 leaves the current shape alone, while strength
    // and step bias are still taken.
    if (profile.contourShape >= 0 && profile.contourShape <= 6)
        contour.shape = profile.contourShape;
    contour.strength = profile.contourStrength;
    contour.stepBias = profile.stepwiseRatio;

    state.motiveRule.motiveLength = profile.motiveLength;
}

std::vector<Note> makeRhythmVariation (const std::vector<Note>& baseNotes, std::uint64_t seed, float intensity,
                                       double lengthBeats)
{
    random::Generator g (seed);
    auto notes = baseNotes;

    for (auto& n : notes)
    {
        // The second draw happens only when the first one hits, so the number of draws depends on
        // the results. Adding, removing or reordering a draw changes everything after it for the
        // same seed.
        if (random::unitFloat (g) < intensity * 0.6f)
        {
            const float v = random::unitFloat (g);
            // A draw of 0.9 adds 0.4 * 0.3 = 0.12, so a velocity of 0.95 would reach 1.07 and is
            // held at 1.
            n.velocity = std::clamp (n.velocity + (v - 0.5f) * 0.3f, 0.0f, 1.0f);
        }
    }

    // One draw decides whether this variation drops notes at all, whatever the intensity; only
    // then does each note get its own draw.
    if (random::unitFloat (g) < 0.5f)
    {
        std::vector<Note> kept;
        kept.reserve (notes.size());
        for (const auto& n : notes)
            if (! (random::unitFloat (g) < 0.3f * intensity))
                kept.push_back (n);
        notes = std::move (kept);
    }

    // The count is fixed before ghosts are appended, so a ghost never produces a ghost of its own.
    const size_t present = notes.size();
    for (size_t i = 0; i < present; ++i)
    {
        if (random::unitFloat (g) < 0.25f * intensity)
        {
            // A copy, not a reference, since push_back may move the vector's storage. With a
            // length of 4, a note at 3.75 would put its ghost at 4.0, which is not below the
            // length, so none is added.
            auto ghost = notes[i];
            ghost.start += 0.25;
            if (ghost.start < lengthBeats)
            {
                ghost.velocity = std::clamp (0.6f * notes[i].velocity, 0.0f, 1.0f);
                notes.push_back (ghost);
            }
        }
    }

    // Ghosts sit at the end until now. The stable sort keeps an original note ahead of a ghost
    // that starts at the same beat.
    std::stable_sort (notes.begin(), notes.end(), [] (const Note& a, const Note& b) { return a.start < b.start; });
    return notes;
}
} // namespace zarpo::generatorstyle
