#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <map>
#include <vector>

namespace zarpo
{
/** The class of a note length in beats, 0 to 4: up to 0.375, 0.75, 1.5, 3.0, and above (or not a number). */
using DurationBucket = int;

/** Key of the continuation table: what immediately precedes a continuation. */
struct MultiDimContext
{
    std::vector<int> pitchClasses;  // 0 to 11, oldest first; as many as the context length
    int lastInterval = 0;           // semitones between the last two preceding notes, -12..12
    DurationBucket durationBucket = 0;  // of the note just before the continuation

    /** Lexicographic: pitch classes (a proper prefix is smaller), then interval, then bucket. */
    bool operator< (const MultiDimContext& other) const noexcept
    {
        if (pitchClasses != other.pitchClasses)
            return pitchClasses < other.pitchClasses;
        if (lastInterval != other.lastInterval)
            return lastInterval < other.lastInterval;
        return durationBucket < other.durationBucket;
    }

    bool operator== (const MultiDimContext& other) const noexcept = default;
};

/** One observed continuation of a context. */
struct TransitionEntry
{
    int pitchClass = 0;
    int interval = 0;               // from the last context note, not clamped; 0 without one
    DurationBucket durationBucket = 0;
    float velocity = 0.0f;          // 0 to 1, averaged pairwise as the entry is seen again
    int count = 1;
};

/** A melody's statistical portrait: pitch, key and scale, intervals, density and lengths,
    dynamics, contour, phrase and motive length, and a table of note continuations. A plain value
    type; the default is what every analysis starts from. */
struct MusicalProfile
{
    using Transitions = std::map<MultiDimContext, std::vector<TransitionEntry>>;

    std::array<float, 12> pitchHistogram {};   // notes per pitch class, 0 = C
    int detectedRoot = 0;                       // pitch class of the tonic
    juce::String detectedScale { "Major" };     // a scale library name
    float scaleConfidence = 0.0f;
    std::vector<float> degreeWeights;           // one per degree of the detected scale, largest 1
    int pitchMin = 60;
    int pitchMax = 72;
    int baseOctave = 4;
    std::array<float, 25> intervalHistogram {}; // melodic steps per interval -12..12, index interval + 12
    float stepwiseRatio = 0.5f;                 // share of steps of at most 2 semitones
    float averageInterval = 2.0f;               // semitones
    float noteDensity = 2.0f;                   // notes per beat
    std::array<float, 5> durationHistogram {};  // notes per bucket
    std::vector<double> commonDurations;        // beats, most frequent bucket first
    std::vector<float> durationWeights;         // same order, summing to 1
    float noteProbability = 0.8f;
    float restProbability = 0.2f;
    float velocityMean = 0.8f;
    float velocityStdDev = 0.1f;
    float velocityMin = 0.5f;
    float velocityMax = 1.0f;
    float accentProbability = 0.1f;
    float accentAmount = 0.2f;
    int contourShape = 0;                       // 0 free, 1 up, 2 down, 3 arch, 4 valley, 5 random walk, 6 pendulum
    float contourStrength = 0.0f;
    double phraseLength = 4.0;                  // beats: 1, 2, 4, 8 or 16
    int motiveLength = 4;                       // notes, 2 to 8
    Transitions styleTransitions;
};
} // namespace zarpo
