/*
 * Maps palette indices to fixed colours and picks an index for a new source by counting how often
 * each one is already in use.
 */
#include "modulation/ModSourcePalette.h"

#include <array>

namespace zarpo
{
namespace
{
constexpr std::array<juce::uint32, ModSourcePalette::size> paletteArgb {
    0xFF4FC3F7, 0xFFFFB74D, 0xFFF06292, 0xFFAED581, 0xFFBA68C8, 0xFFFFD54F,
    0xFF4DB6AC, 0xFFFF8A65, 0xFF9FA8DA, 0xFFDCE775, 0xFFE57373, 0xFF80CBC4
};
} // namespace

juce::Colour ModSourcePalette::getColour (int index) noexcept
{
    // The remainder keeps the sign in C++: -13 % 12 is -1, and adding 12 makes 11.
    const int wrapped = ((index % size) + size) % size;
    return juce::Colour (paletteArgb[(size_t) wrapped]);
}

int ModSourcePalette::pickNextIndex (const std::vector<int>& usedIndices) noexcept
{
    std::array<int, size> counts {};
    for (const auto index : usedIndices)
        if (index >= 0 && index < size)
            ++counts[(size_t) index];

    int best = 0;
    for (int i = 1; i < size; ++i)
        if (counts[(size_t) i] < counts[(size_t) best])
            best = i;
    return best;
}
} // namespace zarpo
