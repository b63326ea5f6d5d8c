#pragma once

#include "composition/MusicalProfile.h"
#include "composition/Note.h"

#include <array>
#include <utility>
#include <vector>

namespace zarpo
{
/** Turns a note list into a MusicalProfile. No state: each operation changes only the profile it
    fills or returns. The partial operations expect notes sorted by start, as analyze hands them
    on, and read only start, duration, pitch and velocity. [any] */
class MusicalAnalyzer
{
public:
    /** Krumhansl-Kessler probe-tone profiles, tonic first. */
    static constexpr std::array<float, 12> majorProfile { 6.35f, 2.23f, 3.48f, 2.33f, 4.38f, 4.09f, 2.52f, 5.19f, 2.39f, 3.66f, 2.29f, 2.88f };
    static constexpr std::array<float, 12> minorProfile { 6.33f, 2.68f, 3.52f, 5.38f, 2.60f, 3.53f, 2.54f, 4.75f, 3.98f, 2.69f, 3.34f, 3.17f };

    /** The full profile of the first 256 notes, sorted stably by start (notes with a start that
        is not a number go last), so equal input always gives an equal profile. */
    static MusicalProfile analyze (const std::vector<Note>& notes);

    static void analyzePitch (const std::vector<Note>& notes, MusicalProfile& profile);
    static void analyzeIntervals (const std::vector<Note>& notes, MusicalProfile& profile);
    static void analyzeRhythmStats (const std::vector<Note>& notes, MusicalProfile& profile);
    static void analyzeVelocity (const std::vector<Note>& notes, MusicalProfile& profile);

    /** Best-fitting scale name and tonic pitch class: major or minor key profile by correlation,
        replaced by another library scale only when it fits more than 0.05 better. */
    static std::pair<juce::String, int> detectScale (const std::array<float, 12>& histogram);

    /** Melodic shape (0 to 6) of the list in its given order, and how well it fits (0 to 1). */
    static std::pair<int, float> detectContour (const std::vector<Note>& notes);

    /** Median phrase length in beats snapped to 1, 2, 4, 8 or 16; phrases break at long gaps. */
    static double detectPhraseLength (const std::vector<Note>& notes);

    /** Adds the continuations of every note that has order notes before it. An order below 1
        counts as 0: an empty context, and the first note gets the values used when no note
        precedes. */
    static void buildTransitions (const std::vector<Note>& notes, MusicalProfile& profile, int order);

    /** Folds one new note into the profile: histograms, range, running velocity mean and, once
        the history (oldest first, without the new note) holds order notes, its continuation. */
    static void learnNote (MusicalProfile& profile, const Note& note, const std::vector<Note>& history, int order);

    static DurationBucket durationToBucket (double beats) noexcept;

    /** The representative length of a bucket; 1.0 outside 0 to 4. */
    static double bucketToDuration (DurationBucket bucket) noexcept;
};
} // namespace zarpo
