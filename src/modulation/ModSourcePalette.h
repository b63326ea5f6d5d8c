#pragma once

#include <juce_graphics/juce_graphics.h>

#include <vector>

namespace zarpo
{
/** The twelve-colour palette of modulation sources, headless so the matrix can pick without the UI.
    The look and feel answers its palette getters from here. Reads only constants. [any] */
class ModSourcePalette
{
public:
    static constexpr int size = 12;

    /** The palette colour; an index outside 0..11 wraps (-1 gives 11, 12 gives 0). */
    static juce::Colour getColour (int index) noexcept;

    /** The least-used index 0..11 among usedIndices (others ignored), the lowest on a tie, 0 for none. */
    static int pickNextIndex (const std::vector<int>& usedIndices) noexcept;
};
} // namespace zarpo
