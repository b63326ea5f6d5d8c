#pragma once

#include "composition/ArrangementTemplate.h"

#include <juce_core/juce_core.h>

#include <vector>

namespace zarpo
{
/** The built-in song templates and the fitting of a template to a wanted song length. Stateless. [any] */
class ArrangementEngine
{
public:
    /** A fresh copy of the ten built-in templates, in their fixed order. */
    static std::vector<ArrangementTemplate> getBuiltInTemplates();
    static juce::StringArray getTemplateNames();

    /** Chooses each part's length (stored in minBars) between its minimum and maximum so the song
        comes near targetMinutes at the tempo: the spare bars are shared out by each part's room,
        then handed out one at a time in part order. Never shortens a part below its minimum.
        Nothing changes for an empty list, a tempo of 0 or less, or fewer than 1 beat per bar. */
    static void scaleToDuration (std::vector<ArrangementTemplatePart>& parts, float targetMinutes,
                                 double tempoBpm, int beatsPerBar);

    /** The parts' roles without repeats, in the order they first appear. */
    static std::vector<SectionRole> getUniqueSectionRoles (const std::vector<ArrangementTemplatePart>& parts);
};
} // namespace zarpo
