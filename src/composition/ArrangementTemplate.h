#pragma once

#include "composition/ElementManager.h"

#include <juce_core/juce_core.h>

#include <vector>

namespace zarpo
{
/** One section of a song template: its role, its range of lengths in bars, its intensity. */
struct ArrangementTemplatePart
{
    SectionRole role = SectionRole::Verse;
    int minBars = 8;            // shortest length; holds the chosen length once fitted to a duration
    int maxBars = 8;
    float energy = 0.5f;        // 0 to 1, handed to the section
    float variation = 0.0f;     // 0 to 1
};

/** A named song form: its sections in song order. */
struct ArrangementTemplate
{
    juce::String name;
    std::vector<ArrangementTemplatePart> parts;
};
} // namespace zarpo
