#include "engine/OutsideText.h"

namespace zarpo::engine::outsidetext
{
juce::ValueTree readValueTree (const void* data, size_t numBytes, juce::String* error)
{
    auto tree = juce::ValueTree::readFromData (data, numBytes);
    if (! tree.isValid() && error != nullptr)
        *error = "not a value tree";
    return tree;
}
} // namespace zarpo::engine::outsidetext
