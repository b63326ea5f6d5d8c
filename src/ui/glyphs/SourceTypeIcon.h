#pragma once

#include "modulation/ModSource.h"

#include <juce_graphics/juce_graphics.h>

namespace zarpo
{
/** The icon of a modulation source kind, drawn into a rectangle in one colour. [msg] */
class SourceTypeIcon
{
public:
    /** A kind outside 0..10 draws nothing. */
    static void draw (juce::Graphics& g, juce::Rectangle<float> area, ModSource::Type type, juce::Colour colour);
};
} // namespace zarpo
