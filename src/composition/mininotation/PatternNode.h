#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace zarpo::mininotation
{
/** One node of a parsed mini-notation pattern. Built by the parser, never changed afterwards,
    shared by every holder through shared pointers. [any: read only] */
struct PatternNode
{
    enum class Type : std::int32_t
    {
        Event = 0,
        Rest = 1,
        Sequence = 2,
        Subdivide = 3,
        Repeat = 4,
        Slow = 5,
        Alternate = 6,
        Stack = 7,
        Euclidean = 8,
        Probability = 9,
        RandomChoice = 10,
        Elongate = 11,
        Fast = 12,
        Rev = 13,
        Off = 14,
        Degrade = 15,
        Every = 16,
        Continuous = 17,
        Polymetric = 18,
        SometimesBy = 19,
        WhenMod = 20,
        Struct = 21
    };

    enum class ContinuousType : std::int32_t
    {
        Sine = 0,
        Saw = 1,
        Square = 2,
        Tri = 3,
        Rand = 4,
        Perlin = 5
    };

    using Ptr = std::shared_ptr<PatternNode>;
    using ConstPtr = std::shared_ptr<const PatternNode>;
    using List = std::vector<ConstPtr>;

    Type type = Type::Rest;
    int note = 60;                  // Event: 0..127
    float velocity = 0.8f;          // Event
    float gate = 0.9f;              // Event: fraction of its slot that sounds
    bool hasVelocity = false;
    bool hasGate = false;
    int count = 1;                  // Repeat copies, Slow integer factor, Every period
    float probability = 1.0f;       // Probability, SometimesBy
    float weight = 1.0f;            // Elongate
    float factor = 0.0f;            // Fast speed, Off shift (fraction of the span), Slow fractional factor
    int pulses = 0;
    int steps = 0;
    int rotation = 0;
    int polySteps = 0;
    juce::String transformName;     // Every, SometimesBy, WhenMod
    int modulus = 0;
    int threshold = 0;
    ContinuousType continuousType = ContinuousType::Sine;
    float value = 0.0f;             // Event made from a decimal number, or a signal's value
    List children;
    /** False when nothing below can make an event (rests, repeats of rests), so evaluation
        skips the subtree at no cost. Set by the constructors. */
    bool canSound = true;
    /** Euclidean: the slots that sound, rotation applied, ascending; computed once here. */
    std::vector<int> hitSlots;

    // The constructors store what they are given; the parser clamps the numbers.
    static Ptr makeEvent (int note, float velocity);
    static Ptr makeRest();
    static Ptr makeSequence (List items);
    static Ptr makeSubdivide (List items);
    static Ptr makeRepeat (ConstPtr child, int n);
    static Ptr makeSlow (ConstPtr child, int n);
    /** count becomes f truncated, or 1 when that is not above 0. */
    static Ptr makeSlowFloat (ConstPtr child, float f);
    static Ptr makeAlternate (List items);
    static Ptr makeStack (List items);
    static Ptr makeEuclidean (ConstPtr child, int pulses, int steps, int rotation);
    static Ptr makeProbability (ConstPtr child, float p);
    static Ptr makeRandomChoice (List items);
    static Ptr makeElongate (ConstPtr child, float w);
    static Ptr makeFast (ConstPtr child, float f);
    static Ptr makeRev (ConstPtr child);
    static Ptr makeOff (ConstPtr child, float t);
    static Ptr makeDegrade (ConstPtr child);
    static Ptr makeEvery (ConstPtr child, int n, const juce::String& name);
    static Ptr makeContinuous (ContinuousType kind);
    static Ptr makePolymetric (List items, int steps);
    static Ptr makeSometimesBy (ConstPtr child, float p, const juce::String& name);
    static Ptr makeWhenMod (ConstPtr child, int modulus, int threshold, const juce::String& name);
    /** structure first, values second. */
    static Ptr makeStruct (ConstPtr structure, ConstPtr values);

    /** The first child, or null. */
    const PatternNode* firstChild() const noexcept { return children.empty() ? nullptr : children.front().get(); }
};
} // namespace zarpo::mininotation
