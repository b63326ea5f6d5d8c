#pragma once

#include "composition/mininotation/PatternNode.h"

#include <vector>

namespace zarpo::mininotation
{
/** What parse gives: a tree, or the first error with its position in the trimmed text. */
struct ParseResult
{
    PatternNode::ConstPtr root;     // null when the text had an error
    juce::String error;             // empty on success
    int errorPosition = -1;
};

/** One evaluated event. Times are in the caller's unit (beats for a LiveCode node). */
struct ResolvedEvent
{
    double time = 0.0;
    double duration = 0.0;
    int note = 60;
    float velocity = 0.8f;
    float gate = 0.9f;
    bool hasVelocity = false;
    bool hasGate = false;
    float value = 0.0f;
};

/** Brackets, groups, keyword arguments and wrapping suffixes nest at most this deep. */
constexpr int maxNestingDepth = 128;
/** Factors of "*", "/", "fast", "slow" and of the named transforms. */
constexpr float maxFactor = 64.0f;
constexpr int maxEuclideanSteps = 4096;
/** No single evaluation yields more events than this. */
constexpr int maxEventsPerEvaluation = 4096;
/** Room an evaluation works in: its output plus the inner lists that rev, degrade and struct
    build before filtering them (their own budget, so a cap on the output never empties them). */
constexpr int evaluationCapacity = 4 * maxEventsPerEvaluation;
/** Cycles that parse evaluates whole to refuse a text beyond the evaluation budget. */
constexpr int budgetCheckCycles = 16;

/** Node visits that transforms walking their child more than once may add to one evaluation
    (see repeatedWalkCost): beyond this, a 1 ms window could take longer than the clock's 1 ms. */
constexpr std::int64_t maxRepeatedWalkCost = 4096;

/** The 15 keywords in their fixed order, built once. [any] */
const juce::StringArray& getKeywords();

/** Parses a text; never throws. Blank text gives a rest. A text whose evaluation of a whole
    cycle (any of the first budgetCheckCycles) would run past the evaluation budget, or whose
    repeatedWalkCost is beyond maxRepeatedWalkCost, is refused with "Pattern too complex" at
    position 0. [any] */
ParseResult parse (const juce::String& text);

/** The events of cycle `cycle` whose onsets lie in [fromTime, toTime), in absolute time.
    Allocates the returned list. [any] */
std::vector<ResolvedEvent> evaluate (const PatternNode& root, double cycleLength, double fromTime, double toTime, int cycle);

/** The same into `out`, which is cleared first; allocates nothing once `out` holds
    evaluationCapacity events of capacity. [clock] */
void evaluate (const PatternNode& root, double cycleLength, double fromTime, double toTime, int cycle,
               std::vector<ResolvedEvent>& out) noexcept;

/** Appends the events of `node` filling [start, start + duration) whose onsets the window lets
    through. Used inside the language; appends at most maxEventsPerEvaluation events and works
    in at most evaluationCapacity. */
void evaluateNode (const PatternNode& node, double start, double duration, double windowStart, double windowEnd,
                   int cycle, std::vector<ResolvedEvent>& out) noexcept;

/** True when evaluating a whole cycle of the tree (any of the first budgetCheckCycles) would
    run out of the evaluation budget and lose events. Allocates. [any] */
bool exceedsEvaluationBudget (const PatternNode& root);

/** The node visits a walk of the whole tree adds because "off", and the "off" and "fast" that
    "every", "sometimesBy" and "whenmod" apply, walk their child more than once: multiplied along
    a chain of them, as if every condition held; saturating. A window cannot leave those walks
    out, as they cover the same time. parse refuses a text beyond maxRepeatedWalkCost. */
std::int64_t repeatedWalkCost (const PatternNode& root) noexcept;

/** An estimate of the events per cycle, for display. */
int countEventsPerCycle (const PatternNode& root) noexcept;

/** The Euclidean hit pattern; at most maxEuclideanSteps entries, empty when steps < 1. */
std::vector<bool> bjorklund (int pulses, int steps);

/** The node wrapped in the transform the name names ("rev", "degrade", "fast 3", "slow",
    "off 0.25"), or the node itself. */
PatternNode::ConstPtr applyNamedTransform (const juce::String& name, PatternNode::ConstPtr node);

/** A signal's value at a position measured in periods, 0 to 1. [any] */
float sampleContinuous (PatternNode::ContinuousType type, double position, int cycle) noexcept;

/** The pattern read as a control value at an absolute time. [any] */
float evaluateContinuous (const PatternNode& root, double cycleLength, double time, int cycle) noexcept;

/** The same, using `scratch` for the events it needs; allocates nothing once `scratch` has
    evaluationCapacity events of capacity. [clock] */
float evaluateContinuous (const PatternNode& root, double cycleLength, double time, int cycle,
                          std::vector<ResolvedEvent>& scratch) noexcept;

/** The language's repeatable "random" fraction for a cycle and a hash input, 0 to 0.9999. */
float hashFraction (int cycle, std::uint32_t x) noexcept;
/** The raw cycle hash. */
std::uint32_t cycleHash (int cycle, std::uint32_t x) noexcept;
/** The hash input of a node-local time: time × 10000 truncated, low 32 bits. */
std::uint32_t hashInputOf (double time) noexcept;
} // namespace zarpo::mininotation
