#pragma once

#include "composition/RhythmPattern.h"

#include <map>

namespace zarpo
{
/** The eight named rhythm patterns and the four rhythm generators (Euclidean, nested Euclidean,
    density curve, L-system). The table is built once on first use (safe against concurrent first
    calls) and read-only afterwards; the generators keep no state. [any]

    Each generator comes twice: by value, and as ...Into, which rewrites a pattern the caller
    keeps. The Into forms give the same pattern and, once the pattern's lists have grown to fit,
    allocate nothing (the clock thread rebuilds its rhythm on every step; hand it names as
    juce::String, since a literal becomes a new string on every call). Generated patterns use one
    beat per step. */
class RhythmLibrary
{
public:
    struct NameOrder
    {
        bool operator() (const juce::String& a, const juce::String& b) const noexcept;
    };
    using Table = std::map<juce::String, RhythmPattern, NameOrder>;

    static const Table& getPatterns();

    /** Builds the table; later calls do nothing. Every table operation calls it first. */
    static void initializePatterns();

    static juce::StringArray getPatternNames();

    /** The pattern of exactly this name (case-sensitive); any other name gives "Straight Quarters". */
    static const RhythmPattern& getByName (const juce::String& name);

    static const RhythmPattern& getStraightQuarters();
    static const RhythmPattern& getStraightEighths();
    static const RhythmPattern& getSixteenths();
    static const RhythmPattern& getSwungEighths();
    static const RhythmPattern& getFunkPattern();
    static const RhythmPattern& getBossaNova();
    static const RhythmPattern& getClave32();
    static const RhythmPattern& getClave23();

    /** "Binary", "Fibonacci", "Cantor", "Koch", "Thue-Morse". */
    static juce::StringArray getLSystemPresetNames();

    /** hits spread over steps by an accumulator, rotated left; no hits unless 0 < hits <= steps. */
    static RhythmPattern generateEuclidean (int hits, int steps, int rotation);
    static void generateEuclideanInto (RhythmPattern& out, int hits, int steps, int rotation);

    /** Each outer Euclidean hit step subdivided by the inner Euclidean rhythm. */
    static RhythmPattern generateNestedEuclidean (int outerHits, int outerSteps, int innerHits, int innerSteps);
    static void generateNestedEuclideanInto (RhythmPattern& out, int outerHits, int outerSteps, int innerHits, int innerSteps);

    /** Steps whose falling curve value stays above 0.5; a larger shape falls faster. */
    static RhythmPattern generateFromDensityCurve (int steps, float shape);
    static void generateFromDensityCurveInto (RhythmPattern& out, int steps, float shape);

    /** Hits where the rewritten string, repeated, holds A or X. Unknown presets use "Binary".
        Rewriting stops as soon as the string is long enough to cover length steps, so any number
        of iterations is cheap. */
    static RhythmPattern generateLSystem (const juce::String& presetName, int iterations, int length);
    static void generateLSystemInto (RhythmPattern& out, const juce::String& presetName, int iterations, int length);
};
} // namespace zarpo
