#pragma once

#include <juce_core/juce_core.h>

#include <ostream>

namespace juce
{
/** Lets a failed expectation show a juce::String as its text rather than as an address. */
inline void PrintTo (const String& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}
} // namespace juce
