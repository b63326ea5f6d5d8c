#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <map>

namespace zarpo::idremap
{
/** Old id text to new id text, ordered by text. */
using IdMap = std::map<juce::String, juce::String>;

/** Sets the property to the mapped id when its text is not empty and is a key of the map;
    otherwise the tree is left alone. [any] */
void remapExactIdProperty (juce::ValueTree& tree, const juce::Identifier& property, const IdMap& ids);

/** The text with every occurrence of each key replaced by its value, keys taken in ascending
    order, case-sensitive: ids embedded in longer texts such as modulation targets. [any] */
juce::String remapEmbeddedIds (const juce::String& text, const IdMap& ids);
} // namespace zarpo::idremap
