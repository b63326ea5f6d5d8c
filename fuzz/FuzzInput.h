#pragma once

#include "engine/OutsideText.h"

#include <juce_events/juce_events.h>

#include <cstddef>
#include <cstdint>

namespace zarpo::fuzz
{
/** The framework set up once per process, as the program's start does. A fuzz target ends with
    exit(), where the framework's shutdown would run after the statics it needs are gone, so it is
    never shut down. */
inline void initialiseOnce()
{
    static auto* framework = new juce::ScopedJuceInitialiser_GUI();
    juce::ignoreUnused (framework);
}

/** The input as a tree, read the way the program reads a file; invalid when refused. */
inline juce::ValueTree treeFrom (const std::uint8_t* data, size_t size)
{
    if (auto xml = engine::outsidetext::parseXml (data, size))
        return juce::ValueTree::fromXml (*xml);
    return {};
}

/** The input as a string byte for byte, as an unchecked reader would hand it over. */
inline juce::String rawString (const std::uint8_t* data, size_t size)
{
    const auto* begin = reinterpret_cast<const char*> (data);
    return juce::String (juce::CharPointer_UTF8 (begin), juce::CharPointer_UTF8 (begin + size));
}
} // namespace zarpo::fuzz
