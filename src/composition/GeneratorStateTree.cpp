/*
 * Turns one GeneratorState into a juce::ValueTree and back, with one child tree per rule. When
 * writing, each rule has a function that builds a fresh child, and writeState appends these. When
 * reading, readChild finds a child by its tag and hands it to the matching read function, which
 * builds a default rule to supply fallbacks. Both directions share the tag constants, but the
 * property keys are spelt out twice, so a key renamed on one side must be renamed on the other.
 * Nothing is kept between calls, and no change goes through an undo manager.
 */
#include "composition/GeneratorStateTree.h"
#include "engine/OutsideText.h"

#include <algorithm>

namespace zarpo::generatorstatetree
{
namespace
{
// The writers name their trees with these and readState looks children up by them. Changing a
// tag's text makes a rule saved under the old text count as missing, and it is then skipped
// without any error.
const juce::Identifier scaleRuleTag ("ScaleRule"), rhythmRuleTag ("RhythmRule"), harmonyRuleTag ("HarmonyRule"),
    dynamicsRuleTag ("DynamicsRule"), contourRuleTag ("ContourRule"), motiveRuleTag ("MotiveRule"),
    phraseRuleTag ("PhraseRule");

// The fallback applies only when the key is absent. A value held as text, as in a tree parsed from
// XML, is converted by juce::var: "12" gives 12, and text that does not start with a number gives
// 0, not the fallback.
int readInt (const juce::ValueTree& t, const char* key, int fallback)
{
    return t.getProperty (key, fallback);
}

float readFloat (const juce::ValueTree& t, const char* key, float fallback)
{
    return engine::outsidetext::readFiniteFloat (t, key, (double) fallback);
}

double readDouble (const juce::ValueTree& t, const char* key, double fallback)
{
    return t.getProperty (key, fallback);
}

// juce::var takes text as true when it is a non-zero number, "true" or "yes", so the 1 that a bool
// becomes in XML reads back correctly.
bool readBool (const juce::ValueTree& t, const char* key, bool fallback)
{
    return t.getProperty (key, fallback);
}

juce::String readText (const juce::ValueTree& t, const char* key, const juce::String& fallback)
{
    return t.getProperty (key, fallback).toString();
}

juce::ValueTree writeScale (const ScaleRule& r)
{
    juce::ValueTree t (scaleRuleTag);
    t.setProperty ("scaleName", r.scaleName, nullptr);
    t.setProperty ("rootNote", r.rootNote, nullptr);
    t.setProperty ("octaveRange", r.octaveRange, nullptr);
    t.setProperty ("baseOctave", r.baseOctave, nullptr);
    // The whole list goes into one text property, rounded to three decimals: a weight of 0.12345
    // is saved as 0.123 and comes back as that.
    t.setProperty ("degreeWeights", weightsToText (r.degreeWeights), nullptr);
    return t;
}

// The two duration lists are left out here and in readRhythm, so a restored rule keeps whatever
// lists the receiving state already had. Floats are widened because juce::var stores doubles and
// has no float type.
juce::ValueTree writeRhythm (const RhythmRule& r)
{
    juce::ValueTree t (rhythmRuleTag);
    t.setProperty ("patternName", r.patternName, nullptr);
    t.setProperty ("noteProbability", (double) r.noteProbability, nullptr);
    t.setProperty ("restProbability", (double) r.restProbability, nullptr);
    t.setProperty ("source", r.source, nullptr);
    t.setProperty ("lSystemPreset", r.lSystemPreset, nullptr);
    t.setProperty ("lSystemIterations", r.lSystemIterations, nullptr);
    t.setProperty ("densityCurveShape", (double) r.densityCurveShape, nullptr);
    t.setProperty ("densitySteps", r.densitySteps, nullptr);
    t.setProperty ("outerHits", r.outerHits, nullptr);
    t.setProperty ("outerSteps", r.outerSteps, nullptr);
    t.setProperty ("innerHits", r.innerHits, nullptr);
    t.setProperty ("innerSteps", r.innerSteps, nullptr);
    return t;
}

juce::ValueTree writeHarmony (const HarmonyRule& r)
{
    juce::ValueTree t (harmonyRuleTag);
    t.setProperty ("useChordProgression", r.useChordProgression, nullptr);
    t.setProperty ("currentChordDegree", r.currentChordDegree, nullptr);
    t.setProperty ("minorMode", r.minorMode, nullptr);
    t.setProperty ("chordChangeProb", (double) r.chordChangeProb, nullptr);
    t.setProperty ("progressionMode", r.progressionMode, nullptr);
    t.setProperty ("templateIndex", r.templateIndex, nullptr);
    t.setProperty ("chordToneBias", (double) r.chordToneBias, nullptr);
    t.setProperty ("voiceLeadingStrength", (double) r.voiceLeadingStrength, nullptr);
    return t;
}

juce::ValueTree writeDynamics (const DynamicsRule& r)
{
    juce::ValueTree t (dynamicsRuleTag);
    t.setProperty ("baseVelocity", (double) r.baseVelocity, nullptr);
    t.setProperty ("velocityRange", (double) r.velocityRange, nullptr);
    t.setProperty ("accentProbability", (double) r.accentProbability, nullptr);
    t.setProperty ("accentAmount", (double) r.accentAmount, nullptr);
    // A range with neither end above 0 is left out. readDynamics falls back to 0 for a missing
    // end, so the default 0 to 0 survives the round trip. The ends are written as a pair: 0 to 0.6
    // saves the 0 as well.
    if (r.pressureMin > 0.0f || r.pressureMax > 0.0f)
    {
        t.setProperty ("pressureMin", (double) r.pressureMin, nullptr);
        t.setProperty ("pressureMax", (double) r.pressureMax, nullptr);
    }
    if (r.slideMin > 0.0f || r.slideMax > 0.0f)
    {
        t.setProperty ("slideMin", (double) r.slideMin, nullptr);
        t.setProperty ("slideMax", (double) r.slideMax, nullptr);
    }
    // A bend may lie below 0, so this tests for non-zero rather than above zero. A range of -2 to
    // 0 is written; the test used for pressure and slide would drop it, and it would read back as
    // 0 to 0.
    if (r.pitchBendMin != 0.0f || r.pitchBendMax != 0.0f)
    {
        t.setProperty ("pitchBendMin", (double) r.pitchBendMin, nullptr);
        t.setProperty ("pitchBendMax", (double) r.pitchBendMax, nullptr);
    }
    return t;
}

juce::ValueTree writeContour (const ContourRule& r)
{
    juce::ValueTree t (contourRuleTag);
    t.setProperty ("shape", r.shape, nullptr);
    t.setProperty ("strength", (double) r.strength, nullptr);
    t.setProperty ("phraseLength", r.phraseLength, nullptr);
    t.setProperty ("stepBias", (double) r.stepBias, nullptr);
    t.setProperty ("maxLeap", r.maxLeap, nullptr);
    return t;
}

juce::ValueTree writeMotive (const MotiveRule& r)
{
    juce::ValueTree t (motiveRuleTag);
    t.setProperty ("motiveLength", r.motiveLength, nullptr);
    // Saved as the enumerator's number, so renumbering DevelopmentMode would change the meaning of
    // states already saved.
    t.setProperty ("developmentMode", (int) r.developmentMode, nullptr);
    t.setProperty ("developmentProbability", (double) r.developmentProbability, nullptr);
    t.setProperty ("variationAmount", (double) r.variationAmount, nullptr);
    t.setProperty ("phaseSteps", r.phaseSteps, nullptr);
    return t;
}

juce::ValueTree writePhrase (const PhraseRule& r)
{
    juce::ValueTree t (phraseRuleTag);
    t.setProperty ("phraseLength", r.phraseLength, nullptr);
    t.setProperty ("restBetweenPhrases", r.restBetweenPhrases, nullptr);
    t.setProperty ("callAndResponse", r.callAndResponse, nullptr);
    t.setProperty ("tensionArc", r.tensionArc, nullptr);
    t.setProperty ("phraseEndBehavior", r.phraseEndBehavior, nullptr);
    return t;
}

void readScale (const juce::ValueTree& t, ScaleRule& r)
{
    const ScaleRule d;
    r.scaleName = readText (t, "scaleName", d.scaleName);
    r.rootNote = readInt (t, "rootNote", d.rootNote);
    r.octaveRange = readInt (t, "octaveRange", d.octaveRange);
    r.baseOctave = readInt (t, "baseOctave", d.baseOctave);

    // Unlike the keys above, a missing or empty text does not bring back the default weights: r
    // keeps the ones it already holds. An empty list is written as an empty text, so it also
    // leaves the receiver's weights in place.
    const auto text = readText (t, "degreeWeights", {});
    if (text.isNotEmpty())
    {
        juce::StringArray tokens;
        tokens.addTokens (text, ",", {});
        // The list is replaced as a whole, so its length follows the text: "1.000,0.500" leaves
        // two weights even if r had seven. An empty field between commas still makes a token and
        // reads as 0, which keeps the later weights on their own degrees.
        r.degreeWeights.clear();
        for (const auto& token : tokens)
            r.degreeWeights.push_back (token.getFloatValue());
    }
}

void readRhythm (const juce::ValueTree& t, RhythmRule& r)
{
    const RhythmRule d;
    // Caps a step count from above: a saved 1000 becomes 64, while 16 stays 16. The density, outer
    // and inner step counts go through it; the hit counts use readInt directly.
    const auto steps = [&] (const char* key, int fallback) { return std::min (readInt (t, key, fallback), maxRhythmSteps); };

    r.patternName = readText (t, "patternName", d.patternName);
    r.noteProbability = readFloat (t, "noteProbability", d.noteProbability);
    r.restProbability = readFloat (t, "restProbability", d.restProbability);
    r.source = readInt (t, "source", d.source);
    r.lSystemPreset = readText (t, "lSystemPreset", d.lSystemPreset);
    r.lSystemIterations = readInt (t, "lSystemIterations", d.lSystemIterations);
    r.densityCurveShape = readFloat (t, "densityCurveShape", d.densityCurveShape);
    r.densitySteps = steps ("densitySteps", d.densitySteps);
    r.outerHits = readInt (t, "outerHits", d.outerHits);
    r.outerSteps = steps ("outerSteps", d.outerSteps);
    r.innerHits = readInt (t, "innerHits", d.innerHits);
    r.innerSteps = steps ("innerSteps", d.innerSteps);
}

// progressionStep is neither written nor read, so restoring a state leaves the receiving rule's
// step where it was.
void readHarmony (const juce::ValueTree& t, HarmonyRule& r)
{
    const HarmonyRule d;
    r.useChordProgression = readBool (t, "useChordProgression", d.useChordProgression);
    r.currentChordDegree = readInt (t, "currentChordDegree", d.currentChordDegree);
    r.minorMode = readBool (t, "minorMode", d.minorMode);
    r.chordChangeProb = readFloat (t, "chordChangeProb", d.chordChangeProb);
    r.progressionMode = readInt (t, "progressionMode", d.progressionMode);
    r.templateIndex = readInt (t, "templateIndex", d.templateIndex);
    r.chordToneBias = readFloat (t, "chordToneBias", d.chordToneBias);
    r.voiceLeadingStrength = readFloat (t, "voiceLeadingStrength", d.voiceLeadingStrength);
}

void readDynamics (const juce::ValueTree& t, DynamicsRule& r)
{
    const DynamicsRule d;
    r.baseVelocity = readFloat (t, "baseVelocity", d.baseVelocity);
    r.velocityRange = readFloat (t, "velocityRange", d.velocityRange);
    r.accentProbability = readFloat (t, "accentProbability", d.accentProbability);
    r.accentAmount = readFloat (t, "accentAmount", d.accentAmount);
    // writeDynamics omits unused ranges, so the zero fallbacks from here on are what restores
    // them. They also clear any range r held before.
    r.pressureMin = readFloat (t, "pressureMin", d.pressureMin);
    r.pressureMax = readFloat (t, "pressureMax", d.pressureMax);
    r.slideMin = readFloat (t, "slideMin", d.slideMin);
    r.slideMax = readFloat (t, "slideMax", d.slideMax);
    r.pitchBendMin = readFloat (t, "pitchBendMin", d.pitchBendMin);
    r.pitchBendMax = readFloat (t, "pitchBendMax", d.pitchBendMax);
}

void readContour (const juce::ValueTree& t, ContourRule& r)
{
    const ContourRule d;
    r.shape = readInt (t, "shape", d.shape);
    r.strength = readFloat (t, "strength", d.strength);
    r.phraseLength = readInt (t, "phraseLength", d.phraseLength);
    r.stepBias = readFloat (t, "stepBias", d.stepBias);
    r.maxLeap = readInt (t, "maxLeap", d.maxLeap);
}

void readMotive (const juce::ValueTree& t, MotiveRule& r)
{
    const MotiveRule d;
    r.motiveLength = readInt (t, "motiveLength", d.motiveLength);
    // The enum has a fixed underlying type of int, so casting any saved number is well defined. A
    // number outside 0 to 6 is stored as it is and matches no enumerator.
    r.developmentMode = (MotiveRule::DevelopmentMode) readInt (t, "developmentMode", (int) d.developmentMode);
    r.developmentProbability = readFloat (t, "developmentProbability", d.developmentProbability);
    r.variationAmount = readFloat (t, "variationAmount", d.variationAmount);
    r.phaseSteps = readInt (t, "phaseSteps", d.phaseSteps);
}

void readPhrase (const juce::ValueTree& t, PhraseRule& r)
{
    const PhraseRule d;
    r.phraseLength = readDouble (t, "phraseLength", d.phraseLength);
    r.restBetweenPhrases = readDouble (t, "restBetweenPhrases", d.restBetweenPhrases);
    r.callAndResponse = readBool (t, "callAndResponse", d.callAndResponse);
    r.tensionArc = readInt (t, "tensionArc", d.tensionArc);
    r.phraseEndBehavior = readInt (t, "phraseEndBehavior", d.phraseEndBehavior);
}

// Rule is deduced from both the rule and the reader's signature, so pairing a rule with another
// rule's reader does not compile; a wrong tag would go unnoticed. getChildWithName returns the
// first match, so a second child with the same tag is ignored.
template <typename Rule>
void readChild (const juce::ValueTree& tree, const juce::Identifier& tag, Rule& rule, void (*read) (const juce::ValueTree&, Rule&))
{
    const auto child = tree.getChildWithName (tag);
    if (child.isValid())
        read (child, rule);
}
} // namespace

juce::String weightsToText (const std::vector<float>& weights)
{
    juce::String text;
    for (size_t i = 0; i < weights.size(); ++i)
    {
        // The comma goes before each weight but the first. A trailing comma would give readScale
        // one more, empty token and so an extra weight of 0.
        if (i > 0)
            text << ",";
        text << juce::String (weights[i], 3);
    }
    return text;
}

// readState does not read index back, so a caller that needs the state's position must take it
// from the tree itself.
juce::ValueTree writeState (const GeneratorState& state, int index)
{
    juce::ValueTree t ("State");
    t.setProperty ("index", index, nullptr);
    t.appendChild (writeScale (state.scaleRule), nullptr);
    t.appendChild (writeRhythm (state.rhythmRule), nullptr);
    t.appendChild (writeHarmony (state.harmonyRule), nullptr);
    t.appendChild (writeDynamics (state.dynamicsRule), nullptr);
    t.appendChild (writeContour (state.contourRule), nullptr);
    t.appendChild (writeMotive (state.motiveRule), nullptr);
    t.appendChild (writePhrase (state.phraseRule), nullptr);
    t.setProperty ("humanization", (double) state.humanization, nullptr);
    return t;
}

void readState (const juce::ValueTree& tree, GeneratorState& state)
{
    readChild (tree, scaleRuleTag, state.scaleRule, &readScale);
    readChild (tree, rhythmRuleTag, state.rhythmRule, &readRhythm);
    readChild (tree, harmonyRuleTag, state.harmonyRule, &readHarmony);
    readChild (tree, dynamicsRuleTag, state.dynamicsRule, &readDynamics);
    readChild (tree, contourRuleTag, state.contourRule, &readContour);
    readChild (tree, motiveRuleTag, state.motiveRule, &readMotive);
    readChild (tree, phraseRuleTag, state.phraseRule, &readPhrase);
    // This sits on the tree itself rather than in a child, so it has no case that keeps the old
    // value: without the key humanization becomes 0, even when every rule child is missing and the
    // rules stay as they were.
    state.humanization = readFloat (tree, "humanization", 0.0f);
}
} // namespace zarpo::generatorstatetree
