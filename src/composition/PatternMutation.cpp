/*
 * Walks the note list once, front to back, and may drop each note or change its pitch, start and
 * velocity by random draws, then may append a moved copy of one baseline note and sorts the list.
 * Whether the pass starts from the baseline or from the previous result is settled first, which
 * decides whether drift builds up. List, baseline and generator belong to the caller, and nothing
 * is kept here between passes.
 */
#include "composition/PatternMutation.h"

#include "composition/RandomDraws.h"

#include <algorithm>

namespace zarpo::patternmutation
{
void mutate (std::vector<Note>& working, const std::vector<Note>& baseline,
             const Pattern::MutationConfig& config, double length, std::mt19937_64& rng) noexcept
{
    if (config.driftAccumulation < 0.5f)
        working.assign (baseline.begin(), baseline.end());

    const int maxDeviation = std::max (0, config.maxPitchDeviation);

    size_t j = 0;
    for (size_t i = 0; i < working.size();)
    {
        if (config.noteDrop > random::unitFloat (rng))
        {
            working.erase (working.begin() + (std::ptrdiff_t) i);
            continue;   // the next note keeps the same j
        }

        auto& note = working[i];

        if (config.pitchDrift > random::unitFloat (rng))
        {
            const int step = random::uniformInt (rng, 0, 4) - 2;
            const int base = baseline.size() > j ? baseline[j].pitch : note.pitch;
            // The distance from the baseline is limited, so repeated passes cannot wander off:
            // base 60, pitch 66, step 2 and limit 7 give 8, cut to 7, so the pitch becomes 67.
            const int deviation = std::clamp (note.pitch + step - base, -maxDeviation, maxDeviation);
            note.pitch = std::clamp (base + deviation, 0, 127);
        }

        if (config.timingDrift > 0.0f)
        {
            const double k = (double) config.timingDrift * 0.125;
            const double start = note.start + 2.0 * k * random::unitDouble (rng) - k;
            note.start = start < 0.0 ? 0.0 : std::min (start, length - 0.0625);
        }

        if (config.velocityDrift > 0.0f)
        {
            const float k = 0.3f * config.velocityDrift;
            note.velocity = std::clamp (note.velocity + 2.0f * k * random::unitFloat (rng) - k, 0.05f, 1.0f);
        }

        ++i;
        ++j;
    }

    // Accumulating drift would otherwise grow the list on every pass, past its reserved storage.
    if (config.noteAdd > random::unitFloat (rng) && ! baseline.empty() && working.size() < Pattern::maxMutatedNotes)
    {
        // The copy comes from the baseline, so its pitch lies near an unmutated note even when the
        // working list has drifted far.
        auto added = baseline[(size_t) random::uniformInt (rng, std::uint64_t (0), std::uint64_t (baseline.size() - 1))];
        added.start = random::unitDouble (rng) * length;
        added.pitch = std::clamp (added.pitch + random::uniformInt (rng, 0, 6) - 3, 0, 127);
        working.push_back (added);
    }

    Pattern::sortNotesByStart (working);
}
} // namespace zarpo::patternmutation
