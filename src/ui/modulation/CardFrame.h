#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace zarpo::cardframe
{
constexpr float dimmedAlpha = 0.45f;

/** The inner area of a card or pill: from the 4 px stripe plus 6, 6 px from the top, 6 px kept on the other sides. */
juce::Rectangle<int> innerArea (int width, int height) noexcept;

/** Surface, stripe in the colour and outline (brighter while hovered), faded when dimmed; the
    children take the same alpha. */
void paint (juce::Graphics& g, juce::Component& card, juce::Colour stripe, bool dimmed, bool hovered);

/** Whether an exit reported to the card means the pointer left it (not moved onto a child). */
bool leftCard (const juce::MouseEvent& e, const juce::Component& card);
} // namespace zarpo::cardframe
