#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace zarpo
{
/** Which scale a Generator state plays in, and over which octaves. */
struct ScaleRule
{
    juce::String scaleName { "Major" };     // a scale library name; unknown names play as "Major"
    int rootNote = 60;                      // MIDI note; only rootNote % 12 is used
    int octaveRange = 2;                    // each note's octave spreads baseOctave -/+ octaveRange / 2
    int baseOctave = 4;                     // octave 4 puts degree 0 of a C root at 48
    std::vector<float> degreeWeights { 1.0f, 0.5f, 0.7f, 0.6f, 0.8f, 0.5f, 0.3f };
};

/** Where a Generator state's onsets come from and which note lengths it draws. */
struct RhythmRule
{
    juce::String patternName { "Straight Quarters" };  // library pattern of source 0
    float noteProbability = 0.8f;           // kept and learnt; the "density" parameter decides
    float restProbability = 0.2f;           // kept and learnt only
    std::vector<double> durations { 0.25, 0.5, 1.0, 2.0 };     // beats; never saved
    std::vector<float> durationWeights { 0.2f, 0.3f, 0.4f, 0.1f };
    int source = 0;                         // 0 library, 1 L-system, 2 density curve, 3 nested Euclidean
    juce::String lSystemPreset { "Binary" };
    int lSystemIterations = 3;
    float densityCurveShape = 0.5f;         // 0 to 1
    int densitySteps = 16;
    int outerHits = 4;
    int outerSteps = 8;
    int innerHits = 3;
    int innerSteps = 4;
};

/** The chord a Generator state leans on and how it moves. */
struct HarmonyRule
{
    bool useChordProgression = false;
    int currentChordDegree = 1;             // 1 = tonic
    bool minorMode = false;
    float chordChangeProb = 0.25f;          // per 4-beat bar, probabilistic mode
    int progressionMode = 0;                // 0 probabilistic, 1 template
    int templateIndex = -1;                 // library progression; below 0 plays probabilistic
    int progressionStep = 0;                // never saved
    float chordToneBias = 0.0f;
    float voiceLeadingStrength = 0.5f;      // copy of the "voiceLeadingStrength" parameter
};

/** Velocity spread, accents and per-note expression ranges. */
struct DynamicsRule
{
    float baseVelocity = 0.8f;              // kept and learnt; the "velocity" parameter decides
    float velocityRange = 0.3f;
    float accentProbability = 0.1f;
    float accentAmount = 0.2f;
    float pressureMin = 0.0f, pressureMax = 0.0f;       // a range is drawn only when max > min
    float slideMin = 0.0f, slideMax = 0.0f;
    float pitchBendMin = 0.0f, pitchBendMax = 0.0f;
};

/** The melodic shape a motive is drawn towards. */
struct ContourRule
{
    int shape = 0;                          // 0 free, 1 up, 2 down, 3 arch, 4 valley, 5 random walk, 6 pendulum
    float strength = 0.5f;
    int phraseLength = 8;                   // notes per contour phrase
    float stepBias = 0.6f;                  // 1 leaves leaps unpenalised
    int maxLeap = 7;                        // degrees
};

/** How a motive is developed once it has been played. */
struct MotiveRule
{
    enum DevelopmentMode : int
    {
        Repeat = 0,
        Transpose = 1,
        Invert = 2,
        Retrograde = 3,
        Augment = 4,
        Diminish = 5,
        Vary = 6
    };

    int motiveLength = 4;                   // copy of the "motiveLength" parameter
    DevelopmentMode developmentMode = Vary;
    float developmentProbability = 0.7f;    // copy of the "developmentProb" parameter
    float variationAmount = 0.3f;           // copy of the "variationAmount" parameter
    int phaseSteps = 0;                     // notes per motive pass; 0 or less: the motive's size
};

/** Phrase length, the rest after it and the tension across it. */
struct PhraseRule
{
    double phraseLength = 4.0;              // beats
    double restBetweenPhrases = 0.0;        // beats, with the Rest ending
    bool callAndResponse = false;           // kept and saved only
    int tensionArc = 0;                     // 0 flat, 1 rising, 2 falling, 3 wave, 4 build & release
    int phraseEndBehavior = 2;              // 0 sustain, 1 rest, 2 resolve
};

/** All rules of one Generator state. */
struct GeneratorState
{
    ScaleRule scaleRule;
    RhythmRule rhythmRule;
    HarmonyRule harmonyRule;
    DynamicsRule dynamicsRule;
    ContourRule contourRule;
    MotiveRule motiveRule;
    PhraseRule phraseRule;
    float humanization = 0.0f;              // kept and saved; the "humanize" parameter decides
};

/** One note of a motive, relative to the degree the motive was drawn from. */
struct MotiveNote
{
    int degreeOffset = 0;
    double durationScale = 1.0;
    float velocityScale = 1.0f;
};
} // namespace zarpo
