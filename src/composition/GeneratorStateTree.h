#pragma once

#include "composition/GeneratorRules.h"

#include <juce_data_structures/juce_data_structures.h>

namespace zarpo::generatorstatetree
{
/** Most steps a saved rhythm rule may ask of the density curve or either nested Euclidean level. */
constexpr int maxRhythmSteps = 64;

/** A "State" tree: "index", the seven rule children in their fixed order, then "humanization". */
juce::ValueTree writeState (const GeneratorState& state, int index);

/** Reads the rule children present in tree into state; a missing child leaves its rule alone,
    a missing key inside a present child reads as that rule's default. Values are stored as they
    come, except the rhythm step counts, which are limited to maxRhythmSteps so a damaged file
    cannot make every clock step build a huge rhythm. The duration lists and the progression
    step are never touched. */
void readState (const juce::ValueTree& tree, GeneratorState& state);

/** "1.000,0.500": three decimals, no blanks; an empty list gives an empty text. */
juce::String weightsToText (const std::vector<float>& weights);
} // namespace zarpo::generatorstatetree
