/*
 * Swaps old ids for new ones, either where a property's whole text is an id or wherever ids occur
 * inside a longer text.
 */
#include "core/IdRemap.h"

namespace zarpo::idremap
{
void remapExactIdProperty (juce::ValueTree& tree, const juce::Identifier& property, const IdMap& ids)
{
    const auto text = tree.getProperty (property).toString();
    if (text.isEmpty())
        return;
    // No undo manager is passed, so the change leaves no undo step.
    if (const auto found = ids.find (text); found != ids.end())
        tree.setProperty (property, found->second, nullptr);
}

juce::String remapEmbeddedIds (const juce::String& text, const IdMap& ids)
{
    auto result = text;
    for (const auto& [from, to] : ids)
        if (from.isNotEmpty() && result.contains (from))
            result = result.replace (from, to, false);
    return result;
}
} // namespace zarpo::idremap
