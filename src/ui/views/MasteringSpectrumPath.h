#pragma once

#include "ui/views/StripSpectrum.h"

#include <juce_graphics/juce_graphics.h>

namespace zarpo::masteringspectrum
{
/** The smoothed 96-band curve over an area, closed along the bottom. */
juce::Path curveOf (juce::Rectangle<float> area, const std::array<float, StripSpectrum::numBands>& levels, bool closed);
/** The imager's and dynamics view's spectrum: filled in scope grid, its top edge in scope trace. */
void paint (juce::Graphics&, juce::Rectangle<float> area, const std::array<float, StripSpectrum::numBands>& levels);
} // namespace zarpo::masteringspectrum
