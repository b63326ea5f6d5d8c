/*
 * Draws a key and then a melody from one generator, so a seed repeats both only while the order
 * and number of draws stay the same. The note builder fixes a grid step and a density once, then
 * walks the grid and decides at each step whether a note sounds and how it is shaped. A skipped
 * step takes a single draw, so a change to the density rule also changes the numbers that later
 * steps receive.
 */
#include "composition/RandomMelody.h"

#include "composition/MusicalIntelligence.h"
#include "composition/RandomDraws.h"
#include "composition/ScaleLibrary.h"

#include <algorithm>
#include <cmath>

namespace zarpo::randommelody
{
Key drawKey (std::mt19937_64& rng)
{
    static const std::vector<juce::String> names { "Minor", "Pentatonic Minor", "Dorian", "Blues", "Major", "Phrygian", "Mixolydian" };
    static const std::vector<float> weights { 25.0f, 20.0f, 15.0f, 15.0f, 10.0f, 10.0f, 5.0f };
    Key key;
    key.scaleName = MusicalIntelligence::selectWeighted (names, weights, rng);
    key.root = random::uniformInt (rng, 0, 11);
    return key;
}

std::vector<Note> makeNotes (double lengthBeats, const Key& key, std::mt19937_64& rng)
{
    const auto& scale = ScaleLibrary::getByName (key.scaleName);

    const double step = random::unitDouble (rng) < 0.5 ? 0.5 : 0.25;
    const double density = 0.5 + 0.35 * random::unitDouble (rng);

    std::vector<int> degrees { 0, 1, 2, 3, 4, 5, 6 };
    std::vector<float> degreeWeights { 3.0f, 1.0f, 2.0f, 1.5f, 2.5f, 1.0f, 0.8f };
    const auto degreeCount = scale.intervals.size();
    // Weights belong to degrees by position, so both lists are cut together: a five-note scale
    // keeps degrees 0 to 4 with weights 3, 1, 2, 1.5 and 2.5.
    if (degreeCount < degrees.size())
    {
        degrees.resize (degreeCount);
        degreeWeights.resize (degreeCount);
    }
    static const std::vector<int> octaveOffsets { 0, 1, -1, 2 };
    static const std::vector<float> octaveWeights { 60.0f, 25.0f, 10.0f, 5.0f };
    static const std::vector<double> multipliers { 1.0, 0.5, 2.0, 3.0 };
    static const std::vector<float> multiplierWeights { 40.0f, 30.0f, 20.0f, 10.0f };

    std::vector<Note> notes;
    // A length that is no finite positive number gives no step at all.
    const int steps = std::isfinite (lengthBeats) && lengthBeats > 0.0 ? (int) std::min (lengthBeats / step, 1.0e6) : 0;
    for (int j = 0; j < steps; ++j)
    {
        const double start = j * step;
        if (random::unitDouble (rng) > density)
            continue;

        const int degree = MusicalIntelligence::selectWeighted (degrees, degreeWeights, rng);
        const int octave = 5 + MusicalIntelligence::selectWeighted (octaveOffsets, octaveWeights, rng);

        Note note;
        note.start = start;
        note.pitch = juce::jlimit (0, 127, scale.getPitchForDegree (degree, key.root, octave));
        double velocity = 0.65 + 0.2 * random::unitDouble (rng);
        // Notes on a whole beat get an accent. With the jitter below the sum can reach almost 0.85
        // + 0.15 + 0.08 = 1.08, hence the limit to 1.
        if (start - std::floor (start) < 0.001)
            velocity += 0.15;
        velocity += -0.08 + 0.16 * random::unitDouble (rng);
        note.velocity = (float) juce::jlimit (0.0, 1.0, velocity);
        const double multiplier = MusicalIntelligence::selectWeighted (multipliers, multiplierWeights, rng);
        // Keeps a note inside the melody: over 4 beats with step 0.5, a note at 3.5 with
        // multiplier 3 asks for 1.5 beats and gets 0.5.
        note.duration = std::max (step / 4.0, std::min (lengthBeats - start, multiplier * step));
        note.channel = 1;
        notes.push_back (note);
    }
    return notes;
}
} // namespace zarpo::randommelody
