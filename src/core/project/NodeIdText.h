#pragma once

#include <juce_core/juce_core.h>

namespace zarpo
{
/** A node id as the 32 lower-case hexadecimal digits of its saved form, made without allocating. [any] */
struct NodeIdText
{
    explicit NodeIdText (const juce::Uuid& id) noexcept
    {
        static constexpr char digits[] = "0123456789abcdef";
        const auto* raw = id.getRawData();
        for (int i = 0; i < 16; ++i)
        {
            text[2 * i] = digits[raw[i] >> 4];
            text[2 * i + 1] = digits[raw[i] & 15];
        }
        text[32] = 0;
    }

    juce::StringRef get() const noexcept { return juce::StringRef (text); }

    char text[33];
};
} // namespace zarpo
